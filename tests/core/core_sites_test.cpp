// Widescreen site questions and back-drop matchers of the site tables, and the dirty-RAM
// dispatch diagnostics: per-site counters with their JSON, the instruction-log marker and the
// per-entry checksum sample, function replacements on the dispatch path and its recursion guard.
#include "core_test_support.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_sites.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_mod_plugin.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put_word(uint32_t physical, uint32_t word) {
    // Writes straight into RAM without telling the code tracking. A test that changes words after
    // a site was asked about must therefore raise g_dirty_ram_code_gen itself. The address must be
    // physical and inside RAM, as nothing masks it.
    std::memcpy(ram + physical, &word, 4);
}

// Packs an immediate-type MIPS instruction, with the target register first as in assembly. slti(1,
// 2, 320) gives 0x28410140: opcode 0x0A, rs 2, rt 1, immediate 0x140. The register numbers are not
// masked, so they must stay below 32.
constexpr uint32_t imm_op(uint32_t op, uint32_t rt, uint32_t rs, uint16_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
constexpr uint32_t slti(uint32_t rt, uint32_t rs, uint16_t imm) {
    return imm_op(0x0A, rt, rs, imm);
}
constexpr uint32_t lui(uint32_t rt, uint16_t imm) {
    return imm_op(0x0F, rt, 0, imm);
}
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint16_t imm) {
    return imm_op(0x0D, rt, rs, imm);
}
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint16_t imm) {
    return imm_op(0x09, rt, rs, imm);
}
constexpr uint32_t lh(uint32_t rt, uint32_t base, uint16_t off) {
    return imm_op(0x21, rt, base, off);
}
// The offset counts words from the delay slot: a branch at index 1 with offset 3 goes to 1 + 1 + 3
// = 5.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, uint16_t off) {
    return imm_op(0x04, rt, rs, off);
}
// Register-type instruction with opcode 0. The shift amount is left at zero, so a shift has to OR
// its amount in at bit 6.
constexpr uint32_t special(uint32_t rd, uint32_t rs, uint32_t rt, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | fn;
}
// Opcode 1 covers several branches and the rt field selects among them; zero there means BLTZ.
constexpr uint32_t bltz(uint32_t rs, uint16_t off) {
    return (1u << 26) | (rs << 21) | off;
}
// The two jumps carry target 0. The back-drop tests need only the kind of instruction, not where
// it goes.
constexpr uint32_t kJ = 0x08000000, kJal = 0x0C000000, kNop = 0;
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kS0 = 16, kV0 = 2;
constexpr uint16_t kWidthImm = 320, kHeightImm = 240;

// Site questions depend on settings shared by the whole process, so each test starts with one
// width (320), one height (240) and an empty back-drop window, and TearDown takes the settings
// back.
class CoreSites : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        const int widths[] = {kWidthImm};
        const int heights[] = {kHeightImm};
        gpu_ws_set_cull_imms(widths, 1, heights, 1);
        std::memset(g_site_tables.g_ws_backdrop_words, 0,
                    sizeof(g_site_tables.g_ws_backdrop_words));
    }
    void TearDown() override {
        gpu_ws_set_cull_imms(nullptr, 0, nullptr, 0);
        gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
        gpu_ws_set_margin_override(-1);
    }
    // Fills the window from index 0 and leaves later words as they were, so a shorter second
    // window keeps the tail of the first.
    static void window(std::initializer_list<uint32_t> words) {
        int i = 0;
        for (uint32_t w : words)
            g_site_tables.g_ws_backdrop_words[i++] = w;
    }
    CPUState cpu_{};
};

