// Register-in / register-out table of the GTE commands. Each case writes its inputs through the
// register accessors of a zeroed file, runs one command word and compares the listed words of the
// canonical register file afterwards (FLAG is control 31).
#include <psx_gte.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Runs single GTE commands from known registers and compares the words they leave, in two
// parameterised suites. The load helper replays a register list into a zeroed CPUState,
// gte_execute runs one command word, and the results are read straight from gte_data and gte_ctrl.
// The first table names the registers it checks, so a case can stay short; the second compares a
// fixed sequence of words, which suits sweeps of sf and lm over shared inputs. Lists are replayed
// front to back, and some derived lists rely on a later write replacing an earlier one.
struct Reg {
    char bank; // 'd' data, 'c' control
    uint32_t index;
    uint32_t value;
};

// A register missing from the out list is not compared, so a case pins down only what it names.
// Registers missing from the in list start at zero, which many cases use to blank a matrix row, a
// translation or a colour channel.
struct CommandCase {
    const char* name;
    // The complete word handed to gte_execute: function code plus the sf, lm and MVMVA selector
    // bits.
    uint32_t command;
    std::vector<Reg> in;
    // Expected values are full 32-bit words as stored, so a negative IR has to be written
    // sign-extended: -0x100 is 0xFFFFFF00, not 0xFF00. Inputs may use the short form, as gpf does
    // with IR3 = 0xF000, which the command takes as -0x1000.
    std::vector<Reg> out;
};

// Handy register numbers.
constexpr uint32_t VXY0 = 0, VZ0 = 1, VXY1 = 2, VZ1 = 3, VXY2 = 4, VZ2 = 5, RGBC = 6, OTZ = 7,
                   IR0 = 8, IR1 = 9, IR2 = 10, IR3 = 11, SXY0 = 12, SXY1 = 13, SXY2 = 14, SZ0 = 16,
                   SZ1 = 17, SZ2 = 18, SZ3 = 19, RGB0 = 20, RGB1 = 21, RGB2 = 22, MAC0 = 24,
                   MAC1 = 25, MAC2 = 26, MAC3 = 27;
// Control numbers overlap the data numbers above: 8 is both IR0 and L0, 16 both SZ0 and LC0. The
// bank letter alone tells them apart, so a wrong letter in a Reg still compiles and silently
// addresses another register.
constexpr uint32_t RT0 = 0, RT1 = 1, RT2 = 2, RT3 = 3, RT4 = 4, TRX = 5, TRY = 6, TRZ = 7, L0 = 8,
                   RBK = 13, GBK = 14, BBK = 15, LC0 = 16, RFC = 21, GFC = 22, BFC = 23, OFX = 24,
                   OFY = 25, H = 26, DQA = 27, DQB = 28, ZSF3 = 29, ZSF4 = 30, FLAG = 31;

// sf and lm bits of the command word.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10;
// Function codes, held in the low six bits of the command word. SF and LM lie above them, so a
// case can OR them in and the colour test can get the code back with a 0x3F mask.
constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12,
                   NCDS = 0x13, CDP = 0x14, NCDT = 0x16, NCCS = 0x1B, CC = 0x1C, NCS = 0x1E,
                   NCT = 0x20, SQR = 0x28, DPCL = 0x29, DPCT = 0x2A, AVSZ3 = 0x2D, AVSZ4 = 0x2E,
                   RTPT = 0x30, GPF = 0x3D, GPL = 0x3E, NCCT = 0x3F;
// Selects matrix (mx), vector (v) and translation (cv) for MVMVA. Each is a two-bit field and
// nothing is masked, so arguments must stay within 0..3: an mx of 4 would land on bit 19 and turn
// on SF instead.
constexpr uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv) {
    // For example mvmva(3, 3, 3) gives 0x12 + 0x60000 + 0x18000 + 0x6000 = 0x7E012.
    return MVMVA | (mx << 17) | (v << 15) | (cv << 13);
}

// Identity rotation in 4.12.
const std::vector<Reg> kIdentity = {{'c', RT0, 0x1000}, {'c', RT2, 0x1000}, {'c', RT4, 0x1000}};

// Goes through the write accessors rather than storing into the arrays, so a value gets whatever
// conversion a program's own register write would get. Order in the list is the order of the
// writes.
void load(CPUState& cpu, const std::vector<Reg>& regs) {
    for (const Reg& r : regs) {
        // Any letter other than 'c' counts as the data bank; a mistyped bank is not reported.
        if (r.bank == 'c')
            gte_write_ctrl(&cpu, r.index, r.value);
        else
            gte_write_data(&cpu, r.index, r.value);
    }
}

