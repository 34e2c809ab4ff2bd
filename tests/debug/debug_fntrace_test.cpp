// The dispatch hook: the dispatch tail, stack moves, the armed function-entry ring, the
// game-started mark, and the unknown-dispatch ring with its distinct-target table.
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_unknown_dispatch.h"

#include "core/core_test_support.h"
#include "debug_test_serve.h"
#include "platform/platform_env.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_scheduler.h"
#include "psx_cycles.h"
#include "util/util_fnv.h"
#include "util/util_heap_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FnTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        unsetenv("PSX_FNTRACE_ALL");
        platform_env_forget_cached();
        fntrace_arm_clear();
        fntrace_clear();
        g_dirty_ram.process.g_insn_log_frozen = 0;
        cpu_.gpr[29] = 0x801FFF00;
    }
    void TearDown() override { g_dirty_ram.process.g_insn_log_frozen = 0; }
    void dispatch(uint32_t target) { fntrace_record(&cpu_, target); }
    CPUState cpu_{};
};

TEST_F(FnTrace, NothingArmedLeavesTheRingEmptyWhileTheTailFills) {
    const uint64_t tail = g_fntrace.stats.g_disp_tail_seq;
    cpu_.gpr[31] = 0x80010040;
    dispatch(0x80010000);
    dispatch(0x80010100);
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 0u);
    EXPECT_EQ(g_fntrace.stats.g_disp_tail_seq, tail + 2);
    const DispatchTailEntry& last =
        g_fntrace.stats.g_disp_tail[(tail + 1) % FNTRACE_DISP_TAIL_SIZE];
    EXPECT_EQ(last.target, 0x80010100u);
    EXPECT_EQ(last.ra, 0x80010040u);
    EXPECT_EQ(last.sp, 0x801FFF00u);
}

// Repeating the newest passes leaves the tail as making those passes one by one does: the same
// entries in the same slots, each repetition later by the step, also when the repetitions wrap
// the ring many times over.
TEST_F(FnTrace, TailRepeatLeavesWhatTheRepeatedPassesWould) {
    constexpr uint32_t kTargets[] = {0x80010300, 0x8001009C, 0xB0};
    constexpr uint32_t kPeriod = 3;
    constexpr uint64_t kStep = 47;
    struct Tail {
        std::vector<DispatchTailEntry> entries;
        uint64_t seq;
    };
    // The newest ring's worth of entries, oldest first.
    const auto tail_now = [] {
        Tail t{{}, g_fntrace.stats.g_disp_tail_seq};
        for (uint64_t seq = t.seq - FNTRACE_DISP_TAIL_SIZE; seq < t.seq; ++seq)
            t.entries.push_back(fntrace_tail_entry(seq));
        return t;
    };
    const auto pass = [&](uint64_t cycle) {
        for (uint32_t i = 0; i < kPeriod; ++i) {
            psx_cycle_count = cycle + i;
            cpu_.gpr[31] = 0x80010300 + 8 * i;
            dispatch(kTargets[i]);
        }
    };
    while (g_fntrace.stats.g_disp_tail_seq < FNTRACE_DISP_TAIL_SIZE) // a full ring to compare
        dispatch(0x80010000);
    for (uint64_t times : {1u, 7u, 100u}) {
        pass(1000);
        const Tail start = tail_now();
        for (uint64_t n = 1; n <= times; ++n)
            pass(1000 + n * kStep);
        const Tail made = tail_now();
        for (uint32_t i = 0; i < FNTRACE_DISP_TAIL_SIZE; ++i)
            g_fntrace.stats
                .g_disp_tail[(start.seq - FNTRACE_DISP_TAIL_SIZE + i) % FNTRACE_DISP_TAIL_SIZE] =
                start.entries[i];
        g_fntrace.stats.g_disp_tail_seq = start.seq;
        fntrace_tail_repeat(kPeriod, times, kStep);
        const Tail repeated = tail_now();
        ASSERT_EQ(repeated.seq, made.seq) << times;
        for (uint32_t i = 0; i < FNTRACE_DISP_TAIL_SIZE; ++i) {
            const DispatchTailEntry& a = repeated.entries[i];
            const DispatchTailEntry& b = made.entries[i];
            EXPECT_TRUE(a.cycle == b.cycle && a.target == b.target && a.ra == b.ra && a.sp == b.sp)
                << "repetitions " << times << " entry " << i;
        }
    }
}