TEST_F(CoreSites, CullSiteAnswersAreCachedAndRevalidated) {
    put_word(0x20000, slti(1, 2, kWidthImm));
    put_word(0x20008, slti(1, 3, kHeightImm));
    // The pc counts as a cull site because both a width and a height compare lie near it; the
    // instruction at the pc itself is no compare.
    EXPECT_EQ(ws_cull_site(0x80020004), 1);
    // A change elsewhere in the window is not seen while the generation and the word hold.
    put_word(0x20008, kNop);
    EXPECT_EQ(ws_cull_site(0x80020004), 1);
    // A changed word at the pc recomputes.
    put_word(0x20004, 0x00000021);
    // The height compare was already gone, so the fresh scan now finds only the width compare and
    // answers 0.
    EXPECT_EQ(ws_cull_site(0x80020004), 0);
    // So does a new code generation.
    put_word(0x20008, slti(1, 3, kHeightImm));
    // Putting the compare back is not noticed either, because the word at the pc and the
    // generation still match the kept answer.
    EXPECT_EQ(ws_cull_site(0x80020004), 0);
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    EXPECT_EQ(ws_cull_site(0x80020004), 1);
    // Farther than 512 bytes away the compares are outside the window.
    EXPECT_EQ(ws_cull_site(0x80020400), 0);
}

TEST_F(CoreSites, CullSiteWindowEdges) {
    // Near the start of RAM the window starts at 0; near the end it stops at the end.
    put_word(0x0, slti(1, 2, kWidthImm));
    put_word(0x4, slti(1, 2, kHeightImm));
    // 512 bytes before physical 0x10 would lie below address 0, so the start must be clamped
    // rather than wrap around.
    EXPECT_EQ(ws_cull_site(0x80000010), 1);
    put_word(0x1FFFF8, slti(1, 2, kWidthImm));
    put_word(0x1FFFFC, slti(1, 2, kHeightImm));
    // The compares are the last two words of the 2 MiB of RAM, while pc + 512 would be 0x200100,
    // past its end.
    EXPECT_EQ(ws_cull_site(0x801FFF00), 1);
    // A mirror above the RAM size scans nothing, and a non-RAM pc is never a site.
    put_word(0x100000, slti(1, 2, kWidthImm));
    put_word(0x100004, slti(1, 2, kHeightImm));
    // This is the control for the next check: 0x80300008 mirrors the same RAM location, yet it is
    // not scanned and gives 0.
    EXPECT_EQ(ws_cull_site(0x80100008), 1);
    EXPECT_EQ(ws_cull_site(0x80300008), 0);
    EXPECT_EQ(ws_cull_site(0x1F800000), 0);
}

TEST_F(CoreSites, CullBltzSiteNeedsBothTheFunctionAndTheBranch) {
    put_word(0x30000, slti(1, 3, kHeightImm));
    put_word(0x30010, bltz(4, 3));
    put_word(0x30014, slti(1, 2, kWidthImm));
    EXPECT_EQ(ws_cull_bltz_site(0x80030010), 1);
    // This pc is just as close to both compares, so the instruction itself decides.
    EXPECT_EQ(ws_cull_bltz_site(0x8003000C), 0); // not the branch
    put_word(0x30000, kNop);
    // The word at the pc has not changed, so only a new generation makes sure that the answer is
    // worked out again.
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    EXPECT_EQ(ws_cull_bltz_site(0x80030010), 0); // no height compare: not a cull function
}

TEST_F(CoreSites, ClipEdgeLoadWidensOnlyListedSites) {
    const uint32_t sites[] = {0x80040000};
    gpu_ws_set_clip_edge_x_load_sites(sites, 1, 320);
    gpu_ws_set_margin_override(40);
    // The tests use the margin the function reports instead of assuming it equals the forced 40;
    // it must be positive, or widened and plain values would be the same.
    const int m = psx_ws_x_margin();
    ASSERT_GT(m, 0);
    // Only the two screen edges move: 0 becomes -m and 320 becomes 320 + m. A value between them
    // is returned unchanged, and so is an edge value loaded at a pc that is not listed.
    EXPECT_EQ(ws_clip_edge_load(0x80040000, 0), -m);
    EXPECT_EQ(ws_clip_edge_load(0x80040000, 320), 320 + m);
    EXPECT_EQ(ws_clip_edge_load(0x80040000, 100), 100);
    EXPECT_EQ(ws_clip_edge_load(0x80040004, 0), 0);
}