// Takes base by value, so a shared list such as kIdentity is extended in a copy and stays
// unchanged for the next case. The additions go last, which lets them override a register that
// base already sets.
std::vector<Reg> with(std::vector<Reg> base, const std::vector<Reg>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Projection example, rtps_screen_position: H / SZ3 = 0x200 / 0x400 gives the 16.16 quotient
// 0x8000. X is 0x100 * 0x8000 + (160 << 16) = 0x1200000, whose upper half is 0x120; Y is 0x40 +
// 120 = 0xB8, so SXY2 reads 0x00B80120, and data register 15 must show the same word. In
// rtps_unr_rounding the quotient 0x200 / 0x300 has to round up to 0xAAAB, which MAC0 exposes as
// 0x100 * 0xAAAB + 0x100000 = 0xBAAB00. When H is at least twice SZ3 the quotient sticks at
// 0x1FFFF and FLAG bit 17 is set.
std::vector<CommandCase> cases() {
    // Several cases pin down behaviour that plain arithmetic would miss. With the far colour as
    // translation, MVMVA keeps only the last two products: (0x800 * 0x20 + 0x400 * 0x40) >> 12 =
    // 0x20, while the dropped part still raises overflow flags. IR0 saturates from the unwrapped
    // sum: 0x1FFFF + 0x7FFFFFFF wraps MAC0 to 0x8001FFFE, yet IR0 is 0x1000, not 0. FLAG bit 31
    // summarises errors but leaves out IR3 (bit 22) and the colour bits 21..19, hence 0x00180000
    // in gpf without the top bit.
    return {
        // ---- RTPS / RTPT ----
        {"rtps_divide_overflow",
         RTPS | SF,
         with(kIdentity, {{'c', H, 0x200}, {'c', TRZ, 0x100}}),
         {{'d', SZ3, 0x100},
          {'d', MAC3, 0x100},
          {'d', IR3, 0x100},
          {'d', SXY2, 0},
          {'d', MAC0, 0},
          {'d', IR0, 0},
          {'c', FLAG, 0x80020000}}},
        {"rtps_half_quotient_depth_cue",
         RTPS | SF,
         with(kIdentity, {{'c', H, 0x100}, {'c', TRZ, 0x200}, {'c', DQA, 1}, {'c', DQB, 0}}),
         {{'d', SZ3, 0x200}, {'d', MAC0, 0x8000}, {'d', IR0, 8}, {'c', FLAG, 0}}},
        {"rtps_screen_position",
         RTPS | SF,
         with(kIdentity, {{'d', VXY0, 0x00800100},
                          {'c', TRZ, 0x400},
                          {'c', H, 0x200},
                          {'c', OFX, 160u << 16},
                          {'c', OFY, 120u << 16}}),
         {{'d', MAC1, 0x100},
          {'d', MAC2, 0x80},
          {'d', MAC3, 0x400},
          {'d', IR1, 0x100},
          {'d', IR2, 0x80},
          {'d', SZ3, 0x400},
          {'d', SXY2, 0x00B80120},
          {'d', 15, 0x00B80120},
          {'c', FLAG, 0}}},
        {"rtps_unr_rounding",
         RTPS | SF,
         with(kIdentity, {{'d', VXY0, 0x00800100},
                          {'c', TRZ, 0x300},
                          {'c', H, 0x200},
                          {'c', OFX, 160u << 16},
                          {'c', OFY, 120u << 16},
                          {'c', DQA, 0x100},
                          {'c', DQB, 0x100000}}),
         {{'d', SZ3, 0x300},
          {'d', SXY2, 0x00CD014A},
          {'d', MAC0, 0xBAAB00},
          {'d', IR0, 0xBAA},
          {'c', FLAG, 0}}},
        {"rtps_ir3_flag_from_depth",
         RTPS | LM,
         {{'c', TRZ, 0x9000}, {'c', H, 0}},
         {{'d', MAC3, 0x9000000}, {'d', IR3, 0x7FFF}, {'d', SZ3, 0x9000}, {'c', FLAG, 0x00400000}}},
        {"rtps_negative_depth",
         RTPS | SF,
         {{'c', TRZ, 0xFFFFFF00}, {'c', H, 0x100}},
         {{'d', SZ3, 0}, {'d', IR3, 0xFFFFFF00}, {'c', FLAG, 0x80060000}}},
        {"rtps_ir0_saturates_while_mac0_wraps",
         RTPS | SF,
         with(kIdentity,
              {{'c', H, 0x200}, {'c', TRZ, 0x100}, {'c', DQA, 1}, {'c', DQB, 0x7FFFFFFF}}),
         {{'d', MAC0, 0x8001FFFE}, {'d', IR0, 0x1000}, {'c', FLAG, 0x80031000}}},
        {"rtps_screen_saturation",
         RTPS | SF,
         with(kIdentity,
              {{'c', TRZ, 0x400}, {'c', H, 0x200}, {'c', OFX, 0x7FF0000}, {'c', OFY, 0xF8000000}}),
         {{'d', SXY2, 0xFC0003FF}, {'c', FLAG, 0x80006000}}},
        {"rtpt_three_vertices",
         RTPT | SF,
         with(kIdentity, {{'d', VXY0, 0x100},
                          {'d', VXY1, 0x200},
                          {'d', VXY2, 0x300},
                          {'c', TRZ, 0x400},
                          {'c', H, 0x200},
                          {'c', DQA, 0x100},
                          {'d', SZ3, 0x77}}),
         {{'d', SXY0, 0x80},
          {'d', SXY1, 0x100},
          {'d', SXY2, 0x180},
          {'d', SZ0, 0x77},
          {'d', SZ1, 0x400},
          {'d', SZ2, 0x400},
          {'d', SZ3, 0x400},
          {'d', MAC1, 0x300},
          {'d', MAC0, 0x800000},
          {'d', IR0, 0x800},
          {'c', FLAG, 0}}},
        {"rtps_mac_overflow_flags",
         RTPS,
         {{'c', TRX, 0x7FFFFFFF}, {'c', RT0, 0x7FFF}, {'d', VXY0, 0x7FFF}, {'c', H, 0x100}},
         {{'d', MAC1, 0x3FFEF001},
          {'d', IR1, 0x7FFF},
          {'d', SXY2, 0x3FF},
          {'c', FLAG, 0xC1034000}}},

        // ---- NCLIP, AVSZ ----
        {"nclip",
         NCLIP,
         {{'d', SXY0, 0}, {'d', SXY1, 10}, {'d', SXY2, 10u << 16}},
         {{'d', MAC0, 100}, {'c', FLAG, 0}}},
        {"nclip_mac0_overflow",
         NCLIP,
         {{'d', SXY0, 0x8000}, {'d', SXY1, 0x80007FFF}, {'d', SXY2, 0x7FFF7FFF}},
         {{'c', FLAG, 0x80010000}}},
        {"avsz3_negative_factor",
         AVSZ3,
         {{'c', ZSF3, 0xFF00}, {'d', SZ1, 0x10}, {'d', SZ2, 0x20}, {'d', SZ3, 0x30}},
         {{'d', MAC0, 0xFFFFA000}, {'d', OTZ, 0}, {'c', FLAG, 0x80040000}}},
        {"avsz4",
         AVSZ4,
         {{'c', ZSF4, 0x100},
          {'d', SZ0, 0x100},
          {'d', SZ1, 0x100},
          {'d', SZ2, 0x100},
          {'d', SZ3, 0x100}},
         {{'d', MAC0, 0x40000}, {'d', OTZ, 0x40}, {'c', FLAG, 0}}},
        {"avsz4_otz_saturates",
         AVSZ4,
         {{'c', ZSF4, 0x1000}, {'d', SZ0, 0xFFFF}, {'d', SZ1, 0xFFFF}},
         {{'d', MAC0, 0x1FFFE000}, {'d', OTZ, 0xFFFF}, {'c', FLAG, 0x80040000}}},

        // ---- MVMVA ----
        {"mvmva_fc_translation",
         mvmva(0, 0, 2) | SF,
         {{'c', RT0, 0x08001000},
          {'c', RT1, 0x0400},
          {'d', VXY0, 0x00200010},
          {'d', VZ0, 0x40},
          {'c', RFC, 0x7FFFFFFF}},
         {{'d', MAC1, 0x20},
          {'d', IR1, 0x20},
          {'d', MAC2, 0},
          {'d', MAC3, 0},
          {'c', FLAG, 0xC1000000}}},
        {"mvmva_matrix3_ir_vector",
         mvmva(3, 3, 3) | SF,
         {{'d', RGBC, 0x10},
          {'d', IR0, 0x800},
          {'d', IR1, 0x100},
          {'d', IR2, 0x200},
          {'d', IR3, 0x1000},
          {'c', RT1, 0x300},
          {'c', RT2, 0x400}},
         {{'d', MAC1, 0x810},
          {'d', MAC2, 0x390},
          {'d', MAC3, 0x4C0},
          {'d', IR1, 0x810},
          {'d', IR2, 0x390},
          {'d', IR3, 0x4C0},
          {'c', FLAG, 0}}},
        {"mvmva_translation_bk_lm",
         mvmva(1, 1, 1) | SF | LM,
         {{'c', L0, 0x1000}, {'d', VXY1, 0x10}, {'c', RBK, 0xFFFFFF00}},
         {{'d', MAC1, 0xFFFFFF10}, {'d', IR1, 0}, {'c', FLAG, 0x81000000}}},

        {"mvmva_negative_overflow_wraps",
         mvmva(0, 0, 0) | SF,
         {{'c', TRX, 0x80000000}, {'c', RT0, 0x8000}, {'d', VXY0, 0x7FFF}},
         {{'d', MAC1, 0x7FFC0008}, {'d', IR1, 0x7FFF}, {'c', FLAG, 0x89000000}}},

        // ---- OP, SQR, GPF, GPL ----
        {"op",
         OP,
         {{'c', RT0, 2}, {'c', RT2, 3}, {'c', RT4, 4}, {'d', IR1, 5}, {'d', IR2, 6}, {'d', IR3, 7}},
         {{'d', MAC1, 0xFFFFFFFD},
          {'d', MAC2, 6},
          {'d', MAC3, 0xFFFFFFFD},
          {'d', IR1, 0xFFFFFFFD},
          {'d', IR3, 0xFFFFFFFD},
          {'c', FLAG, 0}}},
        {"op_lm",
         OP | LM,
         {{'c', RT0, 2}, {'c', RT2, 3}, {'c', RT4, 4}, {'d', IR1, 5}, {'d', IR2, 6}, {'d', IR3, 7}},
         {{'d', IR1, 0}, {'d', IR2, 6}, {'d', IR3, 0}, {'c', FLAG, 0x81400000}}},
        {"sqr",
         SQR,
         {{'d', IR1, 3}, {'d', IR2, 0xFFFC}, {'d', IR3, 0x7FFF}},
         {{'d', MAC1, 9},
          {'d', MAC2, 16},
          {'d', MAC3, 0x3FFF0001},
          {'d', IR3, 0x7FFF},
          {'c', FLAG, 0x00400000}}},
        {"gpf",
         GPF | SF,
         {{'d', RGBC, 0x2C000000},
          {'d', IR0, 0x800},
          {'d', IR1, 0x1000},
          {'d', IR2, 0x2000},
          {'d', IR3, 0xF000}},
         {{'d', MAC1, 0x800},
          {'d', MAC2, 0x1000},
          {'d', MAC3, 0xFFFFF800},
          {'d', RGB2, 0x2C00FF80},
          {'c', FLAG, 0x00180000}}},
        {"gpl",
         GPL | SF,
         {{'d', MAC1, 0x100}, {'d', IR1, 0x1000}, {'d', IR0, 0x800}},
         {{'d', MAC1, 0x900}, {'d', IR1, 0x900}, {'d', RGB2, 0x90}, {'c', FLAG, 0}}},

        // ---- Depth cue and colour ----
        {"dpcs",
         DPCS | SF,
         {{'d', RGBC, 0x11204080}, {'c', RFC, 0x1000}, {'d', IR0, 0x800}},
         {{'d', MAC1, 0xC00},
          {'d', MAC2, 0x200},
          {'d', MAC3, 0x100},
          {'d', IR1, 0xC00},
          {'d', RGB2, 0x111020C0},
          {'c', FLAG, 0}}},
        {"intpl",
         INTPL | SF,
         {{'d', IR1, 0x100}, {'c', RFC, 0x200}, {'d', IR0, 0x800}},
         {{'d', MAC1, 0x180}, {'d', IR1, 0x180}, {'d', RGB2, 0x18}, {'c', FLAG, 0}}},
        {"dpct_keeps_colour_order",
         DPCT | SF,
         {{'d', RGBC, 0x33000000},
          {'d', RGB0, 0x00010203},
          {'d', RGB1, 0x00040506},
          {'d', RGB2, 0x00070809}},
         {{'d', RGB0, 0x33010203},
          {'d', RGB1, 0x33040506},
          {'d', RGB2, 0x33070809},
          {'d', MAC1, 0x90},
          {'d', MAC2, 0x80},
          {'d', MAC3, 0x70},
          {'d', IR1, 0x90},
          {'c', FLAG, 0}}},
        {"ncs",
         NCS | SF,
         {{'d', RGBC, 0x5A000000},
          {'c', L0, 0x1000},
          {'d', VXY0, 0x800},
          {'c', LC0, 0x1000},
          {'c', RBK, 0x10}},
         {{'d', MAC1, 0x810}, {'d', IR1, 0x810}, {'d', RGB2, 0x5A000081}, {'c', FLAG, 0}}},
        {"ncds",
         NCDS | SF,
         {{'d', RGBC, 0x5A000080},
          {'c', L0, 0x1000},
          {'d', VXY0, 0x800},
          {'c', LC0, 0x1000},
          {'c', RBK, 0x10}},
         {{'d', MAC1, 0x408}, {'d', IR1, 0x408}, {'d', RGB2, 0x5A000040}, {'c', FLAG, 0}}},
        {"cc",
         CC | SF,
         {{'d', RGBC, 0x00000080}, {'d', IR1, 0x1000}, {'c', LC0, 0x1000}},
         {{'d', MAC1, 0x800}, {'d', IR1, 0x800}, {'d', RGB2, 0x80}, {'c', FLAG, 0}}},
        {"nccs",
         NCCS | SF,
         {{'d', RGBC, 0x00000080}, {'d', VXY0, 0x1000}, {'c', L0, 0x1000}, {'c', LC0, 0x1000}},
         {{'d', MAC1, 0x800}, {'d', RGB2, 0x80}, {'c', FLAG, 0}}},
        {"cdp",
         CDP | SF,
         {{'d', RGBC, 0x00000080}, {'d', IR1, 0x1000}, {'c', LC0, 0x1000}},
         {{'d', MAC1, 0x800}, {'d', RGB2, 0x80}, {'c', FLAG, 0}}},
        {"dpcl",
         DPCL | SF,
         {{'d', RGBC, 0x00000080}, {'d', IR1, 0x1000}},
         {{'d', MAC1, 0x800}, {'d', RGB2, 0x80}, {'c', FLAG, 0}}},
        {"nct_three_vertices",
         NCT | SF,
         {{'d', VXY0, 0x100},
          {'d', VXY1, 0x200},
          {'d', VXY2, 0x300},
          {'c', L0, 0x1000},
          {'c', LC0, 0x1000}},
         {{'d', RGB0, 0x10}, {'d', RGB1, 0x20}, {'d', RGB2, 0x30}, {'c', FLAG, 0}}},
        {"ncdt_three_vertices",
         NCDT | SF,
         {{'d', RGBC, 0x00000080},
          {'d', VXY0, 0x1000},
          {'d', VXY1, 0x2000},
          {'d', VXY2, 0x800},
          {'c', L0, 0x1000},
          {'c', LC0, 0x1000}},
         {{'d', RGB0, 0x80}, {'d', RGB1, 0xFF}, {'d', RGB2, 0x40}, {'c', FLAG, 0x00200000}}},
        {"ncct_three_vertices",
         NCCT | SF,
         {{'d', RGBC, 0x00000080},
          {'d', VXY0, 0x1000},
          {'d', VXY1, 0x2000},
          {'d', VXY2, 0x800},
          {'c', L0, 0x1000},
          {'c', LC0, 0x1000}},
         {{'d', RGB0, 0x80}, {'d', RGB1, 0xFF}, {'d', RGB2, 0x40}, {'c', FLAG, 0x00200000}}},
        {"ncs_colour_saturates_low",
         NCS | SF,
         {{'c', RBK, 0xFFFFF000}},
         {{'d', MAC1, 0xFFFFF000},
          {'d', IR1, 0xFFFFF000},
          {'d', RGB2, 0},
          {'c', FLAG, 0x00200000}}},
    };
}

// Carries no state of its own; it exists to tie the CommandCase parameter to a suite name.
class GteCommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GteCommandTable, RegistersOut) {
    const CommandCase& c = GetParam();
    // Value-initialised, so each case starts with all registers at zero and cannot see what
    // another case left behind.
    CPUState cpu{};
    load(cpu, c.in);
    gte_execute(&cpu, c.command);
    for (const Reg& r : c.out) {
        // Reads the stored arrays, not the read accessors, so the check covers the register file
        // itself and a conversion on reading cannot hide a wrong word.
        const uint32_t got = r.bank == 'c' ? cpu.gte_ctrl[r.index] : cpu.gte_data[r.index];
        // EXPECT rather than ASSERT lets one run report every wrong register of a case. The index
        // is printed before std::hex takes effect and so stays decimal, while both values after it
        // are hexadecimal.
        EXPECT_EQ(got, r.value) << c.name << ": " << r.bank << r.index << " = 0x" << std::hex << got
                                << ", want 0x" << r.value;
    }
}

