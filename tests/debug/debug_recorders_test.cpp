// The recorders the debug server reads: the parity trace (trigger, thread filter, write notes),
// the device trace's ring, the environment parsers of the probes and range tables, the BIOS-call
// and unknown-dispatch tables, and the frame records with the capture mark.
#include "debug/debug_frame_records.h"
#include "debug/debug_probes.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx/trace/debug_unknown_dispatch.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_mmio.h"
#include "psx_cycles.h"
#include "support/diag_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets (or, for null, unsets) one variable for the object's life.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Guest words of a fake memory: the current thread through the BIOS's pointer at 0x108.
struct FakeMemory {
    std::map<uint32_t, uint32_t> words;
};

uint32_t fake_read(void* user, uint32_t address) {
    const auto& words = static_cast<FakeMemory*>(user)->words;
    const auto it = words.find(address);
    return it == words.end() ? 0 : it->second;
}

constexpr uint32_t kPcb = 0x8000E000;

FakeMemory memory_with_thread(uint32_t tcb) {
    FakeMemory m;
    m.words[0x108] = kPcb;
    m.words[kPcb] = tcb;
    return m;
}

class ParityTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        parity_trace_reset();
        parity_trace_arm(1);
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_config(0, 0, 0, 0, nullptr, 0);
        parity_trace_reset();
    }
    std::vector<ParityRecord> records() {
        std::vector<ParityRecord> out(PARITY_RING_SIZE);
        out.resize(parity_trace_get(out.data(), PARITY_RING_SIZE));
        return out;
    }
};

TEST_F(ParityTrace, TriggerFreezesAfterItsOwnRecordAndStopsWriteNotes) {
    const uint32_t watch[] = {0x800CD3F8};
    parity_trace_config(0, 0x80011000, 136, 0, watch, 1);
    FakeMemory m = memory_with_thread(0xA000E35C);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80010000, fake_read, &m);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80011000, fake_read, &m);
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80012000, fake_read, &m);
    parity_trace_note_write(0x000CD3F8, 4, 0x1234);
    ASSERT_EQ(parity_trace_total(), 2u);
    EXPECT_TRUE(parity_trace_is_frozen());
    const auto r = records();
    EXPECT_STREQ(parity_kind_str(r[1].kind), "trigger");
    EXPECT_EQ(r[1].cur_tcb, 0xA000E35Cu);
    parity_trace_reset();
    parity_trace_record(PARITY_DISPATCH, 1, 2, 3, 0x80010000, fake_read, &m);
    EXPECT_EQ(records().at(0).wwpc[0], 0u) << "the note while frozen was dropped";
}

TEST_F(ParityTrace, UnarmedTraceKeepsNeitherDispatchesNorWriters) {
    const uint32_t watch[] = {0x80010000};
    parity_trace_config(0, 0, 136, 0, watch, 1);
    parity_trace_arm(0);
    static CPUState cpu{};
    cpu.read32 = [](uint32_t) -> uint32_t { return 0; };
    parity_trace_note_dispatch(&cpu, 0x80010000);
    parity_trace_note_write(0x00010000, 4, 0x4444);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_arm(1);
    parity_trace_note_dispatch(&cpu, 0x80010000);
    ASSERT_EQ(parity_trace_total(), 1u);
    EXPECT_EQ(records().at(0).wwpc[0], 0u) << "the store while unarmed left no writer";
    parity_trace_note_write(0x00010000, 4, 0x4444);
    parity_trace_note_dispatch(&cpu, 0x80010000);
    EXPECT_EQ(records().at(1).wwpc[0], 0x4444u);
}

TEST_F(ParityTrace, ZeroTriggerNeverFreezes) {
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    FakeMemory m = memory_with_thread(1);
    parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, fake_read, &m);
    EXPECT_FALSE(parity_trace_is_frozen());
    EXPECT_EQ(parity_trace_total(), 1u);
}

