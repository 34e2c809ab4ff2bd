// The VSync-query shortcut: the answer for VSync(-1), its refusals and the site lists.
#include "core_test_support.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_vsync_query_hle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kFunc = 0x80050000;
constexpr uint32_t kCounter = 0x80090010;
constexpr uint32_t kGpuStatPtr = 0x80090020;
constexpr uint32_t kTimer1Ptr = 0x80090024;
constexpr uint32_t kCache = 0x80090028;
constexpr uint32_t kReturn = 0x80012344;
constexpr uint32_t kSp = 0x801FFE00;

class CoreVsyncQuery : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        interrupts_init();
        psx_vsync_query_hle_reset();
        psx_write_word(kCounter, 77);
        psx_write_word(kGpuStatPtr, 0x1F801814);
        psx_write_word(kTimer1Ptr, 0x1F801110);
        psx_write_word(kCache, 1234);
        cpu_.gpr[4] = 0xFFFFFFFF;
        cpu_.gpr[16] = 0x1616;
        cpu_.gpr[17] = 0x1717;
        cpu_.gpr[29] = kSp;
        cpu_.gpr[31] = kReturn;
    }
    std::string stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }
    CPUState cpu_{};
};

TEST_F(CoreVsyncQuery, UnconfiguredDeclinesEveryTarget) {
    for (uint32_t target : {0u, kFunc, 0x80000000u})
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, target), 0) << target;
}

TEST_F(CoreVsyncQuery, ConfiguredQueryReturnsCounterAndCache) {
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc + 4), 0);
    const uint64_t before = psx_get_cycle_count() + g_psx_cyc_batch;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 1);
    psx_cyc_batch_flush();
    EXPECT_EQ(cpu_.pc, kReturn);
    EXPECT_EQ(cpu_.gpr[2], 77u);
    EXPECT_EQ(cpu_.gpr[3], 1234u);
    EXPECT_EQ(cpu_.gpr[16], 0x1616u);
    EXPECT_EQ(cpu_.gpr[17], 0x1717u);
    EXPECT_EQ(cpu_.gpr[29], kSp);
    EXPECT_EQ(cpu_.gpr[31], kReturn);
    EXPECT_EQ(psx_read_word(kSp - 8), kReturn);
    EXPECT_EQ(psx_read_word(kSp - 12), 0x1717u);
    EXPECT_EQ(psx_read_word(kSp - 16), 0x1616u);
    // At least the 24 instruction steps are charged.
    EXPECT_GE(psx_get_cycle_count() - before, 24u);
    EXPECT_NE(stats().find("\"handled\":1,"), std::string::npos) << stats();
}

TEST_F(CoreVsyncQuery, RefusalsAreCountedByReason) {
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    cpu_.gpr[4] = 0; // a real wait
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 0);
    cpu_.gpr[4] = 0xFFFFFFFF;
    psx_write_word(kGpuStatPtr, 0x1F801810); // the game moved the pointer
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 0);
    psx_write_word(kGpuStatPtr, 0x1F801814);
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(0), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 0);
    EXPECT_EQ(cpu_.gpr[29], kSp);
    const std::string s = stats();
    EXPECT_NE(s.find("\"calls\":3,\"handled\":0,\"fallback_mode\":2,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"fallback_layout\":1,"), std::string::npos) << s;
}

TEST_F(CoreVsyncQuery, SiteListsKeepDistinctSitesUpTo48) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    for (uint32_t i = 0; i < 60; ++i)
        psx_vsync_query_hle_add_event_horizon_site(0x80010000 + 4 * (i % 50));
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000);
    const std::string s = stats();
    EXPECT_NE(s.find("\"horizon_sites\":48,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"extra_horizon_sites\":1,"), std::string::npos) << s;
    // No disc load runs: a site call does not move time ahead.
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    cpu_.gpr[31] = 0x80010000;
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 1);
    uint64_t hits = 9, cycles = 9;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(cycles, 0u);
}

// A reset forgets the configuration, the site lists and the counts and turns every switch back to
// its start-up setting.
TEST_F(CoreVsyncQuery, ResetStartsEverythingAfresh) {
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 1);
    psx_vsync_query_hle_add_event_horizon_site(0x80010000);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80020000);
    psx_vsync_query_hle_set_horizon_enabled(0);
    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    psx_vsync_query_hle_set_horizon_any(1);
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 0);

    psx_vsync_query_hle_reset();
    EXPECT_EQ(stats(), "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,"
                       "\"horizon_any\":0,\"calls\":0,\"handled\":0,\"fallback_mode\":0,"
                       "\"fallback_diagnostic\":0,\"fallback_layout\":0,\"horizon_sites\":0,"
                       "\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":0,"
                       "\"extra_horizon_hits\":0,\"extra_horizon_cycles\":0");
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 0) << "the configuration is forgotten";
    psx_vsync_query_hle_configure(kFunc, kCounter, kGpuStatPtr, kTimer1Ptr, kCache);
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu_, kFunc), 1) << "the query is on again";
}

} // namespace