// The case name becomes the test name, so names must be unique within the table and use only
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Gte, GteCommandTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The colour commands that end in a depth cue or a colour output, over sf and lm and a few edges.
// Expected words follow the hardware notes: every MAC result (the interpolated sum included) is
// checked against the 44-bit range, the far-colour difference saturates IR as with lm = 0, the
// final IR saturation follows lm, and the FIFO takes MAC / 16 saturated to 0..255. The console
// saturates the far-colour difference from its low 32 bits after the sf shift, as it stands in
// MAC: with a far colour near the 32-bit limit and sf = 0 a positive difference reads negative.
// Matrices: L0 and LC0 + n are the packed element pairs of control 8..12 and 16..20.
const std::vector<Reg> kDpcsIn = {{'d', RGBC, 0x11204080},
                                  {'d', IR0, 0x800},
                                  {'c', RFC, 0x100},
                                  {'c', GFC, 0x8000},
                                  {'c', BFC, 0xFFFFFE00}};
// DPCT takes its three colours from RGB0..RGB2 and only the code byte 0x33 from RGBC. MAC and IR
// end up holding the third colour: with sf = 1 its red 0xFF becomes 0xFF0, and a quarter of the
// way (IR0 = 0x400) towards 0x800 is 0xFF0 - 0x1FC = 0xDF4.
const std::vector<Reg> kDpctIn = {
    {'d', RGBC, 0x33000000}, {'d', IR0, 0x400},     {'c', RFC, 0x800},    {'c', BFC, 0xFF0},
    {'d', RGB0, 0x30201},    {'d', RGB1, 0xC08040}, {'d', RGB2, 0x7F00FF}};
