// Diagnostics of the interrupt check (delivery records, path and delivery counters, the cosim
// hash), of the SPU sample events, and of the DMA controller (trace ring, CD-ROM history, state).
#include "core_irq_support.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_dma_trace.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_starvation.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/spu/spu.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns a reference to the live counters, so a test has to copy a value before its action and
// compare the difference afterwards. Holding the reference instead would compare the counter with
// itself.
const psx_core_internal::InterruptStats& irq_stats() {
    return psx_core_internal::g_irq.stats;
}

using core_test::g_handler;

// The interrupt fixture with its handler already armed: on entry to a test, VBlank is pending and
// enabled, so one check delivers it. The audio pump is a process-wide hook, so it is taken out
// after each test; otherwise a later test would still call this file's pump functions.
struct CoreIrqDiag : core_test::IrqFixture {
    void SetUp() override {
        IrqFixture::SetUp();
        arm_handler();
    }
    void TearDown() override { psx_set_midframe_audio_pump(nullptr); }
};

TEST_F(CoreIrqDiag, DeliveryRecordHoldsEntryAndExit) {
    // The sequence number is read before the delivery because it names the record about to be
    // written: that record lands at seq modulo the ring size, and the counter then moves to seq +
    // 1.
    const uint64_t seq = g_irq_diag.g_irqctx_seq;
    const uint64_t delivered = irq_stats().g_irq_deliver_count;
    const uint64_t vblanks = irq_stats().g_vblank_deliver_count;
    const uint64_t line0 = irq_stats().g_exc_src_deliveries[0];
    const uint64_t exits = irq_stats().g_exc_exits_total;
    psx_check_interrupts_at(&cpu, 0x80012344);
    ASSERT_EQ(g_handler.calls, 1);
    ASSERT_EQ(g_irq_diag.g_irqctx_seq, seq + 1);
    const IrqCtxRecord& r = g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(r.seq, seq);
    EXPECT_EQ(r.istat, 1u);
    EXPECT_EQ(r.imask, 1u);
    // 0x401 is interrupt enable (bit 0) plus the mask bit of the hardware interrupt line (bit 10).
    // The record holds the status from before exception entry, which would have cleared bit 0.
    EXPECT_EQ(r.sr, 0x401u);
    EXPECT_EQ(r.vblank_pending, 1u);
    EXPECT_EQ(r.resume_candidate, 0x80012344u);
    EXPECT_EQ(r.epc, 0x80012344u);
    // The exit address equals the address handed to the check, so the interrupted code resumes
    // exactly where it stopped.
    EXPECT_EQ(r.exit_pc, 0x80012344u);
    EXPECT_EQ(r.escape_reason, 1u);
    EXPECT_EQ(r.same_thread, 1u);
    EXPECT_EQ(r.restored, 1u);
    // Entry values follow the pattern 0x1000 plus the register number: v0 is register 2, sp 29 and
    // ra 31. The different exit value of v0 shows that the record samples the registers twice, at
    // entry and at exit.
    EXPECT_EQ(r.v0_entry, 0x1002u);
    EXPECT_EQ(r.v0_exit, 0xDEAD0002u);
    EXPECT_EQ(r.ra_entry, 0x1000u + 31);
    EXPECT_EQ(r.sp_entry, 0x1000u + 29);
    EXPECT_GE(r.cycle_exit, r.cycle_entry);
    EXPECT_EQ(irq_stats().g_irq_deliver_count, delivered + 1);
    EXPECT_EQ(irq_stats().g_vblank_deliver_count, vblanks + 1);
    EXPECT_EQ(irq_stats().g_exc_src_deliveries[0], line0 + 1);
    EXPECT_EQ(irq_stats().g_exc_exits_total, exits + 1);
}

TEST_F(CoreIrqDiag, SoftwareInterruptCountsUnderNoLine) {
    i_stat = 0;
    cpu.cop0[PSX_COP0_SR] = 0x101;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;
    const uint64_t none = irq_stats().g_exc_src_deliveries[11];
    psx_check_interrupts_at(&cpu, 0x80012344);
    ASSERT_EQ(g_handler.calls, 1);
    EXPECT_EQ(irq_stats().g_exc_src_deliveries[11], none + 1);
}

