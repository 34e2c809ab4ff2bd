// Replies of the trace, probe and ring commands, byte for byte where the protocol fixes them, on
// rings filled through their own writers (or, for the guest core's plain rings, their slots).
#include "debug/debug_freeze_dump.h"
#include "debug/debug_freeze_watchdog.h"
#include "debug/debug_probes.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_rings.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx/trace/debug_unknown_dispatch.h"
#include "psx/trace/event_ring.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_syscalls.h"
#include "support/diag_folder.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Parses the reply, so it suits checks on single fields only. The parser accepts trailing line
// feeds and throws on an empty or malformed reply, which fails the test. Cases that depend on the
// exact bytes, or on an empty reply, call debug_test_serve directly.
json ask(const std::string& line) {
    return json::parse(debug_test_serve(line));
}

// A request and its entire expected reply, trailing line feeds included. Some commands end their
// reply with one line feed and others with two, and this table pins which.
struct Exact {
    const char* request;
    const char* reply;
};

TEST(TraceCommands, ArgumentErrorsAndFixedReplies) {
    trace_rings_allocate();
    // The callret_watch cases echo the current window, so it has to start at zero for their lo and
    // hi fields to match.
    g_call_probe.g_callret_lo = g_call_probe.g_callret_hi = 0;
    // The cases run in order on shared state. A negative byte_seq counts as missing, and
    // synth_recurse answers nothing at all. For callret_watch, a nonzero lo without hi is an error
    // that leaves the window alone, lo "0" by itself disarms, and disarm wins even when lo and hi
    // are both given.
    const Exact cases[] = {
        {R"({"cmd":"restore_trace_window","id":1})",
         "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {R"({"cmd":"restore_trace_window","id":1,"byte_seq":-3})",
         "{\"id\":1,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {R"({"cmd":"restore_trace_window","id":2,"byte_seq":7})",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":7,\"entries\":[],"
         "\"emitted\":0}\n"},
        {R"({"cmd":"synth_recurse","id":3})", ""},
        {R"({"cmd":"sio_irq_window","id":4})",
         "{\"id\":4,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {R"({"cmd":"fntrace_arm","id":5})",
         "{\"id\":5,\"ok\":false,\"error\":\"missing target\"}\n"},
        {R"({"cmd":"watch","id":6})", "{\"id\":6,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {R"({"cmd":"wtrace_range","id":7,"hi":"5"})",
         "{\"id\":7,\"ok\":false,\"error\":\"missing lo\"}\n"},
        {R"({"cmd":"wtrace_add","id":8,"lo":"5"})",
         "{\"id\":8,\"ok\":false,\"error\":\"missing hi\"}\n"},
        {R"({"cmd":"wtrace_del","id":9,"slot":-1})",
         "{\"id\":9,\"ok\":false,\"error\":\"invalid slot\"}\n"},
        {R"({"cmd":"dispatch_check","id":10,"addr":"0x80010000"})",
         "{\"id\":10,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n\n"},
        {R"({"cmd":"dispatch_tail","id":11,"count":9})",
         "{\"id\":11,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n\n"},
        {R"({"cmd":"probe_trace","id":12})",
         "{\"id\":12,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n\n"},
        {R"({"cmd":"card_mgr_clear","id":13})", "{\"id\":13,\"ok\":true}\n"},
        {R"({"cmd":"callret_watch","id":14,"lo":"0x80010000"})",
         "{\"id\":14,\"ok\":false,\"error\":\"lo without "
         "hi\",\"armed\":false,\"lo\":\"0x00000000\","
         "\"hi\":\"0x00000000\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
         "stop; window left unchanged\"}\n\n"},
        {R"({"cmd":"callret_watch","id":15,"lo":"0"})",
         "{\"id\":15,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
         "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n\n"},
        {R"({"cmd":"callret_watch","id":16,"disarm":1,"lo":"1","hi":"9"})",
         "{\"id\":16,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n\n"},
        {R"({"cmd":"evcb_walk_stats","id":17})",
         "{\"id\":17,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":"
         "0,"
         "\"pending_active\":0,\"ring_cap\":4096,\"max_entries\":32}\n\n"},
        {R"({"cmd":"fn_disable","id":18})", "{\"id\":18,\"ok\":true,\"active\":0}\n\n"},
        {R"({"cmd":"wtrace_all_stats","id":19})",
         "{\"id\":19,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,"
         "\"newest_seq\":0}\n"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
    // request tells which one failed.
    for (const Exact& c : cases)
        EXPECT_EQ(debug_test_serve(c.request), c.reply) << c.request;
}

TEST(TraceCommands, ParityAndDeviceSwitches) {
    parity_trace_reset();
    // The trace is armed with 1 beforehand, so the next reply shows that arm 2 still reports armed
    // as 1.
    parity_trace_arm(1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"parity_ctl","id":2,"arm":2})"),
              "{\"id\":2,\"ok\":true,\"armed\":1,\"frozen\":0,\"total\":0}\n\n");
    // Reset and arm may share one request, and the reply reports the state after both.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"parity_ctl","id":3,"reset":1,"arm":0})"),
              "{\"id\":3,\"ok\":true,\"armed\":0,\"frozen\":0,\"total\":0}\n\n");
    device_trace_reset();
    device_trace_arm(1);
    // The source is i % 3, so each of the three sources gets two events. Source 0 gets those of i
    // = 0 and i = 3.
    for (int i = 0; i < 6; ++i)
        device_trace_note(i % 3, static_cast<uint32_t>(i));
    const json vblank = ask(R"({"cmd":"devtrace_dump","id":4,"src":0})");
    ASSERT_EQ(vblank["events"].size(), 2u);
    // The count covers the whole trace, not just the events that passed the source filter: 6
    // noted, 2 listed.
    EXPECT_EQ(vblank["count"], 6);
    for (const json& e : vblank["events"])
        EXPECT_EQ(e["src"], "vblank");
    // Cycle stamps are assigned while the test runs, so the bound is read back from a reply. Index
    // 1 is the second vblank event, noted at i = 3. The upper bound is exclusive, so an event at
    // exactly this cycle must not be listed.
    const uint64_t third = vblank["events"][1]["cycle"];
    const json bounded =
        ask(R"({"cmd":"devtrace_dump","id":5,"cyc_hi":")" + std::to_string(third) + R"("})");
    for (const json& e : bounded["events"])
        EXPECT_LT(e["cycle"].get<uint64_t>(), third);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"devtrace_ctl","id":6,"reset":1,"arm":0})"),
              "{\"id\":6,\"ok\":true,\"armed\":0,\"total\":0}\n\n");
}