// One channel for each kind of result with sf = 1. Channel 1 goes halfway from 0x100 to 0x200,
// giving 0x180. Channel 2 ends at -0x100, which lm = 1 clamps to 0 with a flag and lm = 0 keeps.
// Channel 3 has a difference of 0x8001, cut to 0x7FFF before the multiply, so MAC3 is 0xBFFE and
// IR3 saturates again.
const std::vector<Reg> kIntplIn = {{'d', RGBC, 0x22000000}, {'d', IR0, 0x800},  {'d', IR1, 0x100},
                                   {'d', IR2, 0xFFFFFE00},  {'d', IR3, 0x7FFF}, {'c', RFC, 0x200},
                                   {'c', BFC, 0x10000}};
// Shares colour, IR vector, background and LC matrix with kCcIn and adds a depth cue, so a CDP
// result can be derived from the CC one: red 0x888 moved halfway to 0xFF0 is 0xC3C.
const std::vector<Reg> kCdpIn = {
    {'d', RGBC, 0x5AFF4080},  {'d', IR0, 0x800},         {'d', IR1, 0x1000},
    {'d', IR2, 0x800},        {'d', IR3, 0xFFFFFC00},    {'c', RFC, 0xFF0},
    {'c', GFC, 0x100},        {'c', RBK, 0x10},          {'c', GBK, 0xFFFFFFE0},
    {'c', BBK, 0x7FFFF},      {'c', LC0, 0x1001000},     {'c', LC0 + 1, 0x80FE00},
    {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00}, {'c', LC0 + 4, 0x1800}};