TEST_F(CoreIrqDiag, LastVBlankRecordIsLogged) {
    psx_check_interrupts_at(&cpu, 0x80012344);
    // A null tag is a valid input and is printed as a question mark.
    for (const char* tag : {"load", static_cast<const char*>(nullptr)}) {
        ::testing::internal::CaptureStderr();
        interrupts_log_last_vblank_irqctx(tag);
        const std::string out = ::testing::internal::GetCapturedStderr();
        const std::string want =
            std::string("fenwarp: rb irqctx ") + (tag ? tag : "?") + " vb seq=";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The sequence number that follows is left out of the comparison.
        EXPECT_EQ(out.rfind(want, 0), 0u) << out;
        EXPECT_NE(out.find("restored=1 same_thr=1 reason=1 exit_pc=80012344 epc=80012344 "
                           "v0_exit=dead0002 v0_saved=00001002"),
                  std::string::npos)
            << out;
    }
}

TEST_F(CoreIrqDiag, PathCountersFollowTheCheck) {
    struct Case {
        const char* name;
        uint32_t istat;
        uint32_t sr;
        int path; // 0 fast masked, 1 fast nothing pending, 2 evaluated and delivered
    };
    // The status value separates the first two paths: 0x400 unmasks the line but has interrupts
    // disabled, while 0x401 has both bits set and leaves the outcome to I_STAT.
    const Case cases[] = {
        {"masked", 1, 0x400, 0},
        {"nothing pending", 0, 0x401, 1},
        {"delivered", 1, 0x401, 2},
    };
    for (const Case& c : cases) {
        interrupts_init();
        i_mask = 1;
        i_stat = c.istat;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        uint64_t before[6];
        uint64_t after[6];
        // The snapshot comes after the reset and the register set-up, so the difference covers the
        // one check below and nothing that the reset did to the counters.
        psx_interrupt_check_path_diag(&before[0], &before[1], &before[2], &before[3], &before[4],
                                      &before[5]);
        psx_check_interrupts_at(&cpu, 0x80012344);
        psx_interrupt_check_path_diag(&after[0], &after[1], &after[2], &after[3], &after[4],
                                      &after[5]);
        // Index 0 moves on each check, whatever its path. The comparisons below add 0 or 1, so a
        // case also fails if a counter of another path moves. A delivered check moves indexes 4
        // and 5 together.
        EXPECT_EQ(after[0], before[0] + 1) << c.name;
        EXPECT_EQ(after[1], before[1] + (c.path == 0)) << c.name;
        EXPECT_EQ(after[2], before[2] + (c.path == 1)) << c.name;
        EXPECT_EQ(after[4], before[4] + (c.path == 2)) << c.name;
        EXPECT_EQ(after[5], before[5] + (c.path == 2)) << c.name;
    }
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 0u); // reset by the last boot reset
    // Each output pointer is optional; a call with none of them must simply return.
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(CoreIrqDiag, DeliveryTestCountsItsVerdicts) {
    struct Case {
        const char* name;
        uint32_t istat;
        uint32_t sr;
        bool cooldown;
        int counter; // index in the delivery diagnostics
        int want;
    };
    // Each case differs from the deliverable one in a single condition: no pending line, the mask
    // bit 10 missing from the status, or a cooldown still running. That ties each refusal to its
    // own counter.
    const Case cases[] = {
        {"deliver", 1, 0x401, false, 1, 1},
        {"nothing pending", 0, 0x401, false, 2, 0},
        {"masked by status", 1, 0x001, false, 3, 0},
        {"cooldown", 1, 0x401, true, 4, 0},
    };
    for (const Case& c : cases) {
        interrupts_init();
        if (c.cooldown) {
            // A real delivery is the way into the cooldown: the handler leaves the line pending,
            // and no cycles pass before the question below. It happens before the snapshot, so its
            // own counts stay out of the difference.
            i_stat = i_mask = 1;
            cpu.cop0[PSX_COP0_SR] = 0x401;
            psx_check_interrupts_at(&cpu, 0x80012344); // unacknowledged: 8,192 cycles
        }
        i_mask = 1;
        i_stat = c.istat;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        uint64_t before[6];
        uint64_t after[6];
        psx_interrupt_delivery_diag(&before[0], &before[1], &before[2], &before[3], &before[4],
                                    &before[5]);
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), c.want) << c.name;
        psx_interrupt_delivery_diag(&after[0], &after[1], &after[2], &after[3], &after[4],
                                    &after[5]);
        // All six counters are compared, so a verdict must move its own and leave the other five
        // alone. Indexes 0 and 5 belong to no case and have to stay still throughout.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(after[i], before[i] + (i == c.counter)) << c.name << " counter " << i;
    }
}