// Runs the script in a fresh process (where the tail starts at sequence 0) and prints the size
// and hash of all its dumps.
void dump_scripted_tail() {
    CPUState cpu{};
    core_test::boot(&cpu);
    uint64_t cycle = 5000;
    const auto pass = [&](uint32_t dispatches, uint32_t base) {
        for (uint32_t i = 0; i < dispatches; ++i) {
            psx_cycle_count = cycle++;
            cpu.gpr[31] = base + 8 * i + 4;
            cpu.gpr[29] = 0x801FFF00 - 16 * (i % 3);
            fntrace_record(&cpu, base + 0x40 * i);
        }
    };
    const struct {
        uint32_t dispatches, base, period;
        uint64_t times, step;
    } script[] = {
        {3, 0x80010000, 3, 1, 47},    {0, 0, 3, 100, 47},        {2, 0x80020000, 2, 5, 11},
        {5, 0x80030000, 5, 3, 29},    {0, 0, 5, 2, 31},          {1, 0x80040000, 4, 1000000, 13},
        {16, 0x80050000, 16, 4, 200}, {7, 0x80060000, 0, 0, 0},  {4, 0x80070000, 4, 7, 90},
        {130, 0x80080000, 64, 2, 1},  {3, 0x80090000, 1, 40, 3}, {50, 0x800A0000, 0, 0, 0},
    };
    std::string dumps;
    for (const auto& s : script) {
        pass(s.dispatches, s.base);
        if (s.times != 0) fntrace_tail_repeat(s.period, s.times, s.step);
        for (int count : {128, 7})
            dumps += debug_test_serve(
                "{\"cmd\":\"disp_ring\",\"id\":1,\"count\":" + std::to_string(count) + "}");
    }
    std::fprintf(stderr, "dump bytes %zu hash %08X\n", dumps.size(),
                 fnv1a32_bytes(kFnv1a32Basis, dumps.data(), dumps.size()));
    std::exit(0);
}

// The dump of the dispatch tail through a scripted mix of real passes and repeated ones (short
// and long repeats, repeats of repeats, repeats partly overwritten by later passes), compared
// with the text the tail gave when every repetition was written out in full.
TEST(FnTraceTailDumpDeathTest, ScriptedRepeatsDumpAsWrittenOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(dump_scripted_tail(), ::testing::ExitedWithCode(0),
                "dump bytes 130023 hash 944D752B");
}

// In a fresh process the function-entry ring does not exist: its dump reads as empty and takes
// nothing, and the first armed entry takes the ring.
void ring_taken_at_first_record() {
    unsetenv("PSX_FNTRACE_ALL");
    CPUState cpu{};
    core_test::boot(&cpu);
    fntrace_record(&cpu, 0x80010000); // nothing armed
    const std::string empty = debug_test_serve("{\"cmd\":\"fntrace_dump\",\"id\":1}");
    const bool untaken = g_fntrace.process.g_fntrace_ring == nullptr &&
                         heap_table_bytes(HeapTableKind::debug) == 0 &&
                         empty.find("\"total\":0,") != std::string::npos &&
                         empty.find("\"entries\":[]") != std::string::npos;
    fntrace_arm(0x80010000);
    fntrace_record(&cpu, 0x80010000);
    const bool taken = g_fntrace.process.g_fntrace_ring != nullptr &&
                       g_fntrace.stats.g_fntrace_seq == 1 &&
                       g_fntrace.process.g_fntrace_ring[0].target == 0x80010000u &&
                       heap_table_bytes(HeapTableKind::debug) ==
                           uint64_t{FNTRACE_RING_SIZE} * sizeof(FnTraceEntry);
    std::fprintf(stderr, "untaken %d taken %d\n%s", untaken, taken, empty.c_str());
    std::exit(0);
}

TEST(FnTraceRingDeathTest, TakenAtTheFirstRecordAndEmptyBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ring_taken_at_first_record(), ::testing::ExitedWithCode(0), "untaken 1 taken 1");
}