TEST_F(CoreSites, BackdropConstantAndCamera) {
    // The matchers look backwards from an index for the instruction that set a register. Here t0
    // is built as 0x66660000 | 0x6667, and t2 is loaded from 0x1F800000 + 0x176 and then has 5
    // added.
    window({lui(kT0, 0x6666), ori(kT0, kT0, 0x6667), lui(kT1, 0x1F80), lh(kT2, kT1, 0x0176),
            addiu(kT2, kT2, 5), special(0, kT0, kT2, 0x18)});
    uint32_t v = 0;
    ASSERT_EQ(psx_ws_bd_constant(5, 0, kT0, 4, &v), 1);
    EXPECT_EQ(v, 0x66666667u);
    // The search passes over the ADDIU to the load, and then resolves the load's base register to
    // check the address.
    EXPECT_EQ(psx_ws_bd_camera(5, 0, kT2, 8), 1);
    // Register 0 is known to be zero, so it needs neither an instruction nor any budget.
    EXPECT_EQ(psx_ws_bd_constant(5, 0, 0, 0, &v), 1);
    EXPECT_EQ(v, 0u);
    // Budget 1 leaves nothing for the ORI's source; the lower bound cuts the LUI off.
    EXPECT_EQ(psx_ws_bd_constant(5, 0, kT0, 1, &v), 0);
    EXPECT_EQ(psx_ws_bd_constant(5, 1, kT0, 4, &v), 0);
    // t0 is a constant and not the camera load, so it is refused; in the next check even the right
    // register fails, because the budget is 0.
    EXPECT_EQ(psx_ws_bd_camera(5, 0, kT0, 8), 0);
    EXPECT_EQ(psx_ws_bd_camera(5, 0, kT2, 0), 0);
}

TEST_F(CoreSites, BackdropCallsClobberAllButSavedRegisters) {
    window({lui(kT0, 0x1234), lui(kS0, 0x4321), kJal, kNop, kNop});
    uint32_t v = 0;
    // The walk back from index 4 crosses the JAL at index 2. A called function may change t0, so
    // its earlier LUI proves nothing, whereas the MIPS calling convention preserves s0 and its LUI
    // still counts.
    EXPECT_EQ(psx_ws_bd_constant(4, 0, kT0, 4, &v), 0);
    ASSERT_EQ(psx_ws_bd_constant(4, 0, kS0, 4, &v), 1);
    EXPECT_EQ(v, 0x43210000u);
}

TEST_F(CoreSites, BackdropJoinResumesAtTheSingleBranch) {
    // 1: beq reaches index 5; 3: j with its delay slot at 4, so index 5 is a join.
    window(
        {lui(kT0, 0x1111), beq(4, 0, 3), lui(kT0, 0x2222), kJ, kNop, special(kV0, kT0, 0, 0x21)});
    uint32_t v = 0;
    ASSERT_EQ(psx_ws_bd_constant(5, 0, kT0, 4, &v), 1);
    EXPECT_EQ(v, 0x22220000u);
    // A second branch to the join makes it ambiguous.
    window({beq(4, 0, 4), beq(4, 0, 3), lui(kT0, 0x2222), kJ, kNop});
    EXPECT_EQ(psx_ws_bd_constant(5, 0, kT0, 4, &v), 0);
    // The join costs one unit of budget.
    window({lui(kT0, 0x1111), beq(4, 0, 3), lui(kT0, 0x2222), kJ, kNop});
    // The join uses up the single unit, so none is left for the LUI that sets t0.
    EXPECT_EQ(psx_ws_bd_constant(5, 0, kT0, 1, &v), 0);
}

TEST_F(CoreSites, InterpreterAsksTheCullQuestionsAtAutoSites) {
    gpu_ws_set_margin_override(40);
    ASSERT_GT(psx_ws_x_margin(), 0);
    put_word(0x50000, slti(kV0, kT0, kWidthImm));
    // This compare is not executed. It is there because the pc is a cull site only with a height
    // compare nearby.
    put_word(0x50004, slti(kV0, kT1, kHeightImm));
    // 330 lies just outside the plain width of 320, so the ordinary SLTI gives 0, but it is inside
    // the widened range.
    cpu_.gpr[kT0] = 330;
    const int widened = psx_ws_cull_slti(330, kWidthImm);
    ASSERT_NE(widened, 0); // the test needs the widened answer to differ from the plain one
    struct Case {
        int auto_cull;
        uint32_t expected;
    } cases[] = {{0, 0}, {1, static_cast<uint32_t>(widened)}};
    for (const Case& c : cases) {
        // With the automatic hook off the interpreter must run the SLTI as written, even though
        // the pc still qualifies as a cull site.
        gpu_ws_set_auto_hooks(c.auto_cull, 0);
        uint32_t next = 0;
        ASSERT_EQ(exec_one_fetched(&cpu_, 0x80050000, fetch_word(0x50000), &next), 0);
        EXPECT_EQ(cpu_.gpr[kV0], c.expected) << "auto cull " << c.auto_cull;
    }
    gpu_ws_set_auto_hooks(0, 0);
}

