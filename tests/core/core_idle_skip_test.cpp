// The idle-loop detector driven visit by visit, as the interrupt check calls it.
#include "core_test_support.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kLoop = 0x80010040;

class CoreIdle : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        interrupts_init();
        i_mask = 1;
        psx_idle_skip_set_enabled(1);
        g_idle_skip.process.g_idle_skip_ext = 1;
        psx_idle_skip_set_host_writer(psx_host_write_word);
        psx_idle_skip_set_store_tracker(&g_memory_bus.g_psx_track_last_store,
                                        &g_memory_bus.g_guest_last_store_addr,
                                        &g_memory_bus.g_guest_last_store_val);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_resync_after_restore(psx_get_cycle_count());
    }
    // One loop iteration of `cycles`, then the interrupt check at the loop head.
    void visit(uint32_t cycles) {
        psx_advance_cycles(cycles);
        psx_cyc_batch_flush();
        psx_devices_service_to_now();
        psx_idle_note_check(&cpu_, kLoop);
    }
    CPUState cpu_{};
};

TEST_F(CoreIdle, PollingLoopSkipsToTheNextEventOnTheSixthVisit) {
    for (int v = 0; v < 5; ++v)
        visit(20);
    EXPECT_EQ(psx_idle_skip_stats().count, 0u);
    psx_advance_cycles(20);
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    const uint32_t h = interrupts_cycles_to_vblank();
    psx_idle_note_check(&cpu_, kLoop);
    ASSERT_EQ(psx_idle_skip_stats().count, 1u);
    EXPECT_EQ(psx_idle_skip_stats().cycles, 20ull * ((h + 19) / 20));
    EXPECT_EQ(psx_idle_skip_stats().last_quantum, 20u);
    // Three more matching visits are needed before the next skip.
    for (int v = 0; v < 3; ++v)
        visit(20);
    EXPECT_EQ(psx_idle_skip_stats().count, 1u);
}

TEST_F(CoreIdle, CountdownLeavesOneIterationToTheGuest) {
    cpu_.gpr[8] = 100;
    for (int v = 0; v < 6 && psx_idle_skip_stats().count == 0; ++v) {
        --cpu_.gpr[8]; // the iteration counts down, then the check at the loop head
        visit(8);
    }
    ASSERT_EQ(psx_idle_skip_stats().count, 1u);
    EXPECT_GE(cpu_.gpr[8], 1u) << "the counter never reaches its end value by a skip";
    EXPECT_LT(cpu_.gpr[8], 100u - 5);
}

TEST_F(CoreIdle, RefusedLoops) {
    // One iteration above 32,768 cycles.
    for (int v = 0; v < 8; ++v)
        visit(32769);
    EXPECT_EQ(psx_idle_skip_stats().count, 0u);
    // A device register read in every iteration.
    for (int v = 0; v < 8; ++v) {
        (void)psx_read_word(0x1F801070);
        visit(20);
    }
    EXPECT_EQ(psx_idle_skip_stats().count, 0u);
    // A store outside the counter sites restarts detection at every visit.
    for (uint32_t v = 0; v < 8; ++v) {
        psx_write_word(0x80000200, 10 - v);
        visit(20);
    }
    EXPECT_EQ(psx_idle_skip_stats().count, 0u);
}

TEST_F(CoreIdle, StoreCounterAtAConfiguredSiteIsSkippedThroughTheHostWriter) {
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_store_counter_sites(sites, 1);
    uint32_t value = 1000;
    psx_write_word(0x80000200, value);
    for (int v = 0; v < 8 && psx_idle_skip_stats().count == 0; ++v) {
        psx_write_word(0x80000200, --value);
        visit(20);
    }
    ASSERT_EQ(psx_idle_skip_stats().count, 1u);
    const uint32_t now = psx_read_word(0x80000200);
    EXPECT_LT(now, value);
    EXPECT_GE(now, 1u);
}

TEST_F(CoreIdle, OffDuringNetplayOrWhenSwitchedOff) {
    psx_idle_skip_set_enabled(0);
    for (int v = 0; v < 8; ++v)
        visit(20);
    EXPECT_EQ(psx_idle_skip_stats().count, 0u);
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
}

} // namespace
