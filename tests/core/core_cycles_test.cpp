// Cycle charging, batching, deadlines, the guest cycle scale, the load-delay model and the
// MULT/DIV and GTE stall models.
#include "core_test_support.h"

#include "psx_bios_backend.h"
#include "psx_guest_calls.h"

#include <gtest/gtest.h>

namespace {

// Every test begins with a booted CPU, devices synced to the current cycle and block deferral off.
// The cycle counters, the scale and its gates are globals rather than members of the fixture, so a
// test that changes more than the scale has to undo it itself. TearDown puts the scale back to 1,
// which ScaleStartsAtOneAndIsClamped relies on when it reads the starting values.
class Cycles : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu);
        psx_devices_service_to_now(); // deadline well ahead: devices report no event
        g_psx_cyc_bb_defer = 0;
    }
    void TearDown() override { psx_guest_cycle_scale_set(1); }
    CPUState cpu{};
};

TEST_F(Cycles, ChargeServicesOnlyAtTheDeadline) {
    // The first charge stops one cycle short of the deadline and must leave it alone. The second
    // makes the count equal to it, so equality already counts as reached. With the devices idle,
    // the next deadline is then 0x4000 cycles further on.
    psx_next_service_cycle = psx_cycle_count + 10;
    const uint64_t deadline = psx_next_service_cycle;
    psx_cpu_charge(9);
    EXPECT_EQ(psx_next_service_cycle, deadline);
    psx_cpu_charge(1); // lands exactly on it
    EXPECT_EQ(g_cycle_accounting.s_devices_synced_cycle, deadline);
    EXPECT_EQ(psx_next_service_cycle, deadline + 0x4000);
}

TEST_F(Cycles, ZeroDeadlineServicesAnyCharge) {
    // A deadline of zero is behind any count, so even a charge of 2 triggers a service, which then
    // replaces the zero with a real deadline.
    psx_next_service_cycle = 0;
    psx_cpu_charge(2);
    EXPECT_EQ(g_cycle_accounting.s_devices_synced_cycle, psx_cycle_count);
    EXPECT_NE(psx_next_service_cycle, 0u);
}

TEST_F(Cycles, BatchedChargeOutsideCompiledCode) {
    psx_next_service_cycle = psx_cycle_count + 10;
    const uint64_t start = psx_cycle_count;
    // Charges below the deadline only grow g_psx_cyc_batch, so psx_cycle_count alone reads 9 too
    // low here, while psx_get_cycle_count adds the batch in. The tenth cycle reaches the deadline
    // and commits the whole batch.
    for (int i = 0; i < 9; ++i)
        psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    EXPECT_EQ(psx_get_cycle_count(), start + 9);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, start + 10);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Cycles, CompiledCodeDefersUntilTheFlush) {
    g_psx_cyc_bb_defer = 1;
    const uint64_t start = psx_cycle_count;
    for (int i = 0; i < 100; ++i)
        psx_cyc_charge(3);
    EXPECT_EQ(psx_cycle_count, start);
    // With deferral on, all 300 cycles wait for this flush. Code that reads psx_cycle_count
    // directly must flush first.
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, start + 300);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(Cycles, CycleCountIncludesTheLocalAccumulator) {
    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_charge(5);
    EXPECT_EQ(acc, 5u);
    // This value already holds the 5 cycles waiting in acc. After the flush psx_cycle_count must
    // equal it, so moving cycles out of the accumulator neither loses nor doubles them.
    const uint64_t t = psx_get_cycle_count();
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, t);
    EXPECT_EQ(acc, 0u);
    // The pointer refers to a stack variable, so it must be cleared before the test returns, or
    // later charges would write through a dangling pointer.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(Cycles, EventsFallOnOneCycleAdvance) {
    // With every device idle the service loop walks the lag in steps up to the target.
    psx_cycle_count += 100;
    // The count was moved directly rather than through a charge, so the devices lag by 100 cycles
    // until this call. The synced mark has to land exactly on the count.
    psx_devices_service_to_now();
    EXPECT_EQ(g_cycle_accounting.s_devices_synced_cycle, psx_cycle_count);
}

TEST_F(Cycles, FrozenSpanLeavesNoTrace) {
    PsxCycleFreezeSnapshot snap{};
    const uint64_t start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_freeze_begin(&snap, 0, nullptr), 1);
    // Freezes don't nest: a second begin is refused with 0, and the first snapshot still brings
    // the count back to start below.
    EXPECT_EQ(psx_cycle_freeze_begin(&snap, 0, nullptr), 0);
    const uint64_t synced = g_cycle_accounting.s_devices_synced_cycle;
    // 0x5000 passes the deadline 0x4000 ahead, so the service point is reached inside the span.
    // Only the deadline moves on; the devices stay at their old cycle.
    psx_cpu_charge(0x5000);
    EXPECT_EQ(g_cycle_accounting.s_devices_synced_cycle, synced); // no device moved
    EXPECT_EQ(psx_next_service_cycle, psx_cycle_count + 0x4000);
    psx_cycle_freeze_end(&snap);
    EXPECT_EQ(psx_cycle_count, start);
}