// Red with sf = 1: background 0x10 plus 0x1000 + 0x80 + 0x80 from the LC row makes 0x1110, and
// scaling by 0x80 << 4 gives 0x888, so the FIFO byte is 0x88. The blue background 0x7FFFF is there
// to saturate IR3 at 0x7FFF before the colour multiply.
const std::vector<Reg> kCcIn = {
    {'d', RGBC, 0x5AFF4080},  {'d', IR1, 0x1000},        {'d', IR2, 0x800},
    {'d', IR3, 0xFFFFFC00},   {'c', RBK, 0x10},          {'c', GBK, 0xFFFFFFE0},
    {'c', BBK, 0x7FFFF},      {'c', LC0, 0x1001000},     {'c', LC0 + 1, 0x80FE00},
    {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00}, {'c', LC0 + 4, 0x1800}};
// Chosen so that lm changes the result and not just the flags. With sf = 1 the second light
// component is -0x1200: lm = 0 carries it into the colour matrix, lm = 1 replaces it by 0. Red
// before the depth cue is then 0x3A0 or 0x430, and three quarters of the way to 0x100 that ends at
// 0x1A8 or 0x1CC.
const std::vector<Reg> kNcdsIn = {
    {'d', RGBC, 0x5AFF4080},  {'d', IR0, 0xC00},        {'c', RFC, 0x100},
    {'c', GFC, 0xFF0},        {'c', BFC, 0xFFFFFF80},   {'c', RBK, 0x10},
    {'c', GBK, 0xFFFFFFE0},   {'c', BBK, 0x300},        {'c', LC0, 0x1001000},
    {'c', LC0 + 1, 0x80FE00}, {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00},
    {'c', LC0 + 4, 0x1800},   {'c', L0, 0x1000},        {'c', L0 + 1, 0xFC000200},
    {'c', L0 + 2, 0x1000},    {'c', L0 + 3, 0x1000100}, {'c', L0 + 4, 0x800},
    {'d', VXY0, 0xF0000800},  {'d', VZ0, 0x400}};
// Red: 0x80000000 << 12 is exactly -2^43, so subtracting 0x100000 leaves the 44-bit range and sets
// FLAG bit 27. The low 32 bits are still negative and saturate to -0x8000, giving MAC1 = 0x100000
// - 0x8000000 = 0xF8100000. Green starts just below 2^43 and stays in range, so no positive
// overflow flag is expected.
const std::vector<Reg> kDpcsFarColourOverflows44BitsIn = {
    {'d', RGBC, 0x302010}, {'d', IR0, 0x1000}, {'c', RFC, 0x80000000}, {'c', GFC, 0x7FFFFFFF}};
// IR0 is -1.0, which moves the value away from the far colour instead of towards it: 0x400 +
// (0x100 - 0x400) * -1 = 0x700. An implementation that treated IR0 as unsigned or limited it to
// 0..0x1000 would fail here.
const std::vector<Reg> kIntplNegativeIr0In = {{'d', IR0, 0xFFFFF000}, {'d', IR1, 0x400},
                                              {'d', IR2, 0x400},      {'d', IR3, 0xFFFFFC00},
                                              {'c', RFC, 0x100},      {'c', GFC, 0xFFFFFF00}};
// IR0 written by a program may exceed 0x1000 and must not be clamped on use. At almost 8.0 the red
// difference 0x1000 - 0x780 overshoots to 0x4B7F, while green and blue go far negative and lm = 1
// cuts their IR to 0.
const std::vector<Reg> kCdpIr0AboveOneIn = {
    {'d', RGBC, 0x5AFF4080},  {'d', IR0, 0x7FFF},       {'d', IR1, 0x1000},
    {'d', IR2, 0x1000},       {'d', IR3, 0x1000},       {'c', RFC, 0x1000},
    {'c', GFC, 0xFFFFF000},   {'c', BFC, 0x20},         {'c', LC0, 0x1001000},
    {'c', LC0 + 1, 0x80FE00}, {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00},
    {'c', LC0 + 4, 0x1800}};