TEST(TraceCommands, ParityDumpFoldsRepeatedDispatches) {
    parity_trace_reset();
    parity_trace_config(0, 0, 136, 0, nullptr, 0);
    parity_trace_arm(1);
    static CPUState cpu{};
    // Guest reads through this context return 0, so the three dispatches below are recorded from
    // identical state and can be folded into one.
    cpu.read32 = [](uint32_t) -> uint32_t { return 0; };
    for (int i = 0; i < 3; ++i)
        parity_trace_note_dispatch(&cpu, 0x80010000);
    // A different kind of record ends the run. The plain dump then has 3 + 1 = 4 entries, while
    // the transitions dump has 2: the dispatch with reps 3, then the yield.
    parity_trace_record(PARITY_YIELD, 0, 0, 0, 0x80020000, traps_parity_rw, &cpu);
    const json plain = ask(R"({"cmd":"parity_dump","id":1})");
    EXPECT_EQ(plain["emitted"], 4);
    const json folded = ask(R"({"cmd":"parity_dump","id":1,"transitions":1})");
    ASSERT_EQ(folded["emitted"], 2);
    EXPECT_EQ(folded["entries"][0]["reps"], 3);
    EXPECT_EQ(folded["entries"][1]["kind"], "yield");
    // The trace is global to the process, so it is disarmed and emptied for the tests that follow.
    parity_trace_arm(0);
    parity_trace_reset();
}