TEST_F(Cycles, UnchargedSpanPastItsLimitIsThawed) {
    PsxCycleFreezeSnapshot snap{};
    const uint64_t start = psx_cycle_count;
    ASSERT_EQ(psx_cycle_uncharged_begin(&snap, 100), 1);
    // 0x5000 is far above the limit of 100, so the end call returns 0 and leaves the cycles
    // charged, where a freeze would have rolled them back.
    psx_cpu_charge(0x5000);
    EXPECT_EQ(psx_cycle_uncharged_end(&snap), 0);
    EXPECT_EQ(psx_cycle_count, start + 0x5000);
}

TEST_F(Cycles, ScaleThreeCarriesTheFraction) {
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(g_psx_gcs_recip_q16, 21845u);
    const uint64_t start = psx_get_cycle_count();
    // Each charged cycle adds 65536 / 3, cut to 21845, to a 16-bit fraction. Three make 65535, one
    // short of a whole cycle. The fourth makes 87380, which yields one cycle and leaves 87380 -
    // 65536 = 21844.
    for (int i = 0; i < 3; ++i)
        psx_cpu_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), start);
    EXPECT_EQ(g_psx_gcs_frac, 65535u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), start + 1);
    EXPECT_EQ(g_psx_gcs_frac, 21844u);
}

TEST_F(Cycles, HalfSpeedChargesHalf) {
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x8000u);
    const uint64_t start = psx_get_cycle_count();
    psx_cpu_charge(1);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), start + 1);
}

TEST_F(Cycles, ScaleStartsAtOneAndIsClamped) {
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    psx_guest_cycle_scale_set(0);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    // The scale is held within 1 to 64, so 100 becomes 64 and the reciprocal is 65536 / 64 = 1024.
    psx_guest_cycle_scale_set(100);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 1024u);
}

// Stands in for the guest word a gate watches; gate_reader returns it whatever address or width is
// asked for.
uint32_t s_gate_word = 0;
uint32_t gate_reader(uint32_t, uint32_t) {
    return s_gate_word;
}

TEST_F(Cycles, RamGates) {
    // Both gates are refused: the first address is odd for a 2-byte read, and the second is the
    // first byte past 8 MB.
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001001, 2, 0xFFFF, 1), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x00800000, 4, 0xFFFF, 1), 0);
    psx_guest_cycle_scale_set_ram_reader(gate_reader);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000, 4, 0xFF, 7), 1);
    psx_guest_cycle_scale_set(4);
    // The configured scale is 4, but the effective one stays 1 until a vblank samples the gate and
    // finds it open. 0x107 opens it because only the bits under the mask 0xFF are compared with 7.
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    s_gate_word = 0x107;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    s_gate_word = 0;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_set_gated(1);
    s_gate_word = 7;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u); // the closed mod gate wins
    // TearDown resets only the scale, so a gate left behind here would hold later tests at scale
    // 1.
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_ram_gate_clear();
}

TEST_F(Cycles, ScaleSnapshotRoundTrip) {
    psx_guest_cycle_scale_set(3);
    psx_cpu_charge(1);
    uint8_t record[12];
    psx_guest_cycle_scale_snapshot(record);
    const uint32_t frac = g_psx_gcs_frac;
    // This charge raises the fraction from 21845 to 43690, so the restore has something to undo.
    psx_cpu_charge(1);
    psx_guest_cycle_scale_restore(record);
    EXPECT_EQ(g_psx_gcs_frac, frac);
    psx_guest_cycle_scale_set(1);
    psx_guest_cycle_scale_restore(record);
    EXPECT_EQ(g_psx_gcs_frac, 0u); // at scale 1 no fraction is carried
}