// Each FIFO channel gets its own outcome: red 0x7589 / 16 clamps to 0xFF, green is negative and
// clamps to 0, and blue is a true 0 because its sum is only 0x100 before the shift. FLAG therefore
// has bits 21 and 20 but not 19.
const std::vector<Reg> kCcColoursSaturateIn = {
    {'d', RGBC, 0xFFFFFF},    {'d', IR1, 0x7FFF},        {'d', IR2, 0xFFFF8000},
    {'d', IR3, 0x1000},       {'c', LC0, 0x1001000},     {'c', LC0 + 1, 0x80FE00},
    {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00}, {'c', LC0 + 4, 0x1800}};
// Normal components at the 16-bit limits saturate the light stage in both directions. Blue shows
// how the later stages cancel: the colour product is -0x7F80000, the difference saturates to
// 0x7FFF, and 0x7FFF * 0x1000 - 0x7F80000 leaves MAC3 = 0x7F000.
const std::vector<Reg> kNcdsLargeNormalIn = {
    {'d', RGBC, 0x5AFF4080},  {'d', IR0, 0x1000},       {'c', RFC, 0x10},
    {'c', GFC, 0x20},         {'c', BFC, 0x30},         {'c', LC0, 0x1001000},
    {'c', LC0 + 1, 0x80FE00}, {'c', LC0 + 2, 0x400C00}, {'c', LC0 + 3, 0x200FF00},
    {'c', LC0 + 4, 0x1800},   {'c', L0, 0x1000},        {'c', L0 + 1, 0xFC000200},
    {'c', L0 + 2, 0x1000},    {'c', L0 + 3, 0x1000100}, {'c', L0 + 4, 0x800},
    {'d', VXY0, 0x7FFF7FFF},  {'d', VZ0, 0xFFFF8000}};
// Far colours whose difference (FC << 12) - value has bit 31 set while it stays below 2^43.
const std::vector<Reg> kDpcsWideFarColourIn = {{'d', RGBC, 0x004020C6},
                                               {'d', IR0, 0x1000},
                                               {'c', RFC, 0x7FFFFFFF},
                                               {'c', GFC, 0x80000},
                                               {'c', BFC, 0x7FFF}};
// IR1 is 0 here, so the red difference is 0x7FFFFFFF000, whose low word reads as -0x1000. That
// fits IR without saturating, and half of it gives MAC1 = 0xFF800000. Blue, with a modest far
// colour, keeps its positive sign and serves as the contrast.
const std::vector<Reg> kIntplWideFarColourIn = {{'d', IR0, 0x800},      {'d', IR2, 0x100},
                                                {'d', IR3, 0xFFFFFF00}, {'c', RFC, 0x7FFFFFFF},
                                                {'c', GFC, 0x7FFFFFFF}, {'c', BFC, 0x1000}};
// GFC << 12 is exactly 2^32, so its low word is zero and subtracting the green product 0x400000
// makes the difference read negative. It saturates to -0x8000, and a quarter of that gives
// 0x400000 - 0x2000000 = 0xFE400000.
const std::vector<Reg> kDpclWideFarColourIn = {
    {'d', RGBC, 0x00FF80C6}, {'d', IR0, 0x400},      {'d', IR1, 0x1000},   {'d', IR2, 0x800},
    {'d', IR3, 0x400},       {'c', RFC, 0x7FFFFFFF}, {'c', GFC, 0x100000}, {'c', BFC, 0x1000}};
// The third colour has no green, so its difference is exactly 2^32, the low word is 0 and MAC2
// stays 0. Saturating the full-width value instead would yield a large positive MAC2.
const std::vector<Reg> kDpctWideFarColourIn = {
    {'d', IR0, 0xC00},    {'c', RFC, 0x7FFFFFFF}, {'c', GFC, 0x100000}, {'c', BFC, 0x1000},
    {'d', RGB0, 0x30201}, {'d', RGB1, 0xC08040},  {'d', RGB2, 0x7F00FF}};
// kCcIn sets neither IR0 nor a far colour, so these four entries supply the whole depth cue.
const std::vector<Reg> kCdpWideFarColourIn =
    with(kCcIn,
         {{'d', IR0, 0x800}, {'c', RFC, 0x7FFFFFFF}, {'c', GFC, 0x100000}, {'c', BFC, 0x7FFFFFFF}});
// The three far-colour registers are already set in kNcdsIn; this works because the appended
// writes come later and replace them.
const std::vector<Reg> kNcdsWideFarColourIn =
    with(kNcdsIn, {{'c', RFC, 0x7FFFFFFF}, {'c', GFC, 0x7FFFFFFF}, {'c', BFC, 0x100000}});
// Vertex 0 comes from the base list and the other two are added here. The MAC and IR words belong
// to vertex 2, so the first two vertices are visible only through RGB0, RGB1 and the collected
// FLAG bits.
const std::vector<Reg> kNcdtWideFarColourIn = with(
    kNcdsWideFarColourIn,
    {{'d', VXY1, 0x01000800}, {'d', VZ1, 0xF000}, {'d', VXY2, 0x00400040}, {'d', VZ2, 0x2000}});

// Out: MAC1, MAC2, MAC3, IR1, IR2, IR3, then RGB2 (DPCT and NCDT: RGB0, RGB1, RGB2), then FLAG.
struct ColourCase {
    // Also used as the test name, with the same limits on characters and uniqueness as in
    // CommandCase.
    const char* name;
    uint32_t command;
    // A reference, so that several cases share one list without copying it. It must name one of
    // the namespace-scope vectors: a temporary would be gone by the time GoogleTest runs the case.
    const std::vector<Reg>& in;
    // Eight words when one colour is pushed, ten for DPCT and NCDT. The words carry no register
    // names, so their order must match the one the test builds.
    std::vector<uint32_t> out;
};

