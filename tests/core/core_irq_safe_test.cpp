// Whether a snapshot may be taken at the current resume point, and how the dirty-RAM pump site
// reaches the interrupt check's delivery records and resets.
#include "core_irq_support.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_syscalls.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The latched and the asked resume PC in the passing cases. It is nonzero and word-aligned, so
// kResume + 2 breaks alignment alone and kResume + 4 is a valid address that merely differs.
constexpr uint32_t kResume = 0x80010000;

struct CoreIrqSafe : core_test::IrqFixture {
    // The pump site, resume latch, depths and phase are globals that outlive the fixture. They are
    // cleared here and not at the end of a test, because a failed ASSERT leaves the test body
    // early; a call-unit depth left at 1 would turn later answers at a pump site to 0.
    void TearDown() override {
        g_dirty_ram.g_cosim_dirty_pump_site = 0;
        g_dirty_ram.g_dirty_safe_resume_pc = 0;
        g_dirty_ram.g_call_unit_depth = 0;
        g_dispatch.g_psx_dispatch_depth = 0;
        g_dirty_ram.g_dirty_interp_active = 0;
        g_dirty_ram.g_exec_phase = 0;
        psx_snapshot_host_call_reset();
    }
};

// One row of inputs and the answer wanted. dirty_pc goes into the latch while pc is the address
// asked about, so a row can make them disagree. host_calls counts begins that get no matching end.
struct SafetyCase {
    const char* name;
    int32_t site;
    uint32_t dirty_pc;
    uint32_t pc;
    uint32_t host_calls;
    int32_t call_units;
    int32_t dispatch_depth;
    int expected;
};

// At site 0 only an open host call forbids a snapshot: the first row passes with a call unit,
// dispatch depth 3 and PC 0. At a pump site all conditions must hold: site 1, 2, 3, 4 or 6, no
// host call or call unit, dispatch depth at most 1, and a nonzero aligned PC equal to the latch.
TEST_F(CoreIrqSafe, SnapshotSafetyFollowsSiteAndResumePoint) {
    const SafetyCase cases[] = {
        {"no site, anything goes", 0, 0, 0, 0, 1, 3, 1},
        {"no site but a host call", 0, 0, kResume, 1, 0, 0, 0},
        {"site with a host call", 1, kResume, kResume, 1, 0, 0, 0},
        {"site 1", 1, kResume, kResume, 0, 0, 0, 1},
        {"site 2", 2, kResume, kResume, 0, 0, 1, 1},
        {"site 3", 3, kResume, kResume, 0, 0, 0, 1},
        {"site 4", 4, kResume, kResume, 0, 0, 0, 1},
        {"site 5 after an interpreted call", 5, kResume, kResume, 0, 0, 0, 0},
        {"site 6", 6, kResume, kResume, 0, 0, 0, 1},
        {"site 7 precise slice", 7, kResume, kResume, 0, 0, 0, 0},
        {"unknown site above", 8, kResume, kResume, 0, 0, 0, 0},
        {"negative site", -1, kResume, kResume, 0, 0, 0, 0},
        {"call unit active", 1, kResume, kResume, 0, 1, 0, 0},
        {"nested dispatch", 1, kResume, kResume, 0, 0, 2, 0},
        {"pc zero", 1, 0, 0, 0, 0, 0, 0},
        {"pc unaligned", 1, kResume + 2, kResume + 2, 0, 0, 0, 0},
        {"no dirty resume pc", 1, 0, kResume, 0, 0, 0, 0},
        {"dirty resume pc elsewhere", 1, kResume + 4, kResume, 0, 0, 0, 0},
    };
    for (const SafetyCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_dirty_ram.g_cosim_dirty_pump_site = c.site;
        g_dirty_ram.g_dirty_safe_resume_pc = c.dirty_pc;
        g_dirty_ram.g_call_unit_depth = c.call_units;
        g_dispatch.g_psx_dispatch_depth = c.dispatch_depth;
        // Begins are never paired with ends here, so without this reset the host call of the third
        // row would still be open in the "site 1" row and make it fail.
        psx_snapshot_host_call_reset();
        for (uint32_t n = 0; n < c.host_calls; ++n)
            psx_snapshot_host_call_begin();
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.expected);
        // The argument-free form asks about the dirty resume PC itself.
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe(),
                  psx_irq_resume_context_snapshot_safe_at(c.dirty_pc));
    }
}

