// Interrupt controller, scheduled events (VBlank, SPU sample boundaries) and the interrupt check
// with exception delivery. The block-end checks themselves are declared with the other
// generated-code calls in psx_guest_calls.h.
//
// A delivered exception runs the guest handler as a nested dispatch. The handler's RFE, met by
// that dispatch itself, returns to the delivery; met anywhere deeper, the handler is left by
// throwing PsxExceptionEscape, which only the delivery that started it catches (nested
// deliveries each catch their own). On a guest-thread fiber that did not start the delivery the
// escape is handed to the owner fiber instead (nothing unwinds across fiber stacks).
#pragma once

#include "psx_block_end.h"
#include "psx_guest_calls.h"

#include <cstdint>

struct PlatformFiber;

// Thrown to leave the running exception handler.
enum PsxExceptionEscapeCode : int {
    PSX_EXC_ESCAPE_HANDLER_FINISHED = 1,
    PSX_EXC_ESCAPE_STATE_RESTORED = 2, // the delivery dispatches again at the restored pc
};
struct PsxExceptionEscape {
    int code; // a PsxExceptionEscapeCode
};

// Why the running handler is being left (g_exc_escape_reason).
enum PsxExcEscapeReason : int32_t {
    PSX_EXC_REASON_NONE = 0,
    PSX_EXC_REASON_RFE = 1,
    PSX_EXC_REASON_CONTEXT_RESTORED = 2,
    PSX_EXC_REASON_SENTINEL_EPC = 3, // the interrupted pc was not resumable
};

constexpr uint32_t PSX_EXCEPTION_SENTINEL = 0x80000048;

// Counted since start-up: no reset touches it.
struct InterruptCheckProcess {
    uint64_t g_vblank_raise_count;
};

// The interrupt check's record that code outside the controller reads: the checks since the last
// VBlank and the state of the running handler's escape (the RFE that asked for it, why, the
// interrupted pc, the epoch of the delivery, the fiber that owns it, an escape handed over
// from another fiber and a handler finished by its own dispatch's return).
struct InterruptCheckRecord {
    int32_t dispatch_count;
    int32_t g_rfe_escape_pending;
    int32_t g_handler_returned;
    int32_t g_exc_escape_reason; // a PsxExcEscapeReason
    uint32_t g_exception_real_epc;
    uint64_t g_exc_setjmp_epoch;
    PlatformFiber* g_exception_owner_fiber;
    int32_t g_pending_exception_longjmp;
    InterruptCheckProcess process;
};

extern InterruptCheckRecord g_irq_check;

// ---- Controller ----
void psx_irq_raise(int line, uint32_t detail);
// Recomputes CAUSE bit 10 from I_STAT & I_MASK; returns the CAUSE pointer (null when unset).
uint32_t* psx_irq_refresh_cause_ip2();
void psx_irq_set_cause_ptr(uint32_t* cause);

// ---- Scheduled events ----
void interrupts_service_scheduled_events();
void interrupts_advance_cycles(uint32_t cycles);
uint32_t interrupts_cycles_to_vblank();
// VBlank interrupts delivered to the guest at the interrupt check.
uint64_t interrupts_vblank_deliver_count();
// CD-ROM interrupts delivered to the guest at the interrupt check.
uint64_t interrupts_cdrom_deliver_count();
uint32_t interrupts_get_cycles_since_vblank();
void interrupts_set_cycles_since_vblank(uint32_t cycles);
void psx_set_midframe_audio_pump(void (*pump)());
// The SPU sample event at the current cycle; true when it ran the mid-frame audio pump.
bool psx_spu_sample_event_service();
uint32_t psx_spu_sample_event_cycles_to_next();
uint32_t cycles_to_next_event();

// The SPU sample-event diagnostics are in the controller's statistics (psx_device_state.h).

// Folds the VBlank counter, the SIO progress stamp and the in-handler flag into a 64-bit FNV-1a
// hash (little-endian bytes), for comparing two runs step by step.
uint64_t interrupts_cosim_hash(uint64_t h);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint8_t* in_exception);
// The controller's part of the boot reset and of the resync after a state load.
void interrupts_reset_controller();
void interrupts_resync_controller();

