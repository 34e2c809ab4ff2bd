// Call probe diagnostics: the xprobe watch list, notes, the trip and the report; the call-return
// watch ring.
#include "core_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_dirty_ram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every case starts from the probe's state at start-up.
class CoreProbe : public ::testing::Test {
  protected:
    // The probe's state is global. Without the reset, the sequence numbers and slot 0 expected
    // below would depend on which tests ran earlier, and a watch list set by one would hide the
    // environment from another.
    void SetUp() override { psx_call_probe_reset(); }
};

// Reads the list back through the public count and getter, so the tests compare the stored, masked
// addresses in order.
std::vector<uint32_t> watch_list() {
    std::vector<uint32_t> out;
    for (int i = 0; i < dirty_ram_xprobe_watch_count(); ++i) {
        uint32_t a = 0;
        EXPECT_EQ(dirty_ram_xprobe_watch_get(i, &a), 1);
        out.push_back(a);
    }
    return out;
}

TEST_F(CoreProbe, WatchListFromTheEnvironment) {
    const core_test::ScopedEnv watch("PSX_XPROBE_WATCH", "0x8001A954, 80046264;0x80010000");
    // Nothing has set the list yet, so this first question is what makes the probe read the
    // variable.
    EXPECT_EQ(g_xprobe_watch(0x8001A954), 1);
    EXPECT_EQ(g_xprobe_watch(0x0001A954), 1) << "compared on 29 bits";
    // An entry without 0x is read as decimal: 80046264 is below 2^29, so the mask leaves it
    // unchanged, whereas 0x8001A954 loses its segment bits and becomes 0x0001A954.
    EXPECT_EQ(watch_list(),
              (std::vector<uint32_t>{0x0001A954, 80046264u & 0x1FFFFFFF, 0x00010000}));
    uint32_t a = 0;
    // Index 3 equals the count, one past the last entry, and is refused.
    EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &a), 0);
}

TEST_F(CoreProbe, WatchListTexts) {
    struct Case {
        const char* text;
        std::vector<uint32_t> list;
    };
    // A leading 0 means octal, so 010 is 8, and a run of separators makes no empty entries. The
    // first text that is no number ends the list: the 3 after x is lost. Empty and null texts both
    // leave an empty list.
    const Case cases[] = {
        {"010 \t 0x20;;,7", {8, 0x20, 7}},
        {"1 2 x 3", {1, 2}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        dirty_ram_xprobe_watch_set(c.text);
        EXPECT_EQ(watch_list(), c.list) << (c.text ? c.text : "(null)");
    }
    std::string forty;
    for (int i = 1; i <= 40; ++i)
        forty += std::to_string(i) + " ";
    dirty_ram_xprobe_watch_set(forty.c_str());
    // The list holds 32 entries; the first ones are kept and the surplus is dropped.
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 32);
    EXPECT_EQ(watch_list().back(), 32u);
}

TEST_F(CoreProbe, UnwatchedTargetsAreNotNoted) {
    dirty_ram_xprobe_watch_set("0x80010000");
    CPUState cpu{};
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80020000, 0x80030000, 0), 0);
    EXPECT_EQ(g_call_probe.g_xdet_seq, 0u);
    // The last argument tells the two sides of a call apart: 0 is recorded as site 20, and 1, used
    // in the next test, as site 21 with the name RES.
    EXPECT_EQ(dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0x80030000, 0), 1);
    EXPECT_EQ(g_call_probe.g_xdet_seq, 1u);
    EXPECT_EQ(g_call_probe.g_xdet[0].site, 20);
    EXPECT_EQ(g_call_probe.g_xdet[0].op, 6);
}