TEST_F(ParityTrace, WriteNotesCoverEveryByteOfAWatchedWordOnly) {
    const uint32_t watch[] = {0x80010000};
    struct Case {
        uint32_t address;
        uint32_t size;
        bool noted;
    };
    const Case cases[] = {
        {0x00010003, 1, true},  // the last byte
        {0x00010004, 1, false}, // just past it
        {0x0000FFFF, 1, false}, // just before it
        {0x0000FFFE, 4, true},  // a word reaching into it
        {0xA0010002, 2, true},  // the uncached form
        {0x00010000, 0, true},  // a size of 0 counts as one byte
    };
    FakeMemory m = memory_with_thread(7);
    for (const Case& c : cases) {
        parity_trace_config(0, 0, 136, 0, watch, 1);
        parity_trace_reset();
        parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, fake_read, &m); // current thread 7
        parity_trace_note_write(c.address, c.size, 0x4444);
        parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, fake_read, &m);
        const auto r = records();
        EXPECT_EQ(r.at(1).wwpc[0], c.noted ? 0x4444u : 0u) << std::hex << c.address;
        EXPECT_EQ(r.at(1).wwt[0], c.noted ? 7u : 0u) << std::hex << c.address;
    }
}

TEST_F(ParityTrace, ThreadFilterDropsOtherThreadsButFollowsTheCurrentThread) {
    const uint32_t watch[] = {0x80010000};
    parity_trace_config(0xA000E35C, 0, 136, 0, watch, 1);
    FakeMemory other = memory_with_thread(0xA000E3A4);
    other.words[0xA000E35C + 136] = 0x11;
    parity_trace_record(PARITY_DISPATCH, 0, 0, 0, 0, fake_read, &other);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_note_write(0x00010000, 4, 0x99);
    FakeMemory mine = memory_with_thread(0xA000E35C);
    mine.words[0xA000E35C + 136] = 0x55;
    mine.words[0x80010000] = 0x66;
    parity_trace_record(PARITY_YIELD, 0, 0, 0, 0x80020000, fake_read, &mine);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].epc, 0x55u);
    EXPECT_EQ(r[0].w[0], 0x66u);
    EXPECT_EQ(r[0].wwt[0], 0xA000E3A4u) << "the writer ran while the other thread was current";
    EXPECT_STREQ(parity_kind_str(r[0].kind), "yield");
}

TEST(DeviceTrace, RingDropsTheFirstEventAfterOneMoreThanItHolds) {
    device_trace_reset();
    device_trace_arm(1);
    for (uint32_t i = 0; i <= DEVICE_TRACE_RING_SIZE; ++i)
        device_trace_note(static_cast<int>(i % 11), i);
    std::vector<DeviceEvent> events(DEVICE_TRACE_RING_SIZE);
    ASSERT_EQ(device_trace_get(events.data(), DEVICE_TRACE_RING_SIZE), DEVICE_TRACE_RING_SIZE);
    EXPECT_EQ(events.front().seq, 1u);
    EXPECT_EQ(events.front().detail, 1u);
    EXPECT_EQ(events.back().seq, DEVICE_TRACE_RING_SIZE);
    EXPECT_STREQ(device_source_str(10), "pio");
    EXPECT_STREQ(device_source_str(11), "?");
    device_trace_arm(0);
    device_trace_note(0, 0);
    EXPECT_EQ(device_trace_total(), DEVICE_TRACE_RING_SIZE + 1);
    device_trace_reset();
}