TEST_F(CoreIrqDiag, FreezeDiagShowsCooldownAndDeliveries) {
    psx_check_interrupts_at(&cpu, 0x80012344); // the handler leaves I_STAT as it was
    uint64_t checks = 0, cooldown = 0, deliveries = 0, refused = 0;
    // The start values -1 and 9 cannot pass the checks below, so both outputs must really be
    // written.
    int32_t since_vblank = -1;
    uint8_t in_exc = 9;
    psx_get_freeze_diag(&checks, &since_vblank, &in_exc, &cooldown, &deliveries, &refused);
    EXPECT_EQ(checks, 1u);
    EXPECT_EQ(since_vblank, 0);
    EXPECT_EQ(in_exc, 0);
    EXPECT_EQ(cooldown, 8192u);
    EXPECT_EQ(deliveries, 1u);
    EXPECT_EQ(refused, 0u);
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(CoreIrqDiag, NestedCheckRefusedByEscapeReason) {
    g_handler.nested_check = true; // the sentinel EPC sets escape reason 3 for the handler
    // The refusal is expected in two places: the counter of this particular gate and the total
    // that the freeze diagnostics report. The handler count staying at 1 shows that the nested
    // check did not enter the handler again.
    const uint64_t gate = irq_stats().g_nestgate_escreason;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(irq_stats().g_nestgate_escreason, gate + 1);
    uint64_t refused = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &refused);
    EXPECT_EQ(refused, 1u);
}

TEST_F(CoreIrqDiag, MaskedChecksInTheHandlerRefuseAPendingLine) {
    // Each block end of a handler that keeps interrupts masked refuses a pending enabled line
    // (what the freeze watchdog counts as an exception storm); with nothing pending it refuses
    // nothing.
    struct Case {
        const char* name;
        uint32_t ack;
        uint64_t refused;
    };
    for (const Case c : {Case{"VBlank left pending", 0, 5}, Case{"VBlank acknowledged", 1, 0}}) {
        SCOPED_TRACE(c.name);
        // Arming comes first in each pass because the previous pass may have acknowledged VBlank
        // and has already used the handler; a call count of 1 is expected both times. The two
        // settings below must follow it.
        arm_handler();
        g_handler.masked_checks = 5;
        g_handler.ack = c.ack;
        uint64_t before = 0, after = 0;
        psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &before);
        const uint64_t gate = irq_stats().g_nestgate_iec;
        psx_check_interrupts_at(&cpu, 0x80012344);
        EXPECT_EQ(g_handler.calls, 1);
        psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &after);
        // Five masked checks with the line still pending give 5 refusals; after the
        // acknowledgement the same five checks give 0. Differences are used so that the first
        // case's refusals do not count in the second.
        EXPECT_EQ(after - before, c.refused);
        EXPECT_EQ(irq_stats().g_nestgate_iec - gate, c.refused);
        interrupts_resync_after_restore(); // no cooldown before the next case
    }
}

TEST_F(CoreIrqDiag, CosimHashFoldsCounterStampAndFlag) {
    interrupts_set_cycles_since_vblank(0x01020304);
    const uint64_t stamp = psx_get_cycle_count(); // set by the boot reset
    uint64_t want = 0x14650FB0739D0383ull;
    // The 64-bit FNV-1a step, xor a byte and then multiply by the prime, taking the low byte
    // first. Folding 0x01020304 over 4 bytes feeds 04, 03, 02, 01.
    auto fold = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            want ^= (v >> (8 * i)) & 0xFF;
            want *= 0x100000001B3ull;
        }
    };
    // Order and widths are part of the expected hash: 4 bytes of counter, 8 of cycle stamp, 1 of
    // flag. The zero flag still has to be folded, because its multiplication changes the result.
    fold(0x01020304, 4);
    fold(stamp, 8);
    fold(0, 1);
    EXPECT_EQ(interrupts_cosim_hash(0x14650FB0739D0383ull), want);
    uint32_t counter = 0;
    uint8_t flag = 7;
    interrupts_cosim_dump(&counter, &flag);
    EXPECT_EQ(counter, 0x01020304u);
    EXPECT_EQ(flag, 0);
}