TEST(TraceCommands, WriteTraceTableEdits) {
    wtrace_set_default_ranges();
    const json first = ask(R"({"cmd":"wtrace_add","id":1,"lo":"0x80003000","hi":"0x80001000"})");
    // The slot number follows from the default ranges loaded above, so a change to that table
    // changes it too.
    EXPECT_EQ(first["slot"], 22);
    // The segment bits are dropped from the address: 0x80003000 comes back as 0x00003000.
    EXPECT_EQ(first["lo"], "0x00003000") << "lo above hi is accepted";
    ASSERT_EQ(debug_test_serve(R"({"cmd":"wtrace_disarm_all","id":2})"),
              "{\"id\":2,\"ok\":true}\n");
    // Addresses are read as hexadecimal even without a 0x prefix, so "20" is listed below as
    // 0x00000020. The table was just emptied, so the three ranges take slots 0 to 2, and deleting
    // slot 0 leaves 0x20 and 0x30 in that order.
    for (const char* lo : {"10", "20", "30"})
        ask(std::string(R"({"cmd":"wtrace_add","id":3,"lo":")") + lo + R"(","hi":"40"})");
    ASSERT_EQ(debug_test_serve(R"({"cmd":"wtrace_del","id":4,"slot":0})"),
              "{\"id\":4,\"ok\":true}\n");
    const json ranges = ask(R"({"cmd":"wtrace_ranges","id":5})");
    ASSERT_EQ(ranges["count"], 2);
    EXPECT_EQ(ranges["ranges"][0]["lo"], "0x00000020");
    EXPECT_EQ(ranges["ranges"][1]["lo"], "0x00000030");
    // Unlike wtrace_add, this command replaces the whole table, so the two ranges left above are
    // gone. Both bounds reduce to 0x00001000, which makes the new range empty, and an empty range
    // is not listed.
    ask(R"({"cmd":"wtrace_range","id":6,"lo":"0x80001000","hi":"0x00001000"})");
    EXPECT_EQ(ask(R"({"cmd":"wtrace_ranges","id":7})")["count"], 0) << "lo equal to hi";
    watchpoints_clear();
    // Watching one address twice takes two slots, and a single unwatch releases just one of them.
    ask(R"({"cmd":"watch","id":8,"addr":"80010000"})");
    ask(R"({"cmd":"watch","id":8,"addr":"80010000"})");
    ask(R"({"cmd":"unwatch","id":9,"addr":"80010000"})");
    EXPECT_EQ(watchpoints()[0].active, 0) << "the lower slot is freed first";
    EXPECT_EQ(watchpoints()[1].active, 1);
    watchpoints_clear();
}

TEST(TraceCommands, ThreadContextRingWindows) {
    // The sequence counter is the number of records ever written, and the replies take their
    // totals from it. Setting it to 0 makes the ring read as empty without touching the slots.
    g_guest_threads.g_thread_ctx_ring_seq = 0;
    EXPECT_EQ(debug_test_serve(R"({"cmd":"thread_ctx_ring","id":1})"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n\n");
    for (uint32_t s = 0; s < 3; ++s)
        g_guest_threads.g_thread_ctx_ring[s] = PsxThreadCtxRecord{s, 0, 0, 0, 0, 0, 0, 0, 0};
    g_guest_threads.g_thread_ctx_ring_seq = 3;
    EXPECT_EQ(ask(R"({"cmd":"thread_ctx_ring","id":2,"count":10})")["entries"].size(), 3u);
    // 300 records in 256 slots overwrite the first 44, so the oldest survivor has sequence 300 -
    // 256 = 44. The third field is 1 here, which the reply names "restore".
    for (uint32_t s = 0; s < 300; ++s)
        g_guest_threads.g_thread_ctx_ring[s % 256] = PsxThreadCtxRecord{s, 0, 1, 0, 0, 0, 0, 0, 0};
    g_guest_threads.g_thread_ctx_ring_seq = 300;
    const json all = ask(R"({"cmd":"thread_ctx_ring","id":3,"count":500})");
    ASSERT_EQ(all["entries"].size(), 256u);
    EXPECT_EQ(all["entries"][0]["seq"], 44);
    EXPECT_EQ(all["entries"][0]["op"], "restore");
    // A count of 0 lists nothing but still reports the totals: 300 written, 256 still held.
    const json none = ask(R"({"cmd":"thread_ctx_ring","id":4,"count":0})");
    EXPECT_EQ(none["total"], 300);
    EXPECT_EQ(none["available"], 256);
    EXPECT_TRUE(none["entries"].empty());
    g_guest_threads.g_thread_ctx_ring_seq = 0;
}

TEST(TraceCommands, FunctionTraceArmListAndDumpWindows) {
    fntrace_arm_clear();
    fntrace_clear();
    // The slots are written directly below, so the ring has to exist first.
    ASSERT_TRUE(fntrace_ring_allocate());
    for (uint32_t s = 0; s < 150; ++s)
        g_fntrace.process.g_fntrace_ring[s] = FnTraceEntry{s, 0x80010000 + s, 0, 0, 0, 0, 0, 0, 0};
    // The counter is one past the last sequence written, 149, and the dump relies on it to know
    // which slots are filled.
    g_fntrace.stats.g_fntrace_seq = 150;
    // A sequence window lists oldest first. A seq_hi of 0 stands for the current end and is
    // answered as 150; as that end is exclusive, 100 to 149 gives 50 entries, below the count of
    // 100.
    const json window =
        ask(R"({"cmd":"fntrace_dump","id":1,"seq_lo":"100","seq_hi":"0","count":100})");
    EXPECT_EQ(window["seq_lo"], 100);
    EXPECT_EQ(window["seq_hi"], 150);
    ASSERT_EQ(window["emitted"], 50);
    EXPECT_EQ(window["entries"][0]["seq"], 100);
    // Without a window the order is reversed: the newest entry, 149, comes first, and seq_hi is
    // echoed as 0 instead of being resolved.
    const json newest = ask(R"({"cmd":"fntrace_dump","id":2,"count":3})");
    ASSERT_EQ(newest["emitted"], 3);
    EXPECT_EQ(newest["entries"][0]["seq"], 149);
    EXPECT_EQ(newest["seq_hi"], 0);
    // Targets are 0x80010000 plus the sequence, and the upper bound is exclusive, so only
    // 0x80010010 and 0x80010011 match.
    const json filtered =
        ask(R"({"cmd":"fntrace_dump","id":3,"target_lo":"80010010","target_hi":"80010012"})");
    EXPECT_EQ(filtered["emitted"], 2);
    ask(R"({"cmd":"fntrace_arm","id":4,"target":"80010000"})");
    // Arming the same target again adds no second entry, and target 0xFFFFFFFF is not added
    // either, so the armed count stays at 1.
    EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":5,"target":"80010000"})")["armed"], 1);
    EXPECT_EQ(ask(R"({"cmd":"fntrace_arm","id":6,"target":"0xFFFFFFFF"})")["armed"], 1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"fntrace_clear","id":7})"), "{\"id\":7,\"ok\":true}\n");
    EXPECT_EQ(ask(R"({"cmd":"fntrace_dump","id":8})")["total"], 0);
    fntrace_arm_clear();
}