TEST_F(CoreIrqSafe, GettersShowSiteAndResumePc) {
    g_dirty_ram.g_cosim_dirty_pump_site = 4;
    g_dirty_ram.g_dirty_safe_resume_pc = kResume;
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 4);
    EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), kResume);
}

// Starts at -1, which is neither answer, so a handler that never ran can't pass for one that was
// told 0.
int s_safe_in_handler = -1;

void querying_handler(CPUState* ctx, uint32_t address) {
    g_dirty_ram.g_dirty_safe_resume_pc = kResume; // the latch is cleared while a handler runs
    s_safe_in_handler = psx_irq_resume_context_snapshot_safe_at(kResume);
    // Must come before handler_dispatch, which ends in the RFE escape check and may unwind past
    // this function.
    g_dirty_ram.g_dirty_safe_resume_pc = 0;
    core_test::handler_dispatch(ctx, address);
}
void querying_handler_call(CPUState* ctx, uint32_t address, uint32_t) {
    querying_handler(ctx, address);
}
const PsxBiosBackend querying_backend{
    &core_test::handler_image, querying_handler, querying_handler_call, nullptr, 0, nullptr, 0};

TEST_F(CoreIrqSafe, DeliveryRecordsPumpSiteAndHandlerIsUnsafe) {
    arm_handler();
    // Has to follow arm_handler, which installs the plain handler backend.
    psx_bios_active = &querying_backend;
    s_safe_in_handler = -1;
    g_dirty_ram.g_cosim_dirty_pump_site = 3;
    g_dirty_ram.g_dirty_safe_resume_pc = kResume;
    // Read before the check, this is the number the delivery's record will get, and its remainder
    // by the ring size is that record's slot.
    const uint64_t seq = g_irq_diag.g_irqctx_seq;
    // No address is passed, so the EPC expected below can only come from the latched resume PC.
    psx_check_interrupts(&cpu);
    ASSERT_EQ(g_irq_diag.g_irqctx_seq, seq + 1);
    const IrqCtxRecord& r = g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(r.pump_site, 3u);
    EXPECT_EQ(r.epc, kResume);
    EXPECT_EQ(s_safe_in_handler, 0);
    // The pump's resume point is restored after the handler, and a snapshot there is safe again.
    EXPECT_EQ(g_dirty_ram.g_dirty_safe_resume_pc, kResume);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1);
}

// Here the resume PC is armed as compiled code's instead of through the pump latch. Without it the
// check would have no resumable PC and would deliver with the sentinel as EPC.
TEST_F(CoreIrqSafe, DeliveryOutsidePumpRecordsNoSite) {
    arm_handler();
    psx_irq_arm_compiled_resume_pc(kResume);
    const uint64_t seq = g_irq_diag.g_irqctx_seq;
    psx_check_interrupts(&cpu);
    ASSERT_EQ(g_irq_diag.g_irqctx_seq, seq + 1);
    EXPECT_EQ(g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE].pump_site, 0u);
}

TEST_F(CoreIrqSafe, InitAndResyncForgetThePumpSite) {
    for (void (*reset)() : {interrupts_init, interrupts_resync_after_restore}) {
        // Set again on each turn, since the first reset has already cleared both values.
        g_dirty_ram.g_cosim_dirty_pump_site = 6;
        g_dirty_ram.g_dirty_safe_resume_pc = kResume;
        reset();
        EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 0);
        EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), 0u);
    }
}

constexpr uint32_t kPcb = 0x80001000;
constexpr uint32_t kTcbA = 0x80002000;
// Thread records are 192 bytes apart, which puts B at 0x800020C0.
constexpr uint32_t kTcbB = kTcbA + 192;

// A handler that makes thread B current, as a guest scheduler in the handler would.
void switching_handler(CPUState* ctx, uint32_t address) {
    // Done before the handler body so that the switch is in place when its RFE returns to the
    // delivery.
    psx_sched_set_current_tcb(ctx, kTcbB);
    core_test::handler_dispatch(ctx, address);
}
void switching_handler_call(CPUState* ctx, uint32_t address, uint32_t) {
    switching_handler(ctx, address);
}
const PsxBiosBackend switching_backend{
    &core_test::handler_image, switching_handler, switching_handler_call, nullptr, 0, nullptr, 0};