// Shared by both pump functions below, which take no argument to carry a count. A test sets it to
// zero just before the step whose calls it counts.
int g_pumps = 0;
void count_pump() {
    ++g_pumps;
}

TEST_F(CoreIrqDiag, SpuSampleQueriesCountTheirRefusals) {
    spu_init();
    psx_set_midframe_audio_pump(nullptr);
    uint64_t null_rejects = irq_stats().g_spu_sample_pump_null_rejects;
    // UINT32_MAX stands for no coming event. The missing pump is what gets counted here, although
    // the SPU interrupt is disabled as well.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), UINT32_MAX);
    EXPECT_EQ(irq_stats().g_spu_sample_pump_null_rejects, null_rejects + 1);

    psx_set_midframe_audio_pump(count_pump);
    const uint64_t ctrl_rejects = irq_stats().g_spu_sample_ctrl_rejects;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), UINT32_MAX); // SPU interrupt disabled
    EXPECT_EQ(irq_stats().g_spu_sample_ctrl_rejects, ctrl_rejects + 1);

    spu_write(0x1F801DAA, 0x8040); // SPU on, interrupt enabled
    ASSERT_NE(spu_ctrl_read() & 0x40, 0);
    // Rounds up to a multiple of 768 and adds two more periods. From cycle 1000, for example, the
    // remainder is 232, so 2304 - 232 = 2072 is added and the count becomes 3072, which is 4 *
    // 768.
    psx_cycle_count += 768 * 3 - psx_get_cycle_count() % 768; // onto a boundary
    const uint64_t enabled = irq_stats().g_spu_sample_enabled_queries;
    // On a boundary the next event is a whole period away, not zero cycles; a zero here would make
    // the event due again at once.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    EXPECT_EQ(irq_stats().g_spu_sample_enabled_queries, enabled + 1);
    EXPECT_EQ(irq_stats().g_spu_sample_last_query_phase, 0u);
    EXPECT_EQ(irq_stats().g_spu_sample_last_query_delta, 768u);

    g_pumps = 0;
    const uint64_t pumps = irq_stats().g_spu_sample_service_pumps;
    const uint64_t raw = irq_stats().g_spu_sample_raw_boundaries;
    EXPECT_TRUE(psx_spu_sample_event_service());
    EXPECT_EQ(g_pumps, 1);
    EXPECT_EQ(irq_stats().g_spu_sample_service_pumps, pumps + 1);
    EXPECT_EQ(irq_stats().g_spu_sample_raw_boundaries, raw + 1);
    psx_cycle_count += 5;
    EXPECT_FALSE(psx_spu_sample_event_service()); // between boundaries: counted, no pump
    EXPECT_EQ(g_pumps, 1);
    EXPECT_EQ(irq_stats().g_spu_sample_last_service_phase, 5u);
}

// An audio pump that makes the VBlank due on a service pass's last cycle: the VBlank is raised
// in that same pass, not one pass later.
void vblank_due_pump() {
    // Only the first call moves the counter. The VBlank raised in that pass calls the pump again,
    // and without the test for 1 that second call would make another VBlank due.
    if (++g_pumps == 1) interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles);
}