TEST(TraceCommands, CallReturnWatchDumpsTheLast64Calls) {
    ask(R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80020000"})");
    for (uint32_t i = 0; i < 100; ++i) {
        CallRetRecord& r = g_call_probe.g_callret_ring[i % CALLRET_RING];
        r = CallRetRecord{};
        // Cycles start at 1, so a record's cycle is its index plus one. The dump holds the last 64
        // of 100 calls, indices 36 to 99, and its first cycle is therefore 37.
        r.cycle = i + 1;
        r.jalr_pc = i + 1;
    }
    g_call_probe.g_callret_seq = 100;
    // With no lo, hi or disarm in the request, the command dumps the ring instead of changing the
    // window.
    const std::string reply = debug_test_serve(R"({"cmd":"callret_watch","id":2})");
    EXPECT_EQ(reply.back(), '\n');
    EXPECT_NE(reply.substr(reply.size() - 2), "\n\n") << "the dump has no line feed of its own";
    const json dump = json::parse(reply);
    EXPECT_EQ(dump["total"], 100);
    ASSERT_EQ(dump["entries"].size(), 64u);
    EXPECT_EQ(dump["entries"][0]["cyc"], 37);
    EXPECT_TRUE(dump["armed"]);
    ask(R"({"cmd":"callret_watch","id":3,"disarm":0})");
    EXPECT_EQ(g_call_probe.g_callret_lo, 0x80010000u) << "disarm 0 is ignored";
    ask(R"({"cmd":"callret_watch","id":4,"disarm":true})");
    EXPECT_EQ(g_call_probe.g_callret_hi, 0u);
}

TEST(TraceCommands, UnknownDispatchSummaryTwice) {
    // Brings the table of distinct addresses in line with the ring before new records are added.
    unknown_dispatch_rebuild_unique();
    for (int i = 0; i < 3; ++i)
        psx_unknown_dispatch_record(0x00E00000, 0x00E00000, 0, 0, 0);
    const json first = ask(R"({"cmd":"unknown_dispatch_log","id":1})");
    ASSERT_FALSE(first["summary"].empty());
    EXPECT_EQ(first["summary"][0]["count"], 3);
    const json second = ask(R"({"cmd":"unknown_dispatch_log","id":2})");
    EXPECT_EQ(second["summary"][0]["count"], 3) << "rebuilt from the ring, not cumulative";
    const json tail = ask(R"({"cmd":"unknown_dispatch_log","id":3,"tail":2})");
    EXPECT_EQ(tail["tail"], 2);
    EXPECT_EQ(tail["entries"][1]["phys"], "0x00E00000");
}