TEST_F(CoreSites, InterpreterWidensClipEdgeLoads) {
    const uint32_t sites[] = {0x80060000};
    gpu_ws_set_clip_edge_x_load_sites(sites, 1, 320);
    gpu_ws_set_margin_override(40);
    const int m = psx_ws_x_margin();
    put_word(0x61000, 320);
    cpu_.gpr[kT1] = 0x80061000;
    // The same load runs at a listed pc and at the next one, so only the site list can cause the
    // difference in the result.
    for (uint32_t pc : {0x80060000u, 0x80060004u}) {
        put_word(pc & 0x1FFFFFFF, lh(kT2, kT1, 0));
        uint32_t next = 0;
        ASSERT_EQ(exec_one_fetched(&cpu_, pc, fetch_word(pc), &next), 0);
        // On this CPU a loaded value reaches its register one instruction late. The interpreter
        // holds it back, so it has to be flushed before the register can be read.
        dirty_ram_ld_delay_flush(&cpu_);
        EXPECT_EQ(cpu_.gpr[kT2], pc == 0x80060000u ? static_cast<uint32_t>(320 + m) : 320u);
    }
}

TEST_F(CoreSites, BackdropClassifierMarksBothOffsets) {
    const uint32_t kT3 = 11, kT4 = 12, kA0 = 4, kA1 = 5;
    // Multiplying by 0x66666667, keeping the high word and shifting right by 5 divides the camera
    // value by 80, since 0x66666667 / 2^32 is about 0.4 and 0.4 / 32 = 1/80. The last two
    // instructions add different offsets to that quotient.
    const uint32_t code[] = {
        lui(kT0, 0x6666),
        ori(kT0, kT0, 0x6667),
        lui(kT1, 0x1F80),
        lh(kT2, kT1, 0x0176),
        special(0, kT0, kT2, 0x18),             // mult t0, t2
        special(kT3, 0, 0, 0x10),               // mfhi t3
        special(kT4, 0, kT3, 0x03) | (5u << 6), // sra t4, t3, 5
        addiu(kA0, kT4, 100),
        addiu(kA1, kT4, 60),
    };
    for (uint32_t k = 0; k < 9; ++k)
        put_word(0x70000 + 4 * k, code[k]);
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    struct Case {
        uint32_t pc;
        int kind;
        int param;
    } cases[] = {{0x8007001C, 2, 40}, {0x80070020, 1, 40}, {0x80070010, 0, 0}};
    for (const Case& c : cases) {
        // Starting at -1 shows that the parameter is written in every case, also as 0 when the pc
        // is no site.
        int param = -1;
        EXPECT_EQ(ws_backdrop_site_kind(c.pc, &param), c.kind) << std::hex << c.pc;
        EXPECT_EQ(param, c.param) << std::hex << c.pc;
    }
    // Another multiplier is not the back-drop computation.
    put_word(0x70004, ori(kT0, kT0, 0x6666));
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    // The constant is now 0x66666666, one less than the divisor pattern needs. The null pointer
    // shows that a caller may leave out the parameter.
    EXPECT_EQ(ws_backdrop_site_kind(0x8007001C, nullptr), 0);
}

// Fixture for the diagnostics. The watched addresses 0x1A954 and 0x46264 lie between the two
// bounds set here, and the blocks at 0x150000 and 0x160000 lie above the second.
class CoreCodeDiag : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        g_code_tracking.g_text_image_lo = 0x10000;
        g_code_tracking.g_overlay_region_floor = 0x98000;
    }
    CPUState cpu_{};
};