TEST_F(CoreIrqDiag, VBlankMadeDueByTheAudioPumpIsRaisedInTheSamePass) {
    constexpr uint32_t kSampleCycles = 768;
    spu_init();
    spu_write(0x1F801DAA, 0x8040); // SPU on, interrupt enabled
    psx_set_midframe_audio_pump(vblank_due_pump);
    // Catches the devices up first, so the pass under test covers only the cycles added below. The
    // resets have to follow it, since this call may itself run the pump, advance the VBlank
    // counter or raise a line.
    psx_devices_service_to_now();
    interrupts_set_cycles_since_vblank(0);
    i_stat = 0;
    g_pumps = 0;
    // Adds between 1 and 768 cycles: from 1000 it adds 536 and reaches 1536, and from an exact
    // boundary it adds a full period. The boundary is therefore the last cycle of the pass.
    psx_cycle_count += kSampleCycles - psx_get_cycle_count() % kSampleCycles; // the next boundary
    psx_devices_service_to_now();
    EXPECT_EQ(g_pumps, 2); // the sample event's, then the VBlank's own
    EXPECT_EQ(i_stat & 1, 1u);
    // Zero means that the counter restarted when the VBlank was raised and that no cycles of the
    // pass remained to be added to it.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// The hooks can be called without any boot or fixture, and even an explicit record leaves the
// total and the number of copied records at zero.
TEST(CoreIrqDiagStarvation, HooksRecordNothing) {
    starvation_ring_reset();
    starvation_ring_record(1, 2, 3, StarvationSioState{});
    starvation_watchdog_heartbeat();
    starvation_watchdog_check();
    starvation_ring_pc_sample();
    starvation_ring_dump();
    StarvationRecord out[2]{};
    EXPECT_EQ(starvation_ring_total(), 0u);
    EXPECT_EQ(starvation_ring_get(out, 2), 0u);
}

// ---- DMA ----

struct CoreDmaDiag : CoreIrqDiag {
    void SetUp() override {
        CoreIrqDiag::SetUp();
        // Drops the VBlank that arming the handler left pending and enabled, so an interrupt bit
        // seen in the DMA tests comes from the DMA controller.
        i_stat = 0;
        i_mask = 0;
    }
};

TEST_F(CoreDmaDiag, TraceRecordsDicrWriteStartAndCompletion) {
    // DPCR gives each channel four bits with the enable on top, so channel n uses bit 4n + 3: 27
    // for channel 6, and below 15 for channel 3 and 19 for channel 4.
    dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 27));
    g_debug_last_store_pc = 0x80010ABC;
    dma_write(0x1F8010F4, 0x00C00000); // master enable, channel 6 enabled
    // Address and length must be in place before the control write, because that write starts the
    // transfer. Its value sets the start bits 24 and 28 and, with bit 1, a downward address step.
    dma_write(0x1F8010E0, 0x80010010);
    dma_write(0x1F8010E4, 4);
    dma_write(0x1F8010E8, 0x11000002);
    // In integers this is 4 * 272 / 256 = 4 cycles, which is enough for four words.
    dma_advance(4 * 0x110 / 0x100); // the clear's time: 0x110 cycles per 0x100 words
    const DmaTraceRecord* ring = nullptr;
    // Exactly three records: the DICR write, the start and the completion. The DPCR, address and
    // length writes leave no trace.
    ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
    const DmaTraceRecord& w = ring[0];
    EXPECT_EQ(w.kind, PSX_DMA_TRACE_KIND_DICR);
    EXPECT_EQ(w.channel, -1);
    EXPECT_EQ(w.address, 0x1F8010F4u);
    EXPECT_EQ(w.value, 0x00C00000u);
    EXPECT_EQ(w.mask, 0xFFFFFFFFu);
    EXPECT_EQ(w.dicr_before, 0u);
    EXPECT_EQ(w.dicr_after, 0x00C00000u);
    EXPECT_EQ(w.store_pc, 0x80010ABCu);
    const DmaTraceRecord& s = ring[1];
    EXPECT_EQ(s.seq, 1u);
    EXPECT_EQ(s.kind, PSX_DMA_TRACE_KIND_START);
    EXPECT_EQ(s.channel, 6);
    EXPECT_EQ(s.words, 4u);
    EXPECT_EQ(s.madr, 0x80010010u);
    EXPECT_EQ(s.bcr, 4u);
    EXPECT_EQ(s.dicr_before, s.dicr_after);
    const DmaTraceRecord& c = ring[2];
    EXPECT_EQ(c.kind, PSX_DMA_TRACE_KIND_COMPLETE);
    EXPECT_EQ(c.channel, 6);
    EXPECT_EQ(c.chcr & (1u << 24), 0u);
    EXPECT_EQ(c.dicr_before, 0x00C00000u);
    // Channel 6 sets its flag at bit 24 + 6 = 30 and the master flag is bit 31, so 0xC0000000
    // joins the unchanged enable bits. The controller then raises bit 3 of I_STAT, checked below.
    EXPECT_EQ(c.dicr_after, 0xC0C00000u); // flag 6 and the master flag
    EXPECT_EQ(c.istat_before & 8, 0u);
    EXPECT_EQ(c.istat_after & 8, 8u);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