TEST(TraceCommands, BiosCallDumpFiltersTheLastCalls) {
    // Odd i records index 0x3F and even i records 0x17, three calls of each.
    for (uint32_t i = 0; i < 6; ++i)
        psx_bioscall_record(0xB0, i % 2 ? 0x3F : 0x17, 0x1000 + i, 0, 0, 0, 0, 0);
    // The tail is cut before the index filter is applied. The last five calls are i = 1 to 5, of
    // which 1, 3 and 5 have index 63 (0x3F), so three entries are listed while tail still says 5.
    const json tail = ask(R"({"cmd":"bioscall_dump","id":1,"tail":5,"index":63})");
    EXPECT_EQ(tail["tail"], 5);
    ASSERT_EQ(tail["entries"].size(), 3u);
    for (const json& e : tail["entries"])
        EXPECT_EQ(e["index"], 0x3F);
    const json counts = ask(R"({"cmd":"bioscall_dump","id":2,"table":"0xB0","index":23})");
    ASSERT_EQ(counts["counts"].size(), 1u);
    // The counts may include calls recorded by other tests in the same process, so this sets a
    // lower bound rather than an exact number.
    EXPECT_GE(counts["counts"][0]["count"].get<uint64_t>(), 3u);
    EXPECT_TRUE(ask(R"({"cmd":"bioscall_dump","id":3,"table":"0xA0"})")["counts"].empty());
}

TEST(TraceCommands, SegmentMissTailAndFunctionFilter) {
    psx_segment_miss_reset();
    for (uint32_t i = 0; i < 3; ++i)
        psx_segment_miss_record(0x80010000 + 4 * i, 0x00010000 + 4 * i, 0, 0, i);
    // A tail longer than the log is cut to the number of misses held. Without a tail, the next
    // request gets a summary instead.
    const json tail = ask(R"({"cmd":"segment_misses","id":1,"tail":5})");
    EXPECT_EQ(tail["tail"], 3);
    EXPECT_EQ(tail["entries"].size(), 3u);
    EXPECT_TRUE(ask(R"({"cmd":"segment_misses","id":2})").contains("summary"));
    psx_segment_miss_reset();
    // The fields are active, lo and hi. Sending only hi must keep the lo of 0x100 set here and
    // switch the filter on.
    fn_trace_filter() = FnTraceFilter{0, 0x100, 0xFFFFFFFF};
    const json filter = ask(R"({"cmd":"fn_filter","id":3,"hi":"0x2000"})");
    EXPECT_EQ(filter["lo"], "0x00000100");
    EXPECT_EQ(filter["hi"], "0x00002000");
    EXPECT_EQ(filter["active"], 1);
    const json stats = ask(R"({"cmd":"fn_stats","id":4})");
    EXPECT_EQ(stats["filter_lo"], "0x00000100");
    EXPECT_EQ(stats["active"], 1);
    // The filter is shared by the process, so it goes back to inactive and the full range.
    fn_trace_filter() = FnTraceFilter{0, 0, 0xFFFFFFFF};
}

TEST(TraceCommands, ClientPathsAreBareNamesInTheDiagnosticsFolder) {
    fenwarp_test::DiagFolder folder;
    // The expected empty array needs an empty log. For the block log below, the DirtyBlockLog
    // fixture helps by giving back the sequence it found.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"dirty_insn_dump_file","id":1,"path":"d.json"})"),
              "{\"id\":1,\"ok\":true,\"file\":\"d.json\",\"entries\":0}\n\n");
    EXPECT_EQ(fenwarp_test::read_file(folder / "d.json"), "[]\n");
    // A missing path selects the default file name. An empty path is a different case and is
    // refused in the loop below.
    EXPECT_EQ(ask(R"({"cmd":"dirty_block_dump_file","id":2})")["file"], "dirty_block_log.json");
    EXPECT_EQ(fenwarp_test::read_file(folder / "dirty_block_log.json"), "[]\n");
    // A parent folder, an absolute path, a subfolder and an empty name are all refused.
    // event_ring_dump has its own error text and ends with one line feed, where the other two
    // commands end with two.
    for (const char* path : {"../d.json", "/tmp/d.json", "sub/d.json", ""}) {
        for (const char* cmd : {"dirty_insn_dump_file", "dirty_block_dump_file"})
            EXPECT_EQ(debug_test_serve(std::string(R"({"cmd":")") + cmd + R"(","id":3,"path":")" +
                                       path + "\"}"),
                      "{\"id\":3,\"ok\":false,\"error\":\"open failed\"}\n\n")
                << cmd << " " << path;
        EXPECT_EQ(debug_test_serve(std::string(R"({"cmd":"event_ring_dump","id":4,"path":")") +
                                   path + "\"}"),
                  "{\"id\":4,\"ok\":false,\"error\":\"event_ring file open failed\"}\n")
            << path;
    }
    // The name is used as received, a tab included; the echo stays JSON.
    const json quoted = ask("{\"cmd\":\"event_ring_dump\",\"id\":5,\"path\":\"e\tq.json\"}");
    // The parser rejects a raw tab inside a string, so getting this far shows that the reply
    // escaped it.
    EXPECT_EQ(quoted["file"], "e\tq.json");
    EXPECT_TRUE(std::filesystem::exists(folder / "e\tq.json"));
}

