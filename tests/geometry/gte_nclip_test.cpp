// NCLIP's notes and statistics as the widescreen branch sites see them, and the projection notes
// the command entry hands to the widescreen engine.
#include "host_base/host_frame_count.h"
#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/ws_decision.h"

#include <psx_gte.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives NCLIP through the GTE command entry, then asks the sign helpers what a branch site would
// learn from the last result. The helpers count into a table keyed by site, and that table, like
// the exact-sign switch, lives outside CPUState, so the fixture resets it on both sides of a test.
// The last test follows a different counter, the projections noted per frame, and shows that a
// replay sandbox stops it too.
class GteNclip : public ::testing::Test {
  protected:
    CPUState cpu{};
    void SetUp() override { gte_nclip_stats_reset(); }
    void TearDown() override {
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
    }
    // Puts the vertices at (0, 0), (x1, 0) and (0, y2), so the cross product in MAC0 reduces to x1
    // * y2: nclip(10, 10) gives 100. The 16-bit casts stop a negative coordinate from spilling
    // into the other half of its word.
    void nclip(int16_t x1, int16_t y2) {
        gte_write_data(&cpu, 12, 0);
        gte_write_data(&cpu, 13, static_cast<uint16_t>(x1));
        gte_write_data(&cpu, 14, static_cast<uint32_t>(static_cast<uint16_t>(y2)) << 16);
        gte_execute(&cpu, 0x06);
    }
};

TEST_F(GteNclip, ExactSignFallsBackToTheNativeSign) {
    nclip(10, 10);
    EXPECT_EQ(static_cast<int32_t>(gte_read_data(&cpu, 24)), 100);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x80001000), 1);
    EXPECT_EQ(gte_nclip_exact_sign(-5, 0x80001000), -1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80001000), 0);
    std::vector<GteNclipStat> items(4);
    ASSERT_EQ(gte_nclip_site_stats(items.data(), 4), 1);
    EXPECT_EQ(items[0].key, 0x80001000u);
    EXPECT_EQ(items[0].count, 3u);
    EXPECT_EQ(items[0].second, 2u); // two values did not match the last NCLIP
    EXPECT_EQ(items[0].first, 0u);
}

TEST_F(GteNclip, NoPreciseSignMeansNoRescue) {
    nclip(0, 0);
    int sign = 7;
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(0, &sign), 0);
    // A return of 0 must leave the output alone; 7 is no valid sign, so a stray write would show.
    EXPECT_EQ(sign, 7);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80002000), 0);
    std::vector<GteNclipStat> items(2);
    ASSERT_EQ(gte_nclip_site_stats(items.data(), 2), 1);
    EXPECT_EQ(items[0].second, 1u); // counted as not eligible
    uint64_t hits = 1, fallbacks = 1, disagreements = 1;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    EXPECT_EQ(hits, 0u);
}

TEST_F(GteNclip, SiteTableDropsThe257thKey) {
    for (uint32_t key = 1; key <= 257; ++key)
        gte_nclip_exact_sign(0, key);
    // Room for 300 entries, so the 256 below is the table's own limit and not the buffer's.
    std::vector<GteNclipStat> items(300);
    const int n = gte_nclip_site_stats(items.data(), 300);
    EXPECT_EQ(n, 256);
    bool has_last = false;
    for (int i = 0; i < n; ++i)
        has_last = has_last || items[i].key == 257;
    EXPECT_FALSE(has_last);
    EXPECT_EQ(gte_nclip_site_stats(items.data(), 10), 10);
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(items.data(), 300), 0);
}

TEST_F(GteNclip, SandboxRecordsNoStatistics) {
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    gte_nclip_exact_sign(5, 0x80003000);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_nclip_site_stats(nullptr, 10), 0);
}

TEST(GteEntryNotes, ProjectionsAreCountedOutsideTheSandbox) {
    CPUState cpu{};
    s_frame_count = 42;
    psx_ws_note_gte_project(0); // start counting frame 42
    // Read after the note above, so the difference covers the two commands alone: one vertex for
    // RTPS plus three for RTPT.
    const uint32_t before = g_ws_decision.ws_gte_count;
    gte_execute(&cpu, 0x00080001); // RTPS
    gte_execute(&cpu, 0x00080030); // RTPT
    EXPECT_EQ(g_ws_decision.ws_gte_count, before + 4);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    gte_execute(&cpu, 0x00080030);
    gte_replay_side_effects_end();
    EXPECT_EQ(g_ws_decision.ws_gte_count, before + 4);
}

} // namespace