// The first cases repeat each input list over the four sf and lm combinations. With kDpcsIn, sf =
// 1 moves red 0x800 halfway to 0x100, giving 0x480. With sf = 0 the difference is -0x700000,
// saturates to -0x8000, and MAC1 is 0x800000 - 0x4000000 = 0xFC800000. Changing a shared list
// therefore changes the expected words of every case that names it. The later cases each aim at
// one edge, with the wide far colours mostly at sf = 0, where the sign misreading shows.
std::vector<ColourCase> colour_cases() {
    return {
        {"dpcs_sf0_lm1",
         DPCS | LM,
         kDpcsIn,
         {0xFC800000, 0x43FF800, 0xFC200000, 0x0, 0x7FFF, 0x0, 0x1100FF00, 0x81F80000}},
        {"dpcs_sf1_lm1",
         DPCS | SF | LM,
         kDpcsIn,
         {0x480, 0x4200, 0x0, 0x480, 0x4200, 0x0, 0x1100FF48, 0x100000}},
        {"dpcs_sf0_lm0",
         DPCS,
         kDpcsIn,
         {0xFC800000, 0x43FF800, 0xFC200000, 0xFFFF8000, 0x7FFF, 0xFFFF8000, 0x1100FF00,
          0x81F80000}},
        {"dpcs_sf1_lm0",
         DPCS | SF,
         kDpcsIn,
         {0x480, 0x4200, 0x0, 0x480, 0x4200, 0x0, 0x1100FF48, 0x100000}},
        {"dpct_sf0_lm1",
         DPCT | LM,
         kDpctIn,
         {0xFEFF0000, 0x0, 0x27EFC00, 0x0, 0x0, 0x7FFF, 0x33FF00FF, 0x33FF00FF, 0x33FF0000,
          0x81F80000}},
        {"dpct_sf1_lm1",
         DPCT | SF | LM,
         kDpctIn,
         {0xDF4, 0x0, 0x9F0, 0xDF4, 0x0, 0x9F0, 0x33420120, 0x33CF6050, 0x339F00DF, 0x0}},
        {"dpct_sf0_lm0",
         DPCT,
         kDpctIn,
         {0xFEFF0000, 0x0, 0x27EFC00, 0xFFFF8000, 0x0, 0x7FFF, 0x33FF00FF, 0x33FF00FF, 0x33FF0000,
          0x81F80000}},
        {"dpct_sf1_lm0",
         DPCT | SF,
         kDpctIn,
         {0xDF4, 0x0, 0x9F0, 0xDF4, 0x0, 0x9F0, 0x33420120, 0x33CF6050, 0x339F00DF, 0x0}},
        {"intpl_sf0_lm1",
         INTPL | LM,
         kIntplIn,
         {0x40FF800, 0x3DFF800, 0xBFFE800, 0x7FFF, 0x7FFF, 0x7FFF, 0x22FFFFFF, 0x81F80000}},
        {"intpl_sf1_lm1",
         INTPL | SF | LM,
         kIntplIn,
         {0x180, 0xFFFFFF00, 0xBFFE, 0x180, 0x0, 0x7FFF, 0x22FF0018, 0x80D80000}},
        {"intpl_sf0_lm0",
         INTPL,
         kIntplIn,
         {0x40FF800, 0x3DFF800, 0xBFFE800, 0x7FFF, 0x7FFF, 0x7FFF, 0x22FFFFFF, 0x81F80000}},
        {"intpl_sf1_lm0",
         INTPL | SF,
         kIntplIn,
         {0x180, 0xFFFFFF00, 0xBFFE, 0x180, 0xFFFFFF00, 0x7FFF, 0x22FF0018, 0x580000}},
        {"cdp_sf0_lm1",
         CDP | LM,
         kCdpIn,
         {0xFFFFF800, 0xFDFFFC00, 0x3F7F010, 0x0, 0x0, 0x7FFF, 0x5AFF0000, 0x81F80000}},
        {"cdp_sf1_lm1",
         CDP | SF | LM,
         kCdpIn,
         {0xC3C, 0x14A, 0x3FBF, 0xC3C, 0x14A, 0x3FBF, 0x5AFF14C3, 0x480000}},
        {"cdp_sf0_lm0",
         CDP,
         kCdpIn,
         {0xFFFFF800, 0xFDFFFC00, 0x3F7F010, 0xFFFFF800, 0xFFFF8000, 0x7FFF, 0x5AFF0000,
          0x81F80000}},
        {"cdp_sf1_lm0",
         CDP | SF,
         kCdpIn,
         {0xC3C, 0x14A, 0x3FBF, 0xC3C, 0x14A, 0x3FBF, 0x5AFF14C3, 0x480000}},
        {"cc_sf0_lm1",
         CC | LM,
         kCcIn,
         {0x3FFF800, 0x1FFFC00, 0x7F7F010, 0x7FFF, 0x7FFF, 0x7FFF, 0x5AFFFFFF, 0x81F80000}},
        {"cc_sf1_lm1",
         CC | SF | LM,
         kCcIn,
         {0x888, 0x194, 0x7F7F, 0x888, 0x194, 0x7F7F, 0x5AFF1988, 0x480000}},
        {"cc_sf0_lm0",
         CC,
         kCcIn,
         {0x3FFF800, 0x1FFFC00, 0x7F7F010, 0x7FFF, 0x7FFF, 0x7FFF, 0x5AFFFFFF, 0x81F80000}},
        {"cc_sf1_lm0",
         CC | SF,
         kCcIn,
         {0x888, 0x194, 0x7F7F, 0x888, 0x194, 0x7F7F, 0x5AFF1988, 0x480000}},
        {"ncds_sf0_lm1",
         NCDS | LM,
         kNcdsIn,
         {0xFDFFF800, 0xFBFFFC00, 0x1F7F010, 0x0, 0x0, 0x7FFF, 0x5AFF0000, 0x81F80000}},
        {"ncds_sf1_lm1",
         NCDS | SF | LM,
         kNcdsIn,
         {0x1CC, 0xBF6, 0xCC, 0x1CC, 0xBF6, 0xCC, 0x5A0CBF1C, 0x80800000}},
        {"ncds_sf0_lm0",
         NCDS,
         kNcdsIn,
         {0xFDFFF800, 0x3FFF400, 0x1F7F010, 0xFFFF8000, 0x7FFF, 0x7FFF, 0x5AFFFF00, 0x81F80000}},
        {"ncds_sf1_lm0",
         NCDS | SF,
         kNcdsIn,
         {0x1A8, 0xB1E, 0x3D, 0x1A8, 0xB1E, 0x3D, 0x5A03B11A, 0x0}},
        {"dpcs_far_colour_overflows_44_bits",
         DPCS | LM,
         kDpcsFarColourOverflows44BitsIn,
         {0xF8100000, 0xF8200000, 0xF8300000, 0x0, 0x0, 0x0, 0x0, 0x89F80000}},
        {"intpl_negative_ir0",
         INTPL | SF,
         kIntplNegativeIr0In,
         {0x700, 0x900, 0xFFFFF800, 0x700, 0x900, 0xFFFFF800, 0x9070, 0x80000}},
        {"cdp_ir0_above_one",
         CDP | SF | LM,
         kCdpIr0AboveOneIn,
         {0x4B7F, 0xFFFF69B1, 0xFFFF52B0, 0x4B7F, 0x0, 0x0, 0x5A0000FF, 0x80F80000}},
        {"cc_colours_saturate",
         CC | SF,
         kCcColoursSaturateIn,
         {0x7589, 0xFFFFA49A, 0x0, 0x7589, 0xFFFFA49A, 0x0, 0xFF, 0x300000}},
        {"ncds_large_normal",
         NCDS,
         kNcdsLargeNormalIn,
         {0xFBFFF800, 0xF9FFFC00, 0x7F000, 0xFFFF8000, 0xFFFF8000, 0x7FFF, 0x5AFF0000, 0x81F80000}},
        {"dpcs_wide_far_colour_sf0_lm1",
         DPCS | LM,
         kDpcsWideFarColourIn,
         {0xF8C60000, 0x81FF000, 0x83FF000, 0x0, 0x7FFF, 0x7FFF, 0xFFFF00, 0x81F80000}},
        {"dpcs_wide_far_colour_sf0_lm0",
         DPCS,
         kDpcsWideFarColourIn,
         {0xF8C60000, 0x81FF000, 0x83FF000, 0xFFFF8000, 0x7FFF, 0x7FFF, 0xFFFF00, 0x81F80000}},
        {"dpcs_wide_far_colour_sf1_lm1",
         DPCS | SF | LM,
         kDpcsWideFarColourIn,
         {0x8C5F, 0x81FF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0xFFFFFF, 0x81B80000}},
        {"intpl_wide_far_colour",
         INTPL | LM,
         kIntplWideFarColourIn,
         {0xFF800000, 0xFC100000, 0x3EFF800, 0x0, 0x0, 0x7FFF, 0xFF0000, 0x81F80000}},
        {"dpcl_wide_far_colour",
         DPCL | LM,
         kDpclWideFarColourIn,
         {0xFEC60000, 0xFE400000, 0x23FBC00, 0x0, 0x0, 0x7FFF, 0xFF0000, 0x81F80000}},
        {"dpct_wide_far_colour",
         DPCT | LM,
         kDpctWideFarColourIn,
         {0xFAFF0000, 0x0, 0x67EF400, 0x0, 0x0, 0x7FFF, 0xFF0000, 0xFF0000, 0xFF0000, 0x81F80000}},
        {"cdp_wide_far_colour",
         CDP | LM,
         kCdpWideFarColourIn,
         {0xFFFFF800, 0xFDFFFC00, 0x3F7F010, 0x0, 0x0, 0x7FFF, 0x5AFF0000, 0x81F80000}},
        {"ncds_wide_far_colour",
         NCDS | LM,
         kNcdsWideFarColourIn,
         {0xFDFFF800, 0xFBFFFC00, 0x1F7F010, 0x0, 0x0, 0x7FFF, 0x5AFF0000, 0x81F80000}},
        {"ncdt_wide_far_colour",
         NCDT | LM,
         kNcdtWideFarColourIn,
         {0xFDFFF800, 0xFBFFFC00, 0x1F7F010, 0x0, 0x0, 0x7FFF, 0x5AFF0000, 0x5A000000, 0x5AFF0000,
          0x81F80000}},
    };
}