TEST_F(FnTrace, ArmedTargetsCompareAsDispatched) {
    fntrace_arm(0x80010000);
    cpu_.gpr[4] = 0xA0;
    cpu_.gpr[19] = 0x53;
    dispatch(0x00010000); // the physical form of the same code does not match
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 0u);
    dispatch(0x80010000);
    ASSERT_EQ(g_fntrace.stats.g_fntrace_seq, 1u);
    const FnTraceEntry& e = g_fntrace.process.g_fntrace_ring[0];
    EXPECT_EQ(e.target, 0x80010000u);
    EXPECT_EQ(e.a0, 0xA0u);
    EXPECT_EQ(e.s3, 0x53u);
    EXPECT_EQ(e.sp, 0x801FFF00u);
}

TEST_F(FnTrace, ArmListHoldsThirtyTwoDistinctTargets) {
    fntrace_arm(0x80010000);
    fntrace_arm(0x80010000);
    EXPECT_EQ(fntrace_arm_count(), 1u);
    for (uint32_t i = 1; i < 40; ++i)
        fntrace_arm(0x80010000 + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 4 * 31);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FnTrace, ArmListFromTheEnvironment) {
    const struct {
        const char* value;
        uint32_t count;
        bool all;
    } cases[] = {
        {"all", 0, true},
        {"ALL", 0, true},
        {"-1", 0, true},
        {"0x80010000, 0x80010004;0x80010008", 3, false},
        {"0x80010000 0 0x80020000", 1, false}, // 0 clears, then one more is armed
        {"allx junk 0x80010000", 1, false},    // tokens that are neither are skipped
    };
    for (const auto& c : cases) {
        fntrace_arm_clear();
        fntrace_clear();
        fntrace_arm_from_text(c.value);
        EXPECT_EQ(fntrace_arm_count(), c.count) << c.value;
        dispatch(0x80033330);
        EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, c.all ? 1u : 0u) << c.value;
    }
    fntrace_arm_clear();
    fntrace_arm(0x80010000);
    fntrace_arm_from_text(nullptr); // unset: nothing changes
    EXPECT_EQ(fntrace_arm_count(), 1u);
}

// The hook tests one armed flag before it looks at the list: each way of arming and clearing moves
// that flag, one step after another.
TEST_F(FnTrace, EveryArmingChangeReachesTheNextDispatch) {
    constexpr uint32_t kTarget = 0x80010000;
    const struct {
        const char* what;
        void (*change)();
        bool recorded;
    } steps[] = {
        {"nothing armed", [] {}, false},
        {"the target armed", [] { fntrace_arm(kTarget); }, true},
        {"cleared by a zero", [] { fntrace_arm(0); }, false},
        {"record everything", [] { fntrace_arm(-1); }, true},
        {"cleared", [] { fntrace_arm_clear(); }, false},
        {"armed and cleared by one list", [] { fntrace_arm_from_text("0x80010000 0"); }, false},
        {"everything from a list", [] { fntrace_arm_from_text("all"); }, true},
        {"cleared again", [] { fntrace_arm_clear(); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const uint64_t seq = g_fntrace.stats.g_fntrace_seq;
        dispatch(kTarget);
        EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, seq + (step.recorded ? 1 : 0));
    }
}

TEST_F(FnTrace, RecordEverythingSwitch) {
    setenv("PSX_FNTRACE_ALL", "1", 1);
    platform_env_forget_cached();
    dispatch(0x80010000);
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 1u);
    setenv("PSX_FNTRACE_ALL", "0", 1);
    platform_env_forget_cached();
    dispatch(0x80010000);
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 1u);
}

// A dispatch to address 0 freezes the instruction log; it is still recorded itself, the next
// armed entry is not.
TEST_F(FnTrace, JumpToZeroFreezesTheLog) {
    fntrace_arm(-1);
    dispatch(0x00000000);
    EXPECT_EQ(g_dirty_ram.process.g_insn_log_frozen, 1);
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 1u);
    dispatch(0x80010000);
    EXPECT_EQ(g_fntrace.stats.g_fntrace_seq, 1u);
}