TEST_F(Cycles, TwoTimedRamLoads) {
    g_psx_cyc_bb_defer = 1;
    const uint64_t t0 = psx_get_cycle_count();
    psx_cyc_load_word(&cpu, 0x80000100, 8, 0);
    EXPECT_EQ(psx_get_cycle_count() - t0, 8u); // 1 issue + 2 + 3 + 2
    EXPECT_EQ(cpu.ld_pending_cycles, 5u);
    const uint64_t t1 = psx_get_cycle_count();
    // Directly after another load the cost is 6 instead of 8, because the extra 2 applies only
    // when there is no earlier load to overlap.
    psx_cyc_load_word(&cpu, 0x80000104, 9, 0);
    EXPECT_EQ(psx_get_cycle_count() - t1, 6u); // 1 issue + 5
    EXPECT_EQ(cpu.ld_pending_cycles, 5u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(Cycles, MemoryTimingByRegion) {
    struct Case {
        uint32_t address;
        uint32_t pending;
    };
    // SPU registers, scratchpad and BIOS ROM. The scratchpad adds no pending cycles, yet the
    // target register is still noted.
    const Case cases[] = {{0x1F801C00, 2 + 36}, {0x1F800010, 0}, {0xBFC00000, 2}};
    for (const Case& c : cases) {
        cpu.ld_prev_reg = 0; // something to overlap: no extra 2
        psx_cyc_load_timing(&cpu, c.address, 4, 8, 0);
        EXPECT_EQ(cpu.ld_pending_cycles, c.pending) << std::hex << c.address;
        EXPECT_EQ(cpu.ld_pending_reg, 8u);
    }
}

uint32_t s_fake_reads = 0;
uint32_t fake_read32(uint32_t) {
    ++s_fake_reads;
    return 0xDEADBEEF;
}

TEST_F(Cycles, SpanLoadAtTheEndOfRam) {
    std::memcpy(ram + g_psx_ram_mask - 3, "\x01\x02\x03\x04", 4);
    cpu.read32 = fake_read32;
    // The last whole word of RAM is read straight from the array. One byte higher, the word would
    // run past the end, so it goes through cpu.read32 instead.
    EXPECT_EQ(psx_native_span_word(&cpu, 0x80000000 + g_psx_ram_mask - 3), 0x04030201u);
    EXPECT_EQ(s_fake_reads, 0u);
    EXPECT_EQ(psx_native_span_word(&cpu, 0x80000000 + g_psx_ram_mask - 2), 0xDEADBEEFu);
    EXPECT_EQ(s_fake_reads, 1u);
}

TEST_F(Cycles, UnalignedWordInstructions) {
    psx_write_word(0x80000200, 0xAABBCCDD);
    // Memory holds DD CC BB AA from 0x80000200 up. At offset 1, lwl puts CC DD in the upper half
    // and keeps 3344, while lwr puts AA BB CC in the lower three bytes and keeps 11. The stores
    // mirror this, and the swr result builds on the word swl left.
    EXPECT_EQ(psx_lwl(&cpu, 0x80000201, 0x11223344, 8, 0), 0xCCDD3344u);
    EXPECT_EQ(psx_lwr(&cpu, 0x80000201, 0x11223344, 8, 0), 0x11AABBCCu);
    psx_swl(&cpu, 0x80000201, 0x11223344);
    EXPECT_EQ(psx_read_word(0x80000200), 0xAABB1122u);
    psx_swr(&cpu, 0x80000202, 0x11223344);
    EXPECT_EQ(psx_read_word(0x80000200), 0x33441122u);
}

TEST_F(Cycles, MultLatencies) {
    struct Case {
        uint32_t rs;
        uint32_t mult;
        uint32_t multu;
    };
    // The latency steps up with the size of rs. 0xFFFFF800 is -2048 when signed, which is small
    // and takes 7, but a huge unsigned value that takes 14.
    const Case cases[] = {{0x7FF, 7, 7}, {0x800, 10, 10}, {0x100000, 14, 14}, {0xFFFFF800, 7, 14}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mult_latency_s(static_cast<int32_t>(c.rs)), c.mult) << std::hex << c.rs;
        EXPECT_EQ(psx_mult_latency_u(c.rs), c.multu) << std::hex << c.rs;
    }
}

TEST_F(Cycles, MfhiOneCycleEarlyIsAbsorbed) {
    psx_muldiv_set(&cpu, 1);
    const uint64_t now = psx_cycle_count;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, now);
    // A wait of one cycle costs nothing; the ready time is pulled back to now instead.
    EXPECT_EQ(cpu.muldiv_ready, now);
}

TEST_F(Cycles, MfhiFiveCyclesEarlyStalls) {
    psx_muldiv_set(&cpu, 5);
    cpu.ld_charge_reg = 3;
    cpu.ld_delay[3] = 2;
    const uint64_t now = psx_cycle_count;
    // Beyond one cycle the full wait is charged, 5 and not 4, and it also uses up the load delay
    // still held for register 3.
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, now + 5);
    EXPECT_EQ(cpu.ld_delay[3], 0u);
}

TEST_F(Cycles, DivAtHalfSpeed) {
    psx_guest_cycle_scale_set(2);
    const uint64_t ready = psx_muldiv_set(&cpu, 37);
    // 37 / 2 is 18.5, so either neighbour is accepted.
    EXPECT_GE(ready - psx_cycle_count, 18u);
    EXPECT_LE(ready - psx_cycle_count, 19u);
}

TEST_F(Cycles, GteCommandsQueue) {
    EXPECT_EQ(psx_gte_cmd_latency(0x16), 43u);
    EXPECT_EQ(psx_gte_cmd_latency(0x3F), 38u);
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
    const uint64_t start = psx_cycle_count;
    psx_gte_set(&cpu, 10);
    // The second command waits until the first is done at start + 10 and then finishes at start +
    // 20. The read therefore finds 10 cycles left and records them as pending on register 4.
    psx_gte_set(&cpu, 10);
    EXPECT_EQ(psx_cycle_count, start + 10);
    EXPECT_EQ(cpu.gte_ready, start + 20);
    psx_gte_read(&cpu, 4);
    EXPECT_EQ(cpu.ld_pending_cycles, 10u);
    EXPECT_EQ(cpu.ld_pending_reg, 4u);
}

} // namespace