// Separate from GteCommandTable because the parameter type differs and GoogleTest binds one type
// to a suite.
class GteColourTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(GteColourTable, RegistersOut) {
    const ColourCase& c = GetParam();
    CPUState cpu{};
    load(cpu, c.in);
    gte_execute(&cpu, c.command);
    // Builds the actual words in the order that ColourCase::out uses; both have to change
    // together.
    std::vector<uint32_t> words = {cpu.gte_data[MAC1], cpu.gte_data[MAC2], cpu.gte_data[MAC3],
                                   cpu.gte_data[IR1],  cpu.gte_data[IR2],  cpu.gte_data[IR3]};
    // Drops sf and lm, so that the comparison below recognises DPCT and NCDT in each of their
    // variants.
    const uint32_t fn = c.command & 0x3F;
    // The || binds tighter than the conditional, so either command starts at RGB0 and any other at
    // RGB2. NCT and NCCT also fill three entries but would be read as one here; adding them to
    // this table means extending the condition.
    for (uint32_t i = fn == DPCT || fn == NCDT ? RGB0 : RGB2; i <= RGB2; ++i)
        words.push_back(cpu.gte_data[i]);
    // FLAG comes last whatever the number of colours, so its position is word 7 or word 9.
    words.push_back(cpu.gte_ctrl[FLAG]);
    // Has to be an ASSERT: with a list that is too short, the loop below would index past the end
    // of c.out, and with one that is too long the surplus would go unchecked.
    ASSERT_EQ(words.size(), c.out.size()) << c.name;
    // In a failure message words 0..2 are MAC1..MAC3, 3..5 are IR1..IR3, then the colours and
    // FLAG.
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], c.out[i]) << c.name << ": word " << i << " = 0x" << std::hex << words[i]
                                      << ", want 0x" << c.out[i];
}

// The prefix Gte can be used again because the suite name differs, so the two tables can be
// filtered separately. ValuesIn copies the cases, but their in references still point at the
// shared lists.
INSTANTIATE_TEST_SUITE_P(Gte, GteColourTable, ::testing::ValuesIn(colour_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