// ---- The interrupt check ----
// The check's quiet outcome alone, for callers that publish state around the whole check: 1 when
// the check would end quietly (it is then counted as done), 0 when the check has to run. The
// commonest case is the block end's one inline test; the rest is out of line.
int psx_check_interrupts_quiet_rest(CPUState* ctx);
[[gnu::always_inline]] inline int psx_check_interrupts_quiet(CPUState* ctx) {
    return psx_block_end_quiet(ctx) ? 1 : psx_check_interrupts_quiet_rest(ctx);
}
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
// Whether a check latched pc (in any segment) at guest time now.
[[gnu::always_inline]] inline int psx_interrupts_checked_at(uint32_t pc, uint64_t now) {
    return g_psx_block_end.last_check_cycle == now &&
                   ((g_psx_block_end.last_check_pc ^ pc) & 0x1FFFFFFF) == 0
               ? 1
               : 0;
}
// The same at the current cycle.
[[gnu::always_inline]] inline int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
    return psx_interrupts_checked_at(pc, psx_block_end_now());
}
int psx_interrupt_delivery_needed(CPUState* ctx);
void psx_rfe_escape_check(CPUState* ctx);
// The RFE check of the dispatch a delivery started, at its own level: true when the handler is
// finished, and the dispatch then returns to the delivery as the escape would have left it.
bool psx_rfe_handler_returns(CPUState* ctx);
void psx_exception_longjmp();
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches();
int psx_get_in_exception();
void interrupts_init();
void interrupts_resync_after_restore();

// Host calls into guest code during which no snapshot may be taken.
void psx_snapshot_host_call_begin();
void psx_snapshot_host_call_end();
void psx_snapshot_host_call_reset();
uint32_t psx_snapshot_host_call_depth();
void psx_snapshot_host_call_restore(uint32_t depth);

// ---- Diagnostics ----
// The delivery counters are in the controller's statistics (psx_device_state.h).

// Each out-pointer may be null.
void psx_get_freeze_diag(uint64_t* total_checks, int32_t* checks_since_vblank,
                         uint8_t* in_exception, uint64_t* cooldown_left, uint64_t* deliveries,
                         uint64_t* refused_nested);
// Exception handler statistics: exits and the cycles spent in handlers, deliveries and handler
// cycles per interrupt line (index 0 VBlank .. 10 lightpen, 11 a delivery with none pending), and
// the nesting gate's counters.
inline constexpr int kPsxIrqSourceCount = 12;
struct PsxExceptionStats {
    uint64_t exits;
    uint64_t cycles;
    uint64_t src_deliveries[kPsxIrqSourceCount];
    uint64_t src_cycles[kPsxIrqSourceCount];
    uint64_t nestgate_depth;
    uint64_t nestgate_rfepend;
    uint64_t nestgate_escreason;
    uint64_t nestgate_iec;
};
PsxExceptionStats psx_get_exception_stats();
void psx_interrupt_delivery_diag(uint64_t* deferred_switch, uint64_t* deliver,
                                 uint64_t* nothing_pending, uint64_t* masked_by_status,
                                 uint64_t* cooldown, uint64_t* nested);
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_masked,
                                   uint64_t* fast_nothing_pending, uint64_t* total_checks,
                                   uint64_t* evaluations, uint64_t* deliveries);

// ---- Getters ----
uint32_t psx_last_irq_check_pc();
uint32_t psx_compiled_irq_resume_pc();
uint64_t psx_last_irq_check_cycle();
uint64_t psx_interrupt_total_checks();
uint64_t psx_interrupt_fast_maintenance();
uint64_t psx_exception_entries_total();
// Calls whose bail the interrupt check found out of place.
uint64_t psx_call_bail_anomalies();
uint64_t psx_exception_setjmp_epoch();
// Cooldown end of the last delivery (0 = none).
uint64_t psx_interrupt_cooldown_until();
// The dirty-RAM pump site and resume PC the interrupt check currently sees (0 when none).
int32_t psx_irq_resume_context_snapshot_site();
uint32_t psx_irq_resume_context_snapshot_pc();

// Whether a save state or rewind snapshot may be taken now with the guest resuming at `pc`;
// the variant without argument uses the dirty-RAM resume PC.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe();