TEST_F(FnTrace, StackMovesBetweenAreas) {
    cpu_.gpr[29] = 0x80100000;
    dispatch(0x80010000); // whatever came before, the stack is now in this area
    const uint64_t seq = g_fntrace.stats.g_spdom_seq;
    cpu_.gpr[29] = 0x8010FFF0; // same 64 KiB area
    dispatch(0x80010000);
    EXPECT_EQ(g_fntrace.stats.g_spdom_seq, seq);
    cpu_.gpr[29] = 0x801FFE00;
    cpu_.gpr[31] = 0x80010088;
    dispatch(0x80010100);
    ASSERT_EQ(g_fntrace.stats.g_spdom_seq, seq + 1);
    const SpDomEntry& e = g_fntrace.stats.g_spdom_ring[seq % FNTRACE_SPDOM_SIZE];
    EXPECT_EQ(e.prev_sp, 0x80100000u) << "the stack seen when it entered the area";
    EXPECT_EQ(e.new_sp, 0x801FFE00u);
    EXPECT_EQ(e.target, 0x80010100u);
    EXPECT_EQ(e.ra, 0x80010088u);
}

// A flattened bail seen by the hook goes to the bail ledger once.
TEST_F(FnTrace, FlattenedBailsReachTheLedger) {
    dispatch(0x80010000);
    uint32_t unique_before = 0;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique_before);
    ++g_dispatch.process.g_psx_bail_flattened;
    // A wild target not seen before in this process, so the ledger gains a key.
    const uint32_t wild =
        0x80070000u + 4u * static_cast<uint32_t>(g_fntrace.stats.g_disp_tail_seq % 0x4000);
    dispatch(wild);
    dispatch(wild);
    uint32_t unique = 0;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &unique);
    EXPECT_EQ(unique, unique_before + 1);
}

TEST(FnTraceFreshDeathTest, FirstStackSeenWritesNoMove) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CPUState cpu{};
            core_test::boot(&cpu);
            cpu.gpr[29] = 0x801FFF00;
            fntrace_record(&cpu, 0x80010000);
            std::exit(g_fntrace.stats.g_spdom_seq == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FnTrace, GameStartsOnItsEntryWithoutATextImage) {
    psx_host_write_byte(0x8000000C, 0x5A); // low boot scratch, cleared when the game starts
    fntrace_set_game_range(0x80010000, 0xDEAD);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    dispatch(0x80020000);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    EXPECT_EQ(psx_read_byte(0x8000000C), 0x5Au);
    dispatch(0xA0010000); // any segment of the entry
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(psx_read_byte(0x8000000C), 0u);
    fntrace_set_game_range(0x80010000, 0); // a new range clears the mark
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_restore_game_started(1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    fntrace_set_game_range(0, 0); // no entry: never marked
    fntrace_maybe_mark_game_started(&cpu_, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(FnTrace, MarkingUnconditionallyHasTheStartsEffectsOnce) {
    fntrace_set_game_range(0x80010000, 0);
    psx_host_write_byte(0x8000000C, 0x5A);
    fntrace_mark_game_started(&cpu_); // no dispatch to the entry needed
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(psx_read_byte(0x8000000C), 0u);
    psx_host_write_byte(0x8000000C, 0x5A);
    fntrace_mark_game_started(&cpu_); // already marked: nothing happens again
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(psx_read_byte(0x8000000C), 0x5Au);
    fntrace_set_game_range(0, 0); // without an entry too
    fntrace_mark_game_started(&cpu_);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    fntrace_set_game_range(0, 0);
}

TEST(UnknownDispatch, RingAndDistinctTargets) {
    const uint64_t seq = crash_trace_unknown_seq_get();
    const uint32_t unique = crash_trace_unknown_unique_count();
    const uint32_t phys = 0x00123450 + static_cast<uint32_t>(seq % 1000) * 0x100;
    psx_unknown_dispatch_record(0x80000000 | phys, phys, 0x8001, 0xA0, 0xA1);
    psx_unknown_dispatch_record(0x80000000 | phys, phys, 0x8002, 0xB0, 0xB1);
    EXPECT_EQ(crash_trace_unknown_seq_get(), seq + 2);
    EXPECT_EQ(crash_trace_unknown_unique_count(), unique + 1);
    EXPECT_EQ(crash_trace_unknown_target_count(phys), 2u);
    UnknownDispatchEntry e{};
    crash_trace_unknown_get(&e, seq + 1);
    EXPECT_EQ(e.seq, seq + 1);
    EXPECT_EQ(e.addr, 0x80000000u | phys);
    EXPECT_EQ(e.ra, 0x8002u);
    EXPECT_EQ(e.a1, 0xB1u);
    EXPECT_EQ(crash_trace_dispatch_seq_get(), 0u);
}

} // namespace