TEST_F(CoreIrqSafe, DeferredSwitchWaitsOutADirtyRamPump) {
    // The word at 0x108 leads to kPcb, whose first word names the current thread. 0x110 and 0x114
    // hold the table's base and byte size: 2 * 192 = 384, so B at offset 192 is the last record
    // inside it. Both records are open because a closed one is not a valid switch target.
    cpu.write32(0x108, kPcb);
    cpu.write32(kPcb, kTcbA);
    cpu.write32(0x110, kTcbA);
    cpu.write32(0x114, 2 * 192);
    cpu.write32(kTcbA, PSX_TCB_OPEN);
    cpu.write32(kTcbB, PSX_TCB_OPEN);
    arm_handler();
    psx_bios_active = &switching_backend;
    // Acknowledging VBlank leaves no line pending, so the later checks act on the deferred switch
    // alone and don't enter the handler again.
    core_test::g_handler.ack = 1;
    g_dirty_ram.g_call_unit_depth = 1; // a call unit on the host stack: the switch is deferred
    psx_check_interrupts_at(&cpu, kResume);
    // The handler named B, yet A is current again: until the switch can be made, guest memory
    // shows the thread that is really running.
    ASSERT_EQ(psx_sched_current_tcb(&cpu), kTcbA);
    ASSERT_EQ(cpu.pc, kResume);
    // With the call unit gone, the pump site is the only thing set below that still holds the
    // switch back.
    g_dirty_ram.g_call_unit_depth = 0;

    // A later check from inside a pump leaves the switch pending, whichever resume PC it has.
    g_dirty_ram.g_cosim_dirty_pump_site = 1;
    // With kResume latched even a snapshot would be allowed at site 1, with 0 it would not; the
    // switch has to wait in both.
    for (const uint32_t dirty_pc : {kResume, 0u}) {
        g_dirty_ram.g_dirty_safe_resume_pc = dirty_pc;
        EXPECT_NO_THROW(psx_check_interrupts_at(&cpu, kResume));
        EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbA);
    }

    // At a block end the old thread is saved and the scheduler resumes the target.
    g_dirty_ram.g_cosim_dirty_pump_site = 0;
    // Set so that the last expectation can show the escape clears it.
    g_dirty_ram.g_dirty_interp_active = 1;
    EXPECT_THROW(psx_check_interrupts_at(&cpu, kResume), PsxSchedulerEscape);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcbB);
    // The resume PC follows the 32 saved register slots, which start at offset 8: 8 + 4 * 32 =
    // 0x88.
    EXPECT_EQ(cpu.read32(kTcbA + 0x88), kResume);
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_escape.tcb, kTcbB);
    EXPECT_EQ(g_dirty_ram.g_dirty_interp_active, 0);
}

int32_t s_interp_in_handler = -1;
int32_t s_phase_in_handler = -1;

void phase_handler(CPUState* ctx, uint32_t address) {
    // Both values are noted on entry, because handler_dispatch may not return here.
    s_interp_in_handler = g_dirty_ram.g_dirty_interp_active;
    s_phase_in_handler = g_dirty_ram.g_exec_phase;
    core_test::handler_dispatch(ctx, address);
}
void phase_handler_call(CPUState* ctx, uint32_t address, uint32_t) {
    phase_handler(ctx, address);
}
const PsxBiosBackend phase_backend{
    &core_test::handler_image, phase_handler, phase_handler_call, nullptr, 0, nullptr, 0};

// The check starts with interpreter flag 1 and phase 1, the handler must see 0 and 3, and both
// must read 1 afterwards, or the interrupted interpreter would carry on under the handler's state.
TEST_F(CoreIrqSafe, HandlerRunsAsCompiledCodeAndInterpreterStateReturns) {
    arm_handler();
    psx_bios_active = &phase_backend;
    g_dirty_ram.g_cosim_dirty_pump_site = 1;
    g_dirty_ram.g_dirty_safe_resume_pc = kResume;
    g_dirty_ram.g_dirty_interp_active = 1;
    g_dirty_ram.g_exec_phase = 1;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(s_interp_in_handler, 0);
    EXPECT_EQ(s_phase_in_handler, 3);
    EXPECT_EQ(g_dirty_ram.g_dirty_interp_active, 1);
    EXPECT_EQ(g_dirty_ram.g_exec_phase, 1);
}

} // namespace