TEST_F(CoreDmaDiag, TraceRingWraps) {
    // Runs one write past the ring size, so the last record overwrites slot 0 while slot 1 keeps
    // sequence 1. The returned total goes on counting beyond the capacity, so it cannot be used as
    // the number of stored records.
    for (uint32_t i = 0; i <= PSX_DMA_TRACE_SIZE; ++i)
        dma_write(0x1F8010F4, i & 0x7F);
    const DmaTraceRecord* ring = nullptr;
    EXPECT_EQ(dma_debug_get_trace(&ring), PSX_DMA_TRACE_SIZE + 1u);
    EXPECT_EQ(ring[0].seq, PSX_DMA_TRACE_SIZE);
    EXPECT_EQ(ring[1].seq, 1u);
}

TEST_F(CoreDmaDiag, CdromHistoryKeepsFirstAndLastWords) {
    cdrom_dma_history_open(0x1000, 40, 40, 0x11000000, 0x07654321, 0);
    for (uint32_t i = 0; i < 40; ++i)
        cdrom_dma_history_word(0xC0DE0000 + i);
    // The end address is exclusive: 40 words of 4 bytes are 0xA0 bytes after 0x1000.
    cdrom_dma_history_close(0x10A0, 0, true);
    cdrom_dma_history_word(1); // no open record: ignored
    const CdromDmaHistoryRecord* ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    const CdromDmaHistoryRecord& r = ring[0];
    EXPECT_EQ(r.ram_start, 0x1000u);
    EXPECT_EQ(r.ram_end, 0x10A0u);
    EXPECT_EQ(r.words, 40u);
    EXPECT_EQ(r.moved, 40u);
    EXPECT_EQ(r.completed, 1);
    ASSERT_EQ(r.first_count, 16);
    ASSERT_EQ(r.last_count, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(r.first_words[i], 0xC0DE0000 + i);
        // Of 40 words the last 16 start at index 40 - 16 = 24, and they must read oldest first
        // once the record is closed. Words 16 to 23 are in neither list.
        EXPECT_EQ(r.last_words[i], 0xC0DE0000 + 24 + i);
    }
    dma_debug_clear_cdrom_history();
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
}

TEST_F(CoreDmaDiag, CancelledCdromTransferClosesItsHistoryAndState) {
    dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 15));
    dma_write(0x1F8010B0, 0x80020000);
    dma_write(0x1F8010B4, 16);
    dma_write(0x1F8010B8, 0x11000000); // to RAM; the drive has no data, so it waits
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[3].busy, 1u);
    EXPECT_EQ(st.channels[3].words_left, 16u);
    EXPECT_EQ(st.channels[3].madr, 0x80020000u);
    // The total counts closed records only, so the waiting transfer is not visible here yet.
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u); // still open
    dma_write(0x1F8010B8, 0x00000000);                   // cancelled
    const CdromDmaHistoryRecord* ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    // The history stores the physical address, 0x20000, while the channel state above shows the
    // register as written, 0x80020000.
    EXPECT_EQ(ring[0].ram_start, 0x20000u);
    EXPECT_EQ(ring[0].words, 16u);
    // The requested length stays at 16 although nothing was moved; together with the cleared
    // completion flag this tells a cancelled transfer from a finished one.
    EXPECT_EQ(ring[0].moved, 0u);
    EXPECT_EQ(ring[0].completed, 0);
    dma_debug_get_state(&st);
    EXPECT_EQ(st.channels[3].busy, 0u);
}

TEST_F(CoreDmaDiag, StateShowsPendingCompletion) {
    dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 19));
    dma_write(0x1F8010C0, 0x80030000);
    dma_write(0x1F8010C4, 8);
    dma_write(0x1F8010C8, 0x01000201); // SPU, from RAM, block mode
    DmaDebugState st{};
    dma_debug_get_state(&st);
    EXPECT_EQ(st.dpcr, dma_get_dpcr());
    EXPECT_EQ(st.channels[4].busy, 1u);
    EXPECT_EQ(st.channels[4].words_left, 8u);
    // No cycles have passed since the start, so the full time is still pending: 8 * 48 = 384
    // cycles.
    EXPECT_EQ(st.channels[4].cycles, 8u * 48); // 48 cycles a word
    // A null destination is accepted and ignored.
    dma_debug_get_state(nullptr);
}

} // namespace
