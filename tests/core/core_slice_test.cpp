// Precise slices: when a block is sliced, and what a slice runs.
#include "core_test_support.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_precise_slice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint32_t kBlock = 0x80010000;

class CoreSlice : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        interrupts_init();
        psx_precise_slice_init_from_env();
        // addiu t0, t0, 1; j 0x80010100; nop
        psx_write_word(kBlock, 0x25080001);
        psx_write_word(kBlock + 4, 0x08004040);
        psx_write_word(kBlock + 8, 0);
    }
    // Brings the next scheduled event to `cycles` away.
    void event_in(uint32_t cycles) {
        i_mask = 1; // VBlank enabled, interrupts masked in SR: nothing is deliverable
        const uint32_t d = cycles_to_next_event();
        ASSERT_GT(d, cycles);
        psx_advance_cycles(d - cycles);
        psx_cyc_batch_flush();
        psx_devices_service_to_now();
        ASSERT_EQ(cycles_to_next_event(), cycles);
    }
    const core_test::ScopedEnv slice_{"PSX_PRECISE_SLICE", "1"};
    CPUState cpu_{};
};

TEST_F(CoreSlice, SwitchReadFromTheEnvironment) {
    ::setenv("PSX_PRECISE_SLICE", "0", 1);
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 0);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 1), 0) << "off: never sliced";
    ::setenv("PSX_PRECISE_SLICE", "1x", 1);
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 1);
}

TEST_F(CoreSlice, FarEventRunsCompiledNearEventSlices) {
    event_in(100);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 0), 0);
    EXPECT_EQ(g_precise_slices.stats.g_slice_fired, 0u);
    event_in(2);
    ASSERT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 0), 1);
    EXPECT_EQ(g_precise_slices.stats.g_slice_fired, 1u);
    EXPECT_EQ(cpu_.gpr[8], 1u);
    // Outside any game text the jump target is a dispatchable point.
    EXPECT_EQ(cpu_.pc, 0x80010100u);
    EXPECT_EQ(g_precise_slices.stats.g_slice_exit_reason, 1);
    EXPECT_EQ(g_precise_slices.g_precise_mode, 0);
}

TEST_F(CoreSlice, MarginWidensTheWindow) {
    const core_test::ScopedEnv margin("PSX_PRECISE_MARGIN", "50");
    event_in(53);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 0), 0);
    event_in(52);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 0), 1);
}

TEST_F(CoreSlice, ForceSlicesWithNoEventNear) {
    event_in(100000);
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 1), 1);
    EXPECT_EQ(g_precise_slices.stats.g_slice_irq_taken, 0u);
}

TEST_F(CoreSlice, NoNestingAndAnUnsupportedInstructionEndsTheSlice) {
    g_precise_slices.g_precise_mode = 1;
    EXPECT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 1), 0);
    g_precise_slices.g_precise_mode = 0;
    psx_write_word(kBlock, 0xFC000000); // an opcode the CPU does not have
    ASSERT_EQ(psx_slice_block_impl(&cpu_, kBlock, 2, 1), 1);
    EXPECT_EQ(g_precise_slices.stats.g_slice_exit_reason, 2);
}

} // namespace