TEST(ReadWatch, RecordsOnlyTheChosenFrameUpToTheBuffer) {
    const struct {
        const char* text;
        bool armed;
    } cases[] = {
        {"0x80010000,0x80010010", true}, {"0x10000,0x10000", false},      {"0x10000", false},
        {"0x20000,0x10000", false},      {"0xA0010000,0x00010010", true},
    };
    for (const auto& c : cases) {
        psx_ram_fast_set(g_ram_read_watch_active, 0);
        EnvVar watch("PSX_READ_WATCH", c.text);
        debug_probes_arm_from_env();
        EXPECT_EQ(g_ram_read_watch_active, c.armed ? 1 : 0) << c.text;
        EXPECT_EQ(g_psx_ram_fast_block, c.armed ? kPsxRamFastReadWatch : 0u) << c.text;
    }
    frame_record_set_frame(static_cast<int64_t>(s_frame_count));
    debug_server_trace_ram_read_watch(0x10004, 7);
    debug_server_trace_ram_read_watch(0x10010, 8); // past the range
    const FrameRecordEntry* entries = nullptr;
    uint32_t overflow = 0;
    ASSERT_EQ(frame_record_get(&entries, &overflow), 1u);
    EXPECT_EQ(entries[0].kind, FRAME_RECORD_RAM_READ);
    EXPECT_EQ(entries[0].val, 7u);
    for (uint32_t i = 1; i <= FRAME_RECORD_CAPACITY; ++i)
        debug_server_trace_ram_read_watch(0x10000, i);
    EXPECT_EQ(frame_record_get(nullptr, &overflow), FRAME_RECORD_CAPACITY);
    EXPECT_EQ(overflow, 1u);
    frame_record_set_frame(static_cast<int64_t>(s_frame_count) + 1);
    debug_server_trace_ram_read_watch(0x10000, 1);
    EXPECT_EQ(frame_record_get(nullptr, nullptr), 0u) << "another frame is not recorded";
    frame_record_set_frame(-1);
    psx_ram_fast_set(g_ram_read_watch_active, 0);
}

TEST(PcProbes, ListsAndDefaultsKeepSixteenDistinctAddresses) {
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += std::to_string(0x80020000 + 4 * i) + (i % 2 ? "\t" : ",");
    const struct {
        const char* kv;
        const char* list;
        int count;
        int armed;
    } cases[] = {
        {nullptr, twenty.c_str(), 16, 1},
        {"4", "0x80044580", 9, 1},       // already in the depth list
        {"2", nullptr, 8, 1},            // the OT list
        {"0", "0", 0, 0},                // nothing to arm
        {"9", "0x6A52C 0x6A52C", 10, 1}, // the intro list and one more
    };
    for (const auto& c : cases) {
        pc_probe_clear(32);
        EnvVar kv("PSX_KV_INTRO_PROBE", c.kv);
        EnvVar list("PSX_PC_PROBE", c.list);
        debug_probes_arm_from_env();
        EXPECT_EQ(pc_probe_table().n, c.count) << (c.kv ? c.kv : "-");
        EXPECT_EQ(pc_probe_table().armed, c.armed) << (c.kv ? c.kv : "-");
    }
    EXPECT_EQ(pc_probe_table().slots[0].pc, 0x44580u) << "masked to 29 bits";
    pc_probe_clear(32);
}

TEST(CycleWatch, MaximumIsClampedAndRegionHitsMeasureTheSpan) {
    const struct {
        const char* n;
        uint32_t max;
    } cases[] = {{"0", 1}, {"5000", 1024}, {nullptr, 16}, {"0x20", 32}};
    for (const auto& c : cases) {
        EnvVar watch("PSX_CYC_WATCH", "0x80010000-0x80010100");
        EnvVar n("PSX_CYC_WATCH_N", c.n);
        debug_probes_arm_from_env();
        EXPECT_EQ(cyc_watch().max_hits, c.max) << (c.n ? c.n : "-");
        EXPECT_EQ(cyc_watch().end_phys, 0x10100u);
    }
    cyc_watch_arm(0x80010000, 0x80010100, 2);
    cyc_watch_note(0x10100, 5);  // end before the anchor: nothing
    cyc_watch_note(0x10000, 10); // anchor
    cyc_watch_note(0x10000, 10); // a repeat is ignored
    cyc_watch_note(0x10100, 25);
    cyc_watch_note(0x10000, 30);
    cyc_watch_note(0x10100, 70);
    EXPECT_EQ(cyc_watch().hits, 2u);
    EXPECT_EQ(cyc_watch().ring[0].cycles, 15u);
    EXPECT_EQ(cyc_watch().ring[1].cycles, 40u);
    EXPECT_EQ(cyc_watch().armed, 0) << "disarmed at the maximum";
    cyc_watch_arm(0x10000, 0, 3);
    cyc_watch_note(0x80010000, 100);
    EXPECT_EQ(cyc_watch().ring[0].cycles, 100u) << "single-point mode stores the cycle";
    cyc_watch_arm(0, 0, 1);
}