TEST_F(CoreCodeDiag, SiteCountersCloseFramesIntoTheirHistory) {
    // A current frame of 0xFFFFFFFF means that nothing has been counted yet, so the first note
    // must not close a history record for it.
    DirtySiteCounter c = {{}, 0, 0, 0xFFFFFFFFu, 0};
    s_frame_count = 10;
    for (int k = 0; k < 3; ++k)
        dirty_site_counter_note(&c);
    s_frame_count = 11;
    dirty_site_counter_note(&c);
    s_frame_count = 12;
    dirty_site_counter_note(&c);
    // A frame goes into the history only when a note arrives in a later one. Frame 10 closes with
    // 3 calls and frame 11 with 1, while frame 12 is still open and kept in cur_frame and
    // cur_count.
    EXPECT_EQ(c.history_seq, 2u);
    EXPECT_EQ(c.history[0].frame, 10u);
    EXPECT_EQ(c.history[0].calls, 3u);
    EXPECT_EQ(c.history[1].frame, 11u);
    EXPECT_EQ(c.max_per_frame, 3u);
    EXPECT_EQ(c.cur_frame, 12u);
    EXPECT_EQ(c.cur_count, 1u);
}

TEST_F(CoreCodeDiag, DispatchOfTheWatchedAddressIsCounted) {
    put_word(0x46264, special(0, 31, 0, 0x08)); // jr ra
    put_word(0x46268, kNop);
    cpu_.gpr[31] = 0x80004000;
    s_frame_count = 500;
    // The count is compared with its value before the call, so earlier use does not matter. If the
    // counter is on another frame, it restarts at 500 and the earlier count is 0.
    const uint32_t before = g_dirty_ram.process.g_site_dd264.cur_frame == 500
                                ? g_dirty_ram.process.g_site_dd264.cur_count
                                : 0;
    dirty_ram_dispatch(&cpu_, 0x80046264, 0);
    EXPECT_EQ(g_dirty_ram.process.g_site_dd264.cur_frame, 500u);
    EXPECT_EQ(g_dirty_ram.process.g_site_dd264.cur_count, before + 1);
}

// An interpreted call into compiled code at the watched address is counted whether or not any
// compiled code may run; a call elsewhere is not.
TEST_F(CoreCodeDiag, InterpretedEntryOfTheWatchedAddressIsCounted) {
    s_frame_count = 600;
    for (const char* forced : {"0", "1"}) {
        SCOPED_TRACE(forced);
        core_test::ScopedEnv interp("PSX_FORCE_INTERP", forced);
        // In the second pass the frame is still 600, so this picks up the count of the first pass.
        const uint32_t before = g_dirty_ram.process.g_site_interp.cur_frame == 600
                                    ? g_dirty_ram.process.g_site_interp.cur_count
                                    : 0;
        // There is no compiled code to enter, so both calls return false. The first address is
        // watched for dispatches and not for interpreted entries, so this counter must stay as it
        // was.
        EXPECT_FALSE(interp_enter_compiled(&cpu_, 0x80046264));
        EXPECT_EQ(g_dirty_ram.process.g_site_interp.cur_frame == 600
                      ? g_dirty_ram.process.g_site_interp.cur_count
                      : 0,
                  before);
        EXPECT_FALSE(interp_enter_compiled(&cpu_, 0x8001A954));
        EXPECT_EQ(g_dirty_ram.process.g_site_interp.cur_frame, 600u);
        EXPECT_EQ(g_dirty_ram.process.g_site_interp.cur_count, before + 1);
    }
}