// The interpreter's block log emptied for a case and given back afterwards.
class DirtyBlockLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // With the sequence at 0 the log reads as empty, so the record slots need no clearing.
        g_dirty_ram.process.g_dirty_ram_block_log_seq = 0;
        freeze_dump_reset_for_test();
    }
    // Runs even when an ASSERT ends the test early, so later tests see the log and frame counter
    // as they were.
    void TearDown() override {
        s_frame_count = frame_;
        g_dirty_ram.process.g_dirty_ram_block_log_seq = seq_;
        g_dirty_ram.process.g_dirty_ram_block_log = record_;
        freeze_dump_reset_for_test();
    }
    // Enters `count` blocks as the interpreter does, the last one at `target` with its own
    // registers.
    static void enter_blocks(int count, uint32_t target) {
        CPUState ctx{};
        for (int i = 0; i < count; ++i) {
            // Each register of each block gets its own value, so a reply that mixes up two
            // registers or two blocks cannot match.
            for (int reg = 0; reg < 32; ++reg)
                ctx.gpr[reg] = 0x80100000u + static_cast<uint32_t>(i * 32 + reg);
            dirty_ram_block_log_note(&ctx, i + 1 == count ? target : 0x80010000u);
        }
    }
    // These members are initialized when the fixture is constructed, before SetUp, so they hold
    // the state from before the log is emptied. Each test gets a new fixture object.
    const uint64_t seq_ = g_dirty_ram.process.g_dirty_ram_block_log_seq;
    const std::array<DirtyBlockLogRecord, 2> record_ = g_dirty_ram.process.g_dirty_ram_block_log;
    const uint64_t frame_ = s_frame_count;
};

TEST_F(DirtyBlockLog, TheCommandAnswersTheTotalAndTheLatestBlock) {
    EXPECT_EQ(debug_test_serve(R"({"cmd":"dirty_block_log","id":1})"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x00000000\","
              "\"target_hi\":\"0xFFFFFFFF\",\"entries\":[],\"emitted\":0}\n\n");
    // The frame counter is stamped into the block record, which is why the reply below ends with
    // frame 12.
    s_frame_count = 12;
    // Only the latest block can be listed however many were entered: the total is 1000, but
    // available is 1.
    enter_blocks(1000, 0x80150000);
    // Block 999's registers: 0x80100000 + 999 * 32 + the register's number.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"dirty_block_log","id":2})"),
              "{\"id\":2,\"ok\":true,\"total\":1000,\"available\":1,"
              "\"target_lo\":\"0x00000000\",\"target_hi\":\"0xFFFFFFFF\",\"entries\":["
              "{\"seq\":999,\"target\":\"0x80150000\",\"ra\":\"0x80107CFF\","
              "\"a0\":\"0x80107CE4\",\"a1\":\"0x80107CE5\",\"a2\":\"0x80107CE6\","
              "\"a3\":\"0x80107CE7\",\"sp\":\"0x80107CFD\",\"t0\":\"0x80107CE8\","
              "\"t1\":\"0x80107CE9\",\"t2\":\"0x80107CEA\",\"frame\":12}],\"emitted\":1}\n\n");
    // The range is tested on the target: lo inclusive, hi exclusive.
    const struct {
        const char* range;
        size_t listed;
    } ranges[] = {{R"("target_lo":"0x80150000")", 1},
                  {R"("target_lo":"0x80150004")", 0},
                  {R"("target_hi":"0x80150000")", 0},
                  {R"("target_hi":"0x80150001")", 1}};
    for (const auto& r : ranges) {
        const json reply = ask(std::string(R"({"cmd":"dirty_block_log","id":3,)") + r.range + "}");
        // The range filter affects the listed entries and the emitted count, never the total.
        EXPECT_EQ(reply["total"], 1000) << r.range;
        EXPECT_EQ(reply["entries"].size(), r.listed) << r.range;
        EXPECT_EQ(reply["emitted"], r.listed) << r.range;
    }
}