TEST_F(CoreProbe, EachReportAddsASummaryOfTheOpenFrame) {
    dirty_ram_xprobe_watch_set("0x8001A954");
    CPUState cpu{};
    s_frame_count = 5;
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80030000, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80030000, 1);
    std::vector<char> buf(1 << 16);
    dirty_ram_xprobe_json(buf.data(), buf.size());
    dirty_ram_xprobe_json(buf.data(), buf.size());
    // Reporting does not close the frame or clear its counts, so the second summary again shows
    // both crossings.
    ASSERT_EQ(g_call_probe.g_xsum_seq, 2u);
    EXPECT_EQ(g_call_probe.g_xsum[1].frame, 5u);
    EXPECT_EQ(g_call_probe.g_xsum[1].crossings, 2u);
    EXPECT_EQ(g_call_probe.g_xsum[1].a954, 2u);
    const std::string json = buf.data();
    EXPECT_NE(json.find("\n    \"trip_frame\": 5,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"op\": \"RES\", \"site\": 21"), std::string::npos) << json;
    EXPECT_NE(json.find("\"tgt\": \"0x8001A954\""), std::string::npos) << json;
    // A small buffer gets shortened lists, never an overrun.
    char small[300];
    const int n = dirty_ram_xprobe_json(small, sizeof small);
    // The result leaves out the terminator and must match the text really in the buffer, even when
    // lists were shortened.
    EXPECT_LT(n, 300);
    EXPECT_EQ(std::string(small).size(), static_cast<size_t>(n));
}

using CoreProbeDeathTest = CoreProbe;

// The body runs in a child process, so its arming and its exit don't reach the other tests. Five
// pairs make ten notes without a trip; the eleventh, the sixth call, must stop the process. The
// marker on stderr shows that it did not stop sooner, and reaching exit(0) would fail the test.
TEST_F(CoreProbeDeathTest, SixthProbedCallOfAFrameTrips) {
    EXPECT_EXIT(
        {
            dirty_ram_xprobe_watch_set("0x80010000");
            dirty_ram_xprobe_arm(10, 0, 0);
            g_call_probe.g_xprobe_env_done = 1;
            CPUState cpu{};
            for (int call = 0; call < 5; ++call) {
                dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0, 0);
                dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0, 1);
            }
            std::fprintf(stderr, "ten notes\n");
            dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "ten notes\nFATAL: xprobe: interp<->compiled boundary onset trip");
}

TEST_F(CoreProbe, CallReturnWatchRecordsOnlyTheWatchedRange) {
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00;
    EXPECT_EQ(callret_begin(&cpu, 0x80010000, 0x80020000), -1) << "not armed";
    // The range includes lo but not hi, so equal bounds watch nothing. With hi at 0x80010010 that
    // address is outside, while 0x8001000C is in.
    g_call_probe.g_callret_lo = g_call_probe.g_callret_hi = 0x80010000;
    EXPECT_EQ(callret_begin(&cpu, 0x80010000, 0x80020000), -1) << "lo == hi";
    g_call_probe.g_callret_hi = 0x80010010;
    EXPECT_EQ(callret_begin(&cpu, 0x80010010, 0x80020000), -1) << "half-open range";
    const int slot = callret_begin(&cpu, 0x8001000C, 0x80020000);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(g_call_probe.g_callret_ring[0].sp, 0x801FFF00u);
    EXPECT_EQ(g_call_probe.g_callret_ring[0].outcome, 0u);
    // The record keeps the difference between begin and end, so the counter is moved by 3 rather
    // than set.
    g_dirty_ram.process.g_dirty_ram_blocks_run += 3;
    cpu.gpr[2] = 42;
    // An outcome above 255 checks that the value is not cut to a byte: 5 + 256 is kept as 261.
    callret_end(slot, &cpu, 5 + 256);
    // A refused begin returns -1, and end ignores that slot, so slot 0 still holds 261 and not 7.
    callret_end(-1, &cpu, 7);
    EXPECT_EQ(g_call_probe.g_callret_ring[0].outcome, 261u);
    EXPECT_EQ(g_call_probe.g_callret_ring[0].end_v0, 42u);
    EXPECT_EQ(g_call_probe.g_callret_ring[0].d_blocks_run, 3u);
    // Neither the refused begins nor the ends advance the sequence.
    EXPECT_EQ(g_call_probe.g_callret_seq, 1u);
}

} // namespace