TEST_F(CoreCodeDiag, SiteJson) {
    // The counters outlive single tests, so all three are put back to their unused state before
    // the exact text is compared.
    g_dirty_ram.process.g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
    g_dirty_ram.process.g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
    g_dirty_ram.process.g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};
    s_frame_count = 7;
    dirty_site_counter_note(&g_dirty_ram.process.g_site_dd954);
    dirty_site_counter_note(&g_dirty_ram.process.g_site_dd954);
    s_frame_count = 8;
    dirty_site_counter_note(&g_dirty_ram.process.g_site_dd954);
    char buf[2048];
    // The result is the length without the terminator, which the comparison with strlen confirms.
    const int n = dirty_ram_re954_json(buf, sizeof(buf));
    const std::string json(buf, static_cast<size_t>(n));
    EXPECT_EQ(json.size(), std::strlen(buf));
    EXPECT_EQ(json.rfind("  \"reentry_interp_8001A954\": {\"max_per_frame\": 0, \"cur_frame\": "
                         "4294967295, \"cur_count\": 0, \"history\": []},\n",
                         0),
              0u);
    // Frame 7 was closed with 2 calls by the note in frame 8, which is still open with 1. The text
    // stops before the cycle value, as the test does not fix that number.
    const std::string expected_954 =
        "  \"dispatch_8001A954\": {\"max_per_frame\": 2, \"cur_frame\": "
        "8, \"cur_count\": 1, \"history\": [{\"f\": 7, \"n\": 2, "
        "\"cyc\": ";
    EXPECT_NE(json.find(expected_954), std::string::npos) << json;
    EXPECT_NE(json.find("  \"dispatch_80046264\": "), std::string::npos);
    EXPECT_EQ(json.back(), '\n');

    // A small buffer stops adding history records and never overflows.
    char small[150];
    // Filling the buffer with 'x' makes sure that the terminator found at small[m] was written by
    // this call.
    std::memset(small, 'x', sizeof(small));
    const int m = dirty_ram_re954_json(small, sizeof(small));
    EXPECT_LT(m, static_cast<int>(sizeof(small)));
    EXPECT_EQ(small[m], '\0');
    EXPECT_EQ(std::string(small).find("{\"f\""), std::string::npos);
}

TEST_F(CoreCodeDiag, LogMarkerWritesOneRecordUnlessFrozen) {
    g_dirty_ram.process.g_insn_log_frozen = 0;
    s_frame_count = 33;
    // Read before the call, because the record carries the sequence number from before the
    // increment.
    const uint64_t seq = g_dirty_ram.process.g_dirty_ram_insn_log_seq;
    dirty_ram_log_marker(-5, 0x1234, 60);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.seq, seq);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.a, -5);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.value, 0x1234);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.frame, 33u);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.b, 4);
    g_dirty_ram.process.g_insn_log_frozen = 1;
    dirty_ram_log_marker(1, 2, 56);
    // The second marker changes neither the record nor the counter: the sequence is only one
    // higher after two calls.
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log.a, -5);
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_insn_log_seq, seq + 1);
    // The flag is shared process state; left set, it would silence the instruction log in later
    // tests.
    g_dirty_ram.process.g_insn_log_frozen = 0;
}

TEST_F(CoreCodeDiag, EntryChecksumSampleSkipsContinuations) {
    put_word(0x150000, special(0, 31, 0, 0x08)); // jr ra
    put_word(0x150004, kNop);
    cpu_.gpr[31] = 0x80004000;
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80150000, 0), 1);
    // The table is asked with the physical address, although the dispatch used 0x80150000. The
    // pointer is used again after the second dispatch, so it must stay on the same live entry.
    const DirtyRamPcEntry* e = dirty_ram_pc_entry(0x150000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->crc_samples, 1u);
    EXPECT_EQ(e->crc_found, 0); // no resident overlay covers it
    EXPECT_EQ(e->ra, 0x80004000u);
    // An entry at the address the last run handed back to is a continuation: no sample.
    g_dirty_ram.g_dirty_interp_chain_target = 0x80150000;
    cpu_.gpr[31] = 0x80004000;
    ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80150000, 0), 1);
    EXPECT_EQ(e->entries, 2u);
    EXPECT_EQ(e->crc_samples, 1u);
}