TEST_F(DirtyBlockLog, TheDumpFileAndTheFreezeDumpHoldTheLatestBlock) {
    fenwarp_test::DiagFolder folder;
    s_frame_count = 40;
    // The last of five blocks has sequence 4, so its registers start at 0x80100000 + 4 * 32 =
    // 0x80100080. Register 29, sp, is then 0x8010009D.
    enter_blocks(5, 0x80160000);
    EXPECT_EQ(ask(R"({"cmd":"dirty_block_dump_file","id":1})")["entries"], 1);
    const json file = json::parse(fenwarp_test::read_file(folder / "dirty_block_log.json"));
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0]["seq"], 4);
    EXPECT_EQ(file[0]["target"], "0x80160000");
    EXPECT_EQ(file[0]["sp"], "0x8010009D");
    EXPECT_EQ(file[0]["frame"], 40);

    FreezeDumpValues v = freeze_dump_values_now(77);
    // Together with the argument above, this pins the 77 in the name of the file read below.
    v.wall = 77;
    ASSERT_TRUE(freeze_dump_write(v, kWedgeHardFreeze));
    const json dump =
        json::parse(fenwarp_test::read_file(folder / "psx_freeze_dump_psx-runtime_77_0.json"));
    // The whole array is compared, so an added or missing field fails too. Unlike the
    // dirty_block_log reply, this record has no t2.
    EXPECT_EQ(dump["dirty_block"],
              json::parse(R"([{"seq":4,"target":"0x80160000","ra":"0x8010009F","a0":"0x80100084",
                  "a1":"0x80100085","a2":"0x80100086","a3":"0x80100087","t0":"0x80100088",
                  "t1":"0x80100089","sp":"0x8010009D","frame":40}])"));
}

TEST(TraceCommands, EventRingTailOfZeroListsTheLastEvent) {
    event_ring_clear();
    event_ring_record(EVENT_DMA_KICK, 1);
    event_ring_record(EVENT_DMA_DONE, 2);
    // A tail of 0 is raised to one event, so the newest is listed, not an empty array.
    const json tail = ask(R"({"cmd":"event_ring_tail","id":1,"n":0})");
    ASSERT_EQ(tail["ring"]["events"].size(), 1u);
    EXPECT_EQ(tail["ring"]["events"][0]["kind"], "DMA_DONE");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"event_ring_clear","id":2})"),
              "{\"id\":2,\"ok\":true,\"cleared\":true}\n\n");
}

TEST(TraceCommands, PieceListsStopBeforeTheReplyLimit) {
    // Serving an empty line prepares and clears the reply buffer but leaves the reply closed, so
    // it is opened again before text is added by hand.
    debug_test_serve("");
    debug_reply_set_open(true);
    const size_t limit = 67108864;
    // Fills the reply to about 4096 bytes below the limit. At 300 bytes each, at most 13 entries
    // still fit, so the loop below ends quickly.
    debug_server_send_line(std::string(limit - 4096, 'x').c_str());
    const std::string closing = "],\"emitted\":0}\n";
    // The list is told how long the closing text is and keeps that much room free. Without this,
    // the last entries could use up the space and the JSON would be cut off.
    DebugPieceList list(closing.size());
    const std::string entry(300, 'e');
    int added = 0;
    // A refused entry is not counted, so emitted() must equal the number of successful calls.
    while (list.add(entry))
        ++added;
    debug_server_send_line(closing.c_str());
    debug_reply_set_open(false);
    EXPECT_GT(added, 0);
    EXPECT_EQ(list.emitted(), added);
    const std::string reply(debug_reply_data(), debug_reply_length());
    // The closing text must arrive whole. It already ends with a line feed, and sending the line
    // adds another.
    EXPECT_EQ(reply.substr(reply.size() - closing.size() - 1), closing + "\n");
}

} // namespace