TEST(FnFilter, EnvironmentTable) {
    const struct {
        const char* text;
        int active;
        uint32_t lo, hi;
    } cases[] = {
        {"0x80010000-0x80020000", 1, 0x80010000, 0x80020000},
        {"0x80010000 , 0x80020000", 1, 0x80010000, 0x80020000},
        {"16:\t32", 1, 16, 32},
        {"0x10;0x20", 1, 0x10, 0x20},
        {"0x80020000-0x80010000", 0, 0, 0xFFFFFFFF},
        {"0x10-0x10", 0, 0, 0xFFFFFFFF},
        {"0x10 0x20", 0, 0, 0xFFFFFFFF},
        {"0x10-", 0, 0, 0xFFFFFFFF},
        {"x-0x20", 0, 0, 0xFFFFFFFF},
        {nullptr, 0, 0, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EnvVar filter("PSX_FN_FILTER", c.text);
        fn_trace_filter_from_env();
        const FnTraceFilter& f = fn_trace_filter();
        EXPECT_EQ(f.active, c.active) << (c.text ? c.text : "-");
        EXPECT_EQ(f.lo, c.lo) << (c.text ? c.text : "-");
        EXPECT_EQ(f.hi, c.hi) << (c.text ? c.text : "-");
    }
}

TEST(WtraceBootRanges, EnvironmentTable) {
    const struct {
        const char* text;
        int env_ranges;
        const char* error;
    } cases[] = {
        {"10-20, 30-40", 2, ""},
        {" 0x10 - 0x20 ", 1, ""},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10", 8, ""},
        {"1-2,3-4,5-6,7-8,9-A,B-C,D-E,F-10,11-12", 0, "more than 8 ranges"},
        {"20-10", 0, "range 1: hi must exceed lo (physical)"},
        {"10-20,80000010-A0000010", 0, "range 2: hi must exceed lo (physical)"},
        {"10-20;30-40", 0, "range 1: expected hex lo-hi"},
        {"10-20,", 0, "range 2: expected hex lo-hi"},
        {"10", 0, "range 1: expected hex lo-hi"},
        {"-20", 0, "range 1: expected hex lo-hi"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        wtrace_set_default_ranges();
        wtrace_apply_env_ranges(c.text);
        const WtraceTable& t = wtrace_table();
        EXPECT_EQ(t.env_ranges, c.env_ranges) << c.text;
        EXPECT_STREQ(t.env_error, c.error) << c.text;
        EXPECT_EQ(t.boot_range_count, 1 + c.env_ranges) << c.text;
        EXPECT_EQ(t.trans_range_count, 1 + c.env_ranges) << c.text;
        EXPECT_EQ(t.count, 22) << c.text;
    }
}

TEST(TraceRangeParser, Table) {
    const struct {
        const char* text;
        int max;
        int result;
    } cases[] = {
        {"0x10,0x20", 4, 1},
        {" 16 , 32 ; 0x80000040,0x80000050 ", 4, 2},
        {"   ", 4, 0},
        {"1,2;3,4;5,6", 2, -2},
        {"1,2", 0, -2},
        {"1,2", -1, -1},
        {"1,2;", 4, -1},
        {"1,2; ", 4, -1},
        {"-1,2", 4, -1},
        {"2,1", 4, -1},
        {"0x80000010,0x10", 4, -1}, // equal once cut to 29 bits
        {"1,2x", 4, -1},
        {"1;2", 4, -1},
        {"0x100000000,0x100000010", 4, -1},
    };
    for (const auto& c : cases) {
        TraceRange out[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.max), c.result) << c.text;
    }
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, nullptr, 4), -1);
    TraceRange out[2];
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80000040,0x80000050", out, 2), 1);
    EXPECT_EQ(out[0].lo, 0x40u);
    EXPECT_EQ(out[0].hi, 0x50u);
}