TEST_F(CoreCodeDiag, BlockLogKeepsTheLatestEntryAndCountsEveryOne) {
    const uint64_t seq = g_dirty_ram.process.g_dirty_ram_block_log_seq;
    CPUState regs{};
    // The values line up with the register numbers in slots: a0 to a3 are 4 to 7, t0 to t2 are 8
    // to 10, sp is 29 and ra is 31.
    const uint32_t values[] = {0xA0, 0xA1, 0xA2, 0xA3, 0x70, 0x71, 0x72, 0x801FFF00, 0x80004000};
    const int slots[] = {4, 5, 6, 7, 8, 9, 10, 29, 31};
    for (size_t i = 0; i < std::size(slots); ++i)
        regs.gpr[slots[i]] = values[i];
    s_frame_count = 0x1'0000'0021; // the record keeps the low 32 bits
    dirty_ram_block_log_note(&regs, 0x80150000);
    // Only a0 changes between the two notes, so 0xB0 in the result proves that the second one is
    // returned.
    regs.gpr[4] = 0xB0;
    dirty_ram_block_log_note(&regs, 0x80150040);
    DirtyBlockLogRecord r{};
    // The return value counts all records so far, while r.seq numbers them from zero, so the
    // newest is one lower than the count.
    ASSERT_EQ(dirty_block_log_latest(&r), seq + 2);
    EXPECT_EQ(r.seq, seq + 1);
    EXPECT_EQ(r.target, 0x80150040u);
    const uint32_t got[] = {r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2, r.sp, r.ra};
    const uint32_t want[] = {0xB0, 0xA1, 0xA2, 0xA3, 0x70, 0x71, 0x72, 0x801FFF00, 0x80004000};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(r.frame, 0x21u);
}

TEST_F(CoreCodeDiag, EveryInterpretedBlockIsLoggedAndTracked) {
    put_word(0x150000, special(0, 31, 0, 0x08)); // jr ra
    put_word(0x150004, kNop);
    const uint64_t seq = g_dirty_ram.process.g_dirty_ram_block_log_seq;
    const uint64_t blocks = g_dirty_ram.process.g_dirty_ram_blocks_run;
    // Cleared so that the address found after the loop must have been set by these runs.
    g_dirty_ram.g_psx_last_block = 0;
    s_frame_count = 90;
    constexpr int kBlocks = 1000;
    for (int i = 0; i < kBlocks; ++i) {
        cpu_.gpr[31] = 0x80004000;
        // a0 carries the loop number, so the last record can be recognised: it must hold 999.
        cpu_.gpr[4] = static_cast<uint32_t>(i);
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, 0x80150000, 0), 1);
    }
    EXPECT_EQ(g_dirty_ram.process.g_dirty_ram_blocks_run, blocks + kBlocks);
    DirtyBlockLogRecord r{};
    ASSERT_EQ(dirty_block_log_latest(&r), seq + kBlocks);
    EXPECT_EQ(r.seq, seq + kBlocks - 1);
    EXPECT_EQ(r.target, 0x80150000u);
    EXPECT_EQ(r.ra, 0x80004000u);
    EXPECT_EQ(r.a0, static_cast<uint32_t>(kBlocks - 1));
    EXPECT_EQ(r.frame, 90u);
    EXPECT_EQ(g_dirty_ram.g_psx_last_block, 0x80150000u);

    // A block whose first instruction the interpreter cannot run was not run: no record.
    put_word(0x150100, 0x10000002); // b +2
    put_word(0x150104, kJ);         // with a jump in its delay slot
    cpu_.gpr[31] = 0x80004000;
    EXPECT_EQ(dirty_ram_dispatch(&cpu_, 0x80150100, 0), 0);
    // The last-block address is set even for a block that then cannot run, so it may name a block
    // that has no log record.
    EXPECT_EQ(g_dirty_ram.g_psx_last_block, 0x80150100u);
    ASSERT_EQ(dirty_block_log_latest(&r), seq + kBlocks);
    EXPECT_EQ(r.seq, seq + kBlocks - 1);
    EXPECT_EQ(r.target, 0x80150000u);
}

// Reports with 1 that it handled the call. It leaves pc alone, yet the cases expect pc to equal
// ra, so the return to the caller is made by the code that invokes it.
int replaced_v0(CPUState* cpu, uint32_t) {
    cpu->gpr[kV0] = 0x5555;
    return 1;
}