namespace {

TEST(ProbeCommands, MissingTracesClearedWatchAndFreezeFrame) {
    trace_rings_allocate();
    // Both rings are removed so that the dump commands meet a missing one. They are allocated
    // again after these checks because later tests share them.
    trace_ring_release(TraceRing::mmio_write);
    trace_ring_release(TraceRing::mmio_read);
    EXPECT_EQ(debug_test_serve("{\"cmd\":\"mmio_dump\",\"id\":1}"),
              "{\"id\":1,\"ok\":false,\"error\":\"mmio trace not initialized\"}\n");
    EXPECT_EQ(debug_test_serve("{\"cmd\":\"rtrace_dump\",\"id\":2}"),
              "{\"id\":2,\"ok\":false,\"error\":\"rtrace not initialized\"}\n");
    // Clearing a missing ring still answers ok and allocates nothing.
    EXPECT_EQ(debug_test_serve("{\"cmd\":\"mmio_clear\",\"id\":3}"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_FALSE(trace_ring_exists(TraceRing::mmio_write));
    trace_rings_allocate();

    // A region watch; clearing keeps only its hit limit, and a request without "pc" changes
    // nothing.
    ask("{\"cmd\":\"cyc_watch\",\"pc\":\"0x80010000\",\"end\":\"0x80010100\",\"n\":7}");
    // The end is stored as a physical address: 0x80010100 becomes 0x10100.
    EXPECT_EQ(cyc_watch().end_phys, 0x10100u);
    EXPECT_EQ(ask("{\"cmd\":\"cyc_watch\"}")["error"], "cyc_watch requires pc");
    EXPECT_EQ(cyc_watch().armed, 1);
    ask("{\"cmd\":\"cyc_watch_clear\"}");
    EXPECT_EQ(cyc_watch().armed, 0);
    EXPECT_EQ(cyc_watch().anchor_raw, 0u);
    EXPECT_EQ(cyc_watch().max_hits, 7u);

    // "frozen" compares the stored frame minus one with the frame counter as unsigned numbers.
    EXPECT_EQ(ask("{\"cmd\":\"capture_freeze\",\"frame\":0}")["frozen"], 0);
    EXPECT_EQ(ask("{\"cmd\":\"capture_freeze\",\"frame\":2000000000}")["frozen"], 0);
    // A negative frame is ignored, so the value stored by the request before is still reported.
    EXPECT_EQ(ask("{\"cmd\":\"capture_freeze\",\"frame\":-5}")["freeze_frame"], 2000000000);
    ask("{\"cmd\":\"capture_freeze\",\"frame\":0}");
}

} // namespace

namespace {

// Each ring gets more records than its dump lists, so the first sequence shows where the window
// starts. The d44 dump holds the last 32 of 100, 68 to 99, and the dispatch dump the last 64 of
// 1000, 936 to 999.
TEST(FreezeRings, DumpsListTheNewestEntriesOldestFirst) {
    // The core's plain rings, filled through their slots as their writers would.
    for (uint64_t seq = 0; seq < 100; ++seq) {
        g_memory_bus.process.g_d44_ring[seq % std::size(g_memory_bus.process.g_d44_ring)] =
            D44Record{seq, 1, 0, 0, 0, 0, 0, 0, 7};
        g_memory_bus.process.g_d44_seq = seq + 1;
    }
    for (uint64_t seq = 0; seq < 1000; ++seq) {
        g_fntrace.stats.g_disp_tail[seq % FNTRACE_DISP_TAIL_SIZE] =
            DispatchTailEntry{seq, 0x80010000u, 0, 0};
        g_fntrace.stats.g_disp_tail_seq = seq + 1;
    }
    for (uint64_t seq = 0; seq < 5000; ++seq) {
        // The ring wraps, so a slot may hold an older record. It is cleared before the two fields
        // used here are set.
        g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE] = IrqCtxRecord{};
        g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE].seq = seq;
        g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE].frame = static_cast<uint32_t>(seq);
        g_irq_diag.g_irqctx_seq = seq + 1;
    }
    const auto seqs = [](const json& reply) {
        std::vector<uint64_t> out;
        for (const json& e : reply["entries"])
            out.push_back(e["seq"]);
        return out;
    };
    const std::vector<uint64_t> d44 = seqs(ask("{\"cmd\":\"d44_ring\"}"));
    ASSERT_EQ(d44.size(), 32u);
    EXPECT_EQ(d44.front(), 68u);
    EXPECT_EQ(d44.back(), 99u);
    const std::vector<uint64_t> disp = seqs(ask("{\"cmd\":\"disp_ring\"}"));
    ASSERT_EQ(disp.size(), 64u);
    EXPECT_EQ(disp.front(), 936u);
    EXPECT_EQ(disp.back(), 999u);
    // A count above the ring size is cut to it, and the 5000 records written are enough to fill
    // every slot.
    const json all = ask("{\"cmd\":\"irqctx_ring\",\"count\":10000}");
    EXPECT_EQ(all["entries"].size(), PSX_IRQCTX_RING_SIZE);
    EXPECT_EQ(all["emitted"], PSX_IRQCTX_RING_SIZE);
    // The count is applied before the frame filter: the last 100 records are frames 4900 to 4999.
    // Both frame bounds are inclusive, unlike the exclusive upper bounds of the function trace and
    // block log, so 4950 to 4960 gives 11 entries.
    const json window = ask("{\"cmd\":\"irqctx_ring\",\"count\":100,\"frame_lo\":4950,"
                            "\"frame_hi\":4960}");
    EXPECT_EQ(seqs(window), (std::vector<uint64_t>{4950, 4951, 4952, 4953, 4954, 4955, 4956, 4957,
                                                   4958, 4959, 4960}));
    EXPECT_EQ(window["total"], 5000);
    // Zero counters make the three rings read as empty for later tests, though the slots keep
    // their contents.
    g_memory_bus.process.g_d44_seq = g_fntrace.stats.g_disp_tail_seq = g_irq_diag.g_irqctx_seq = 0;
}

} // namespace