TEST(UnknownDispatch, SummaryConsumesTheCountsAndRebuildsFromTheRing) {
    unknown_dispatch_rebuild_unique();
    const uint32_t base = 0x00F00000;
    psx_unknown_dispatch_record(base, base, 0, 0, 0);
    psx_unknown_dispatch_record(base, base, 0, 0, 0);
    psx_unknown_dispatch_record(base + 4, base + 4, 0, 0, 0);
    EXPECT_EQ(crash_trace_unknown_target_count(base), 2u);
    uint32_t phys = 0;
    uint64_t count = 0;
    ASSERT_TRUE(unknown_dispatch_take_top(&phys, &count));
    EXPECT_EQ(phys, base);
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(unknown_dispatch_take_top(&phys, &count));
    EXPECT_EQ(phys, base + 4);
    unknown_dispatch_rebuild_unique();
    EXPECT_EQ(crash_trace_unknown_target_count(base), 2u) << "the ring still holds both records";
}

TEST(BiosCalls, RingAndDistinctTable) {
    const uint64_t before = bioscall_total();
    const uint32_t unique = bioscall_unique_count();
    psx_bioscall_record(0xB0, 0x3F, 0x1000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x3F, 0x1000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xA0, 0x3F, 0x2000, 1, 2, 3, 4, 0x80010000);
    EXPECT_EQ(bioscall_total(), before + 3);
    EXPECT_EQ(bioscall_unique_count(), unique + 2);
    const BiosCallEntry e = bioscall_get(before + 2);
    EXPECT_EQ(e.table, 0xA0u);
    EXPECT_EQ(e.func, 0x2000u);
}

TEST(FrameRecords, WithoutCpuOnlyTheCounterMovesAndTheHistoryFollowsIt) {
    CPUState* saved = debug_cpu_ptr;
    frame_history_allocate();
    debug_cpu_ptr = nullptr;
    const uint64_t start = s_frame_count;
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, start + 1);
    EXPECT_EQ(frame_history_count(), s_frame_count);
    static CPUState cpu{};
    cpu.gpr[4] = 0x1234;
    debug_cpu_ptr = &cpu;
    EnvVar ring("PSX_DISPLAY_RING", "0");
    const uint64_t frame = s_frame_count;
    const uint64_t fingerprints = fingerprint_total();
    debug_server_record_frame();
    const FrameHistoryRecord* r = frame_history_get(frame);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frame, static_cast<uint32_t>(frame));
    EXPECT_EQ(r->verify, -1);
    EXPECT_EQ(r->gpr[4], 0x1234u);
    EXPECT_STREQ(r->last_func, "(no tracking)");
    EXPECT_EQ(fingerprint_total(), fingerprints + 1);
    EXPECT_EQ(fingerprint_get(fingerprints).frame, frame + 1);
    debug_cpu_ptr = saved;
}

TEST(CaptureMark, SoftwareRendererWritesNoImageAndMarksOnce) {
    fenwarp_test::DiagFolder folder;
    debug_server_capture_mark();
    const CaptureMark& mark = capture_mark_state();
    EXPECT_EQ(mark.frozen, 1);
    EXPECT_EQ(mark.wide_ok, 0);
    EXPECT_EQ(mark.count, 1u);
    const std::string name = mark.wide_path;
    EXPECT_EQ(name, "capture_mark_" + std::to_string(mark.frame) + "_wide.png");
    EXPECT_FALSE(std::filesystem::exists(folder / name));
    ++s_frame_count;
    debug_server_capture_mark();
    EXPECT_EQ(mark.count, 1u) << "a second mark does nothing";
}

} // namespace