TEST_F(CoreCodeDiag, FunctionReplacementsAnswerEntriesAndTakenBranches) {
    // The replacements are the mod runtime's; the dispatcher asks them through its table.
    mod_runtime_register();
    // v0 = 1, a taken branch to 0x160100, v0 += 100 there; the run ends at 0x160104.
    constexpr uint32_t kEntry = 0x80160000, kTarget = 0x80160100, kEnd = 0x80160104;
    constexpr uint32_t kCaller = 0x80004000;
    put_word(0x160000, addiu(kV0, 0, 1));
    // The offset is (0x100 - 8) / 4 = 62 words, counted from the delay slot at 0x160008: 0x160008
    // + 0xF8 = 0x160100.
    put_word(0x160004, beq(0, 0, (0x100 - 8) / 4));
    put_word(0x160008, kNop);
    put_word(0x160100, addiu(kV0, kV0, 100));
    put_word(0x160104, kNop);
    struct Case {
        const char* name;
        std::vector<uint32_t> replaced; // replacements in place for the run
        std::vector<uint32_t> removed;  // of those, removed again before it
        uint32_t want_v0;
        uint32_t want_pc;
    };
    // Unreplaced, v0 becomes 1 + 100 = 101 and the run stops at kEnd. With the target replaced, v0
    // is 1 at the branch and then 0x5555, and the +100 is never run.
    const Case cases[] = {
        {"no replacement: the code runs", {}, {}, 101, kEnd},
        {"the entry replaced", {kEntry}, {}, 0x5555, kCaller},
        {"the branch target replaced", {kTarget}, {}, 0x5555, kCaller},
        {"another address replaced", {0x80170000}, {}, 101, kEnd},
        {"every replacement removed again", {kEntry, kTarget}, {kEntry, kTarget}, 101, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacements stay in force until they are removed, so each case starts by dropping those
        // of the one before.
        psx_mod_clear_function_replacements();
        for (uint32_t a : c.replaced)
            ASSERT_EQ(psx_mod_set_function_replacement(a, replaced_v0), 1);
        // A null function removes the replacement at that address, and this also reports success
        // with 1.
        for (uint32_t a : c.removed)
            ASSERT_EQ(psx_mod_set_function_replacement(a, nullptr), 1);
        cpu_.gpr[kV0] = 0;
        cpu_.gpr[31] = kCaller;
        ASSERT_EQ(dirty_ram_dispatch(&cpu_, kEntry, kEnd), 1);
        EXPECT_EQ(cpu_.gpr[kV0], c.want_v0);
        EXPECT_EQ(cpu_.pc, c.want_pc);
    }
    psx_mod_clear_function_replacements();
}

TEST_F(CoreCodeDiag, RecursionGuardTripsOnlyAboveTheLimit) {
    put_word(0x150000, special(0, 31, 0, 0x08)); // jr ra
    put_word(0x150004, kNop);
    struct Case {
        const char* limit; // PSX_RECURSION_LIMIT (null: unset, 256)
        int32_t depth;
        bool trips;
    };
    // The limit itself is still allowed: 256 passes and 257 trips. A setting of 5 is raised to 32,
    // so depth 32 passes and 33 trips.
    const Case cases[] = {
        {nullptr, 32, false}, {nullptr, 256, false}, {nullptr, 257, true},
        {"40", 40, false},    {"40", 41, true},      {"5", 32, false}, // below the floor of 32
        {"5", 33, true},
    };
    const int32_t depth_before = g_dispatch.g_psx_dispatch_depth;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.limit ? c.limit : "unset") + " at " + std::to_string(c.depth));
        // The setting takes effect in mid-process: depth 41 trips under 40 although earlier cases
        // already ran with the default, so the limit must not be read just once and kept.
        fenwarp_test::ScopedEnv limit("PSX_RECURSION_LIMIT", c.limit);
        auto run = [&] {
            g_dispatch.g_psx_dispatch_depth = c.depth;
            cpu_.gpr[31] = 0x80004000;
            const int ran = dirty_ram_dispatch(&cpu_, 0x80150000, 0);
            // Put back at once, so that the raised depth does not reach the following cases or
            // tests.
            g_dispatch.g_psx_dispatch_depth = depth_before;
            return ran;
        };
        // A tripped guard ends the process with code 1. EXPECT_EXIT runs it in a child process, so
        // the test program goes on and its own dispatch depth is not touched.
        if (c.trips)
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
        else
            EXPECT_EQ(run(), 1);
    }
}

} // namespace
