// Register-in / register-out table of the GTE commands. Each case writes its inputs through the
// register accessors of a zeroed file, runs one command word and compares the listed words of the
// canonical register file afterwards (FLAG is control 31).
#include <psx_gte.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Reg {
    char bank; // 'd' data, 'c' control
    uint32_t index;
    uint32_t value;
};

struct CommandCase {
    const char* name;
    uint32_t command;
    std::vector<Reg> in;
    std::vector<Reg> out;
};

// Handy register numbers.
constexpr uint32_t VXY0 = 0, VZ0 = 1, VXY1 = 2, VZ1 = 3, VXY2 = 4, VZ2 = 5, RGBC = 6, OTZ = 7,
                   IR0 = 8, IR1 = 9, IR2 = 10, IR3 = 11, SXY0 = 12, SXY1 = 13, SXY2 = 14, SZ0 = 16,
                   SZ1 = 17, SZ2 = 18, SZ3 = 19, RGB0 = 20, RGB1 = 21, RGB2 = 22, MAC0 = 24,
                   MAC1 = 25, MAC2 = 26, MAC3 = 27;
constexpr uint32_t RT0 = 0, RT1 = 1, RT2 = 2, RT3 = 3, RT4 = 4, TRX = 5, TRY = 6, TRZ = 7, L0 = 8,
                   RBK = 13, LC0 = 16, RFC = 21, GFC = 22, OFX = 24, OFY = 25, H = 26, DQA = 27,
                   DQB = 28, ZSF3 = 29, ZSF4 = 30, FLAG = 31;

// sf and lm bits of the command word.
constexpr uint32_t SF = 1u << 19, LM = 1u << 10;
constexpr uint32_t RTPS = 0x01, NCLIP = 0x06, OP = 0x0C, DPCS = 0x10, INTPL = 0x11, MVMVA = 0x12,
                   NCDS = 0x13, CDP = 0x14, NCDT = 0x16, NCCS = 0x1B, CC = 0x1C, NCS = 0x1E,
                   NCT = 0x20, SQR = 0x28, DPCL = 0x29, DPCT = 0x2A, AVSZ3 = 0x2D, AVSZ4 = 0x2E,
                   RTPT = 0x30, GPF = 0x3D, GPL = 0x3E, NCCT = 0x3F;
constexpr uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t cv) {
    return MVMVA | (mx << 17) | (v << 15) | (cv << 13);
}

// Identity rotation in 4.12.
const std::vector<Reg> kIdentity = {{'c', RT0, 0x1000}, {'c', RT2, 0x1000}, {'c', RT4, 0x1000}};

std::vector<Reg> with(std::vector<Reg> base, const std::vector<Reg>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

std::vector<CommandCase> cases() {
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

class GteCommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GteCommandTable, RegistersOut) {
    const CommandCase& c = GetParam();
    CPUState cpu{};
    for (const Reg& r : c.in) {
        if (r.bank == 'c')
            gte_write_ctrl(&cpu, r.index, r.value);
        else
            gte_write_data(&cpu, r.index, r.value);
    }
    gte_execute(&cpu, c.command);
    for (const Reg& r : c.out) {
        const uint32_t got = r.bank == 'c' ? cpu.gte_ctrl[r.index] : cpu.gte_data[r.index];
        EXPECT_EQ(got, r.value) << c.name << ": " << r.bank << r.index << " = 0x" << std::hex << got
                                << ", want 0x" << r.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Gte, GteCommandTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
