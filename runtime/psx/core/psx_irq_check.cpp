// The interrupt check at block ends and exception delivery: the guest handler runs as a nested
// dispatch, which returns when it meets the handler's RFE itself and is left by
// PsxExceptionEscape otherwise; afterwards the interrupted state is repaired, or the thread the
// handler switched to is resumed through the scheduler.
#include "host_base/host_frame_count.h"
#include "platform/platform_fiber.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_syscalls.h"
#include "psx/gpu/gpu.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/trace/event_ring.h"
#include "psx_block_end.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

PsxBlockEndGate g_psx_block_end;

void psx_block_end_attention_refresh() {
    const auto bit = [](bool on, uint32_t b) { return on ? b : 0u; };
    g_psx_block_end.attention =
        bit(g_psx_block_end.in_exception != 0, kPsxAttnException) |
        bit(g_psx_block_end.defer_switch != 0, kPsxAttnDeferSwitch) |
        bit(g_psx_savestate_pending != 0, kPsxAttnSaveState) |
        bit(g_psx_netplay_active != 0, kPsxAttnNetplay) |
        bit(g_idle_skip.process.g_idle_skip_enabled != 0, kPsxAttnIdleSkip) |
        bit(g_cycle_accounting.g_psx_guest_time_frozen != 0, kPsxAttnTimeFrozen) |
        bit(g_ls_verifier.g_ls_suppress_record != 0, kPsxAttnLsSuppress);
}
constinit InterruptCheckRecord g_irq_check{};

using psx_core_internal::g_irq;

namespace {

constexpr uint32_t kSentinel = PSX_EXCEPTION_SENTINEL;
constexpr uint32_t kSrIec = 0x1;
constexpr uint32_t kSrIm2 = 0x400;
constexpr uint32_t kSrBev = 0x400000;
constexpr uint32_t kCooldownUnacked = 8192;
constexpr uint32_t kCooldownAcked = 128;
constexpr uint32_t kLineSio = 0x80;
constexpr uint32_t kTcbOpen = 0x4000;
// Under netplay a VBlank alone is not delivered at these two waits of the game's frame loop.
constexpr uint32_t kNetVblankHoldA = 0x8006CD54;
constexpr uint32_t kNetVblankHoldB = 0x800768C8;
constexpr uint32_t kGameWatchWord = 0x80079D44;

// PSX_SAME_THREAD_RESTORE's modes 0 ("never") to 3 ("by the escape reason"); unset or any other
// number leaves the choice to the session.
constexpr int64_t kSameThreadNever = 0;
constexpr int64_t kSameThreadEscape = 3;
constexpr int64_t kSameThreadAutomatic = -1;

bool clear_resume_latch_on() {
    return fenwarp_switch::PSX_EXC_CLEAR_RESUME_LATCH().value_or(1) != 0;
}

// How the check decides that the handler returned to the interrupted thread: 0 never, 1 by the
// EPC, 2 by the EPC and the same TCB, 3 by the escape reason and the same TCB.
int same_thread_mode() {
    const int64_t mode = fenwarp_switch::PSX_SAME_THREAD_RESTORE().value_or(kSameThreadAutomatic);
    if (mode >= kSameThreadNever && mode <= kSameThreadEscape) return static_cast<int>(mode);
    // Re-simulated frames must not depend on where the handler happened to return.
    return (psx_netplay_active() || savestate_hooks().selfcheck_enabled()) ? 3 : 1;
}

bool defer_switch_on() {
    return fenwarp_switch::PSX_DEFER_SWITCH();
}

bool same29(uint32_t a, uint32_t b) {
    return ((a ^ b) & 0x1FFFFFFF) == 0;
}

bool in_bios_segment(uint32_t a) {
    return (a & 0x1FFFFFFF) - 0x1FC00000u < 0x80000u;
}

uint32_t resume_latch() {
    return g_dirty_ram.g_dirty_safe_resume_pc ? g_dirty_ram.g_dirty_safe_resume_pc
                                              : g_irq.s_compiled_interrupt_resume_pc;
}

uint32_t& sr(CPUState* cpu) {
    return cpu->cop0[PSX_COP0_SR];
}

// How a check ended; a change is recorded in the runtime event ring with the low byte.
enum CheckOutcome : uint16_t {
    kNothingPending = 0,
    kDelivered = 0x100,
    kRefusedInHandler = 0x201,
    kCooldown = 0x202,
    kInterruptsDisabled = 0x203,
    kLinesNotEnabled = 0x204, // pending lines not enabled in the status register
};

void outcome(CheckOutcome code) {
    if (code == g_irq.s_last_outcome) return;
    g_irq.s_last_outcome = code;
    event_ring_record(EVENT_IRQ_GATE, static_cast<uint8_t>(code & 0xFF));
}

void lower_suppression() {
    if (g_ls_verifier.g_ls_suppress_record <= 0) return;
    --g_ls_verifier.g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

void raise_suppression() {
    ++g_ls_verifier.g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

void set_in_exception(uint8_t on) {
    if ((g_psx_block_end.in_exception != 0) != (on != 0)) {
        // The VBlank is due a frame later inside a handler (vblank_due_cycles): the devices'
        // next event moves, and a VBlank held by the handler is raised at the next charge.
        psx_devices_distance_forget();
        psx_next_service_cycle = 0;
        g_psx_cycle_fast_limit = 0;
    }
    g_psx_block_end.in_exception = on;
    psx_block_end_attention_refresh();
}

void set_defer_switch(uint8_t on) {
    g_psx_block_end.defer_switch = on;
    psx_block_end_attention_refresh();
}

// The safe-point work: save/load, netplay snapshot, determinism self-check and rewind.
void maintenance_polls(CPUState* cpu, uint32_t pc) {
    ++g_irq.stats.s_irq_path_polls;
    const SavestateHooks& service = savestate_hooks();
    service.poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    service.selfcheck_poll(cpu, pc);
    service.rewind_poll(cpu, static_cast<int32_t>(pc));
}

// The cheap paths serve the polls only periodically, or at once when a save or load waits.
void periodic_polls(CPUState* cpu, uint64_t count, uint32_t pc) {
    if ((count & kPsxPollPeriodMask) != 0 && g_psx_savestate_pending == 0) return;
    maintenance_polls(cpu, pc);
    debug_server_hooks().poll();
}

// Leaves the check for the scheduler, which resumes the thread the BIOS made current.
[[noreturn]] void escape_to_thread(uint32_t target) {
    g_dirty_ram.g_dirty_interp_active = 0;
    g_irq.s_compiled_interrupt_resume_pc = 0;
    psx_core_internal::g_sched.g_sched_escape =
        PsxSchedEscapeRecord{PSX_SCHED_THREAD_SWITCH, target, 0};
    psx_scheduler_escape();
}

// A switch deferred by a handler is performed at a later check when the old thread is still
// current and the place to resume it is known.
void try_deferred_switch(CPUState* cpu) {
    const uint32_t from = g_irq.s_defer_switch_from;
    const uint32_t target = g_irq.s_defer_switch_target;
    const uint32_t pc = g_psx_block_end.last_check_pc;
    if (from == 0 || target == 0 || psx_sched_current_tcb(cpu) != from) {
        set_defer_switch(0);
        g_irq.s_defer_switch_from = g_irq.s_defer_switch_target = 0;
        debug_server_hooks().log_thread_event(33, cpu, from, target, pc);
        return;
    }
    // Inside a dirty-RAM pump the old thread's context is not at a block end: wait for one.
    if (g_dirty_ram.g_cosim_dirty_pump_site != 0 || pc == 0 || (pc & 3) || !psx_is_dispatchable(pc))
        return;
    if (g_overlay_loader_table.shadow_native_thread_switch_bail()) return;
    set_defer_switch(0);
    g_irq.s_defer_switch_from = g_irq.s_defer_switch_target = 0;
    psx_save_context_to_tcb(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    debug_server_hooks().log_thread_event(32, cpu, from, target, pc);
    escape_to_thread(target);
}

// Restores the delivery state when an escape for the scheduler passes through a handler.
struct DeliveryGuard {
    uint8_t prev_in_exception;
    PlatformFiber* owner;
    int32_t pending;
    uint32_t dirty_latch;
    int32_t dispatch_depth;
    uint32_t host_calls;
    bool active = true;
    ~DeliveryGuard() {
        if (!active) return;
        set_in_exception(prev_in_exception);
        if (g_irq.exception_nest_depth > 0) --g_irq.exception_nest_depth;
        g_irq_check.g_exception_owner_fiber = owner;
        g_irq_check.g_pending_exception_longjmp = pending;
        g_irq_check.g_rfe_escape_pending = 0;
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_NONE;
    }
};

struct Snapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};

void restore_registers(CPUState* cpu, const Snapshot& s, bool keep_k0) {
    const uint32_t k0 = cpu->gpr[26];
    std::memcpy(cpu->gpr, s.gpr, sizeof s.gpr);
    cpu->hi = s.hi;
    cpu->lo = s.lo;
    if (keep_k0) cpu->gpr[26] = k0;
}

// Where the handler starts: the boot vector with BEV, else the RAM vector's lui/addiu pair,
// performed here so that its register receives the handler's address.
uint32_t handler_address(CPUState* cpu, uint32_t sr_at_entry) {
    if (sr_at_entry & kSrBev) return 0xBFC00180;
    const uint32_t w0 = cpu->read32(0x80000080);
    const uint32_t w1 = cpu->read32(0x80000084);
    const uint32_t target =
        (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
    const uint32_t rt = (w1 >> 16) & 31;
    if (rt != 0) cpu->gpr[rt] = target;
    return target;
}

bool gte_step_over(CPUState* cpu, uint32_t epc) {
    if (cpu->pc != epc + 4) return false;
    uint32_t word = 0;
    if (!psx_peek_word(epc, &word)) return false;
    return word - 0x4A000000u < 0x2000000u;
}

// Adds the handler's guest cycles to every enabled line that was pending when it was entered.
void account_handler_cycles(uint32_t lines, uint64_t cycles) {
    g_irq.stats.g_exc_cycles_total += cycles;
    ++g_irq.stats.g_exc_exits_total;
    lines &= 0x7FF;
    if (lines == 0) {
        ++g_irq.stats.g_exc_src_deliveries[11];
        g_irq.stats.g_exc_src_cycles[11] += cycles;
        return;
    }
    for (int line = 0; line < 11; ++line) {
        if (!(lines & (1u << line))) continue;
        ++g_irq.stats.g_exc_src_deliveries[line];
        g_irq.stats.g_exc_src_cycles[line] += cycles;
    }
}

IrqCtxRecord* fill_entry_record(CPUState* cpu) {
    IrqCtxRecord* rec = irqctx_claim();
    rec->cycle_entry = psx_get_cycle_count();
    rec->frame = s_frame_count;
    rec->istat = i_stat;
    rec->imask = i_mask;
    rec->sr = sr(cpu);
    rec->game_word = cpu->read32(kGameWatchWord);
    rec->cdrom_dma_active = static_cast<uint32_t>(dma_cdrom_transfer_active());
    rec->vblank_pending = (i_stat & i_mask & 1) ? 1 : 0;
    rec->dma_exec_depth = static_cast<uint32_t>(g_dma_exec_depth);
    rec->v0_entry = cpu->gpr[2];
    rec->v1_entry = cpu->gpr[3];
    rec->ra_entry = cpu->gpr[31];
    rec->sp_entry = cpu->gpr[29];
    rec->pump_site = static_cast<uint32_t>(g_dirty_ram.g_cosim_dirty_pump_site);
    return rec;
}

void deliver(CPUState* cpu) {
    outcome(kDelivered);
    event_ring_record_aux(EVENT_IRQ_DELIVER, 0, resume_latch());
    const uint32_t pending_at_entry = i_stat & i_mask;
    ++g_irq.stats.g_irq_deliver_count;
    if (pending_at_entry & 0x1) ++g_irq.stats.g_vblank_deliver_count;
    if (pending_at_entry & 0x4) ++g_irq.stats.g_cdrom_deliver_count;
    IrqCtxRecord* rec = fill_entry_record(cpu);
    const uint64_t rec_seq = rec->seq;
    const uint64_t entry_cycle = rec->cycle_entry;
    ls_note_exception_entry();
    ++g_irq.exception_entries_total;
    const bool nested = g_psx_block_end.in_exception != 0;
    const uint32_t istat_at_entry = i_stat;
    const uint32_t sr_at_entry = sr(cpu);

    DeliveryGuard guard{g_psx_block_end.in_exception,
                        g_irq_check.g_exception_owner_fiber,
                        g_irq_check.g_pending_exception_longjmp,
                        g_dirty_ram.g_dirty_safe_resume_pc,
                        g_dispatch.g_psx_dispatch_depth,
                        g_irq.s_snapshot_host_call_depth};
    ++g_irq.exception_nest_depth;
    set_in_exception(1);

    uint32_t& cause = cpu->cop0[PSX_COP0_CAUSE];
    cause &= ~0x7Cu;
    cause = (i_stat & i_mask & 0x7FF) ? (cause | 0x400) : (cause & ~0x400u);
    sr(cpu) = (sr_at_entry & ~0x3Fu) | ((sr_at_entry & 0xF) << 2);
    g_irq_check.g_rfe_escape_pending = 0;

    const uint32_t saved_latch = g_dirty_ram.g_dirty_safe_resume_pc;
    uint32_t cand = resume_latch();
    if (cand == 0 && psx_scheduler_top_level_resume_active()) {
        const uint32_t pc = cpu->pc;
        if (pc != 0 && !(pc & 3) &&
            ((pc & 0x1FFFFFFF) < g_memory_bus.g_psx_ram_size || in_bios_segment(pc)))
            cand = pc;
    }
    const bool valid = cand != 0 && !(cand & 3) &&
                       ((cand & 0x1FFFFFFF) < g_memory_bus.g_psx_ram_size ||
                        (in_bios_segment(cand) && psx_is_dispatchable(cand)));
    uint32_t epc = cand;
    if (valid) {
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_NONE;
    } else {
        cpu->write32(kSentinel, 0); // a NOP the interrupted context can "resume" at
        epc = kSentinel;
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_SENTINEL_EPC;
    }
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_irq_check.g_exception_real_epc = epc;
    rec->resume_candidate = cand;
    rec->epc = epc;

    Snapshot snap;
    std::memcpy(snap.gpr, cpu->gpr, sizeof snap.gpr);
    snap.hi = cpu->hi;
    snap.lo = cpu->lo;
    const uint32_t tcb_before = psx_sched_current_tcb(cpu);
    uint32_t target = handler_address(cpu, sr_at_entry);

    g_irq_check.g_exception_owner_fiber = platform_fiber_current();
    g_irq_check.g_pending_exception_longjmp = 0;
    if (g_dispatch.g_psx_call_bail) {
        ++g_irq.stats.s_call_bail_anomalies;
        g_dispatch.g_psx_call_bail = 0;
    }
    const bool clear_latch = clear_resume_latch_on();
    if (clear_latch) g_dirty_ram.g_dirty_safe_resume_pc = 0;
    // The handler is compiled code entered from the dispatcher, whatever was interrupted.
    const int32_t saved_interp_active = g_dirty_ram.g_dirty_interp_active;
    g_dirty_ram.g_dirty_interp_active = 0;
    const int32_t saved_exec_phase = g_dirty_ram.g_exec_phase;
    g_dirty_ram.g_exec_phase = PSX_EXEC_PHASE_NESTED_CALL;
    g_dispatch.g_psx_dispatch_depth = 0;
    // The handler may run plugin code of its own; the interrupted callback's context comes back.
    unsigned char mod_context[kModContextBytes];
    mod_hooks().context_save(mod_context);
    ++g_irq_check.g_exc_setjmp_epoch;

    g_irq_check.g_handler_returned = 0;
    for (;;) {
        int code = PSX_EXC_ESCAPE_HANDLER_FINISHED;
        try {
            psx_dispatch(cpu, target);
            if (!std::exchange(g_irq_check.g_handler_returned, 0))
                break; // it ran out without an RFE
        } catch (const PsxExceptionEscape& e) {
            code = e.code;
        }
        mod_hooks().context_restore(mod_context);
        g_irq.s_snapshot_host_call_depth = guard.host_calls;
        g_dispatch.g_psx_dispatch_depth = 0;
        if (code != PSX_EXC_ESCAPE_STATE_RESTORED) {
            debug_server_hooks().log_restore_event(4, cpu->pc, 1);
            break;
        }
        if (rec->seq == rec_seq) ++rec->state_restores;
        debug_server_hooks().log_restore_event(3, cpu->pc, 2);
        target = cpu->pc; // a state was loaded: run on from its pc
    }

    g_irq_check.g_exception_owner_fiber = guard.owner;
    g_irq_check.g_pending_exception_longjmp = guard.pending;
    if (clear_latch) g_dirty_ram.g_dirty_safe_resume_pc = guard.dirty_latch;
    g_dirty_ram.g_dirty_interp_active = saved_interp_active;
    g_dirty_ram.g_exec_phase = saved_exec_phase;
    g_dispatch.g_psx_dispatch_depth = guard.dispatch_depth;
    g_irq.s_snapshot_host_call_depth = guard.host_calls;
    mod_hooks().context_restore(mod_context);

    const uint32_t tcb_after = psx_sched_current_tcb(cpu);
    const int mode = same_thread_mode();
    const int32_t reason = g_irq_check.g_exc_escape_reason;
    const bool same_tcb = tcb_before != 0 && tcb_before == tcb_after;
    const bool by_rfe = reason == PSX_EXC_REASON_RFE || reason == PSX_EXC_REASON_CONTEXT_RESTORED;
    const bool epc_match = reason != PSX_EXC_REASON_SENTINEL_EPC &&
                           g_irq_check.g_exception_real_epc != 0 &&
                           same29(cpu->pc, g_irq_check.g_exception_real_epc);
    bool h = (mode == 1 && epc_match) || (mode == 2 && epc_match && same_tcb) ||
             (mode == 3 && by_rfe && same_tcb);
    if (same_tcb && g_irq_check.g_exception_real_epc == kSentinel && by_rfe) {
        h = true;
        if (psx_scheduler_top_level_resume_active()) {
            const uint32_t r = g_irq.s_compiled_interrupt_resume_pc
                                   ? g_irq.s_compiled_interrupt_resume_pc
                                   : g_psx_block_end.last_check_pc;
            if (r) cpu->pc = r;
        } else {
            cpu->pc = 0;
        }
    }

    bool r = false;
    if (!nested && saved_latch == 0 && tcb_before != 0 && by_rfe && epc != kSentinel && same_tcb &&
        cpu->pc != 0 && !same29(cpu->pc, epc) && psx_scheduler_can_resume_at(cpu->pc) &&
        cpu->read32(tcb_before + 0x88) == cpu->pc && !gte_step_over(cpu, epc)) {
        r = true;
        h = false;
    }

    const bool restore = h || reason == 3;
    const uint64_t exit_cycle = psx_get_cycle_count();
    if (rec->seq == rec_seq) {
        rec->exit_pc = cpu->pc;
        rec->escape_reason = static_cast<uint32_t>(reason);
        rec->same_thread = h ? 1 : 0;
        rec->restored = restore ? 1 : 0;
        rec->v0_exit = cpu->gpr[2];
        rec->v1_exit = cpu->gpr[3];
        rec->ra_exit = cpu->gpr[31];
        rec->cycle_exit = exit_cycle;
    }
    account_handler_cycles(pending_at_entry, exit_cycle - entry_cycle);

    if (restore) {
        const bool keep_k0 = mode == 1 && reason == 1 && h && !nested && same_tcb && epc != 0 &&
                             epc != kSentinel && same29(cpu->pc, epc) &&
                             same29(epc, g_irq_check.g_exception_real_epc);
        restore_registers(cpu, snap, keep_k0);
    }

    g_irq_check.g_rfe_escape_pending = 0;
    g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_NONE;
    if (!(sr(cpu) & kSrIec)) sr(cpu) = (sr(cpu) & ~0xFu) | ((sr(cpu) >> 2) & 0xF);
    set_in_exception(guard.prev_in_exception);
    if (g_irq.exception_nest_depth > 0) --g_irq.exception_nest_depth;
    guard.active = false;

    const uint64_t now = psx_get_cycle_count();
    const bool acked_sio = (istat_at_entry & kLineSio) && !(i_stat & kLineSio);
    if ((i_stat & i_mask) && i_stat == istat_at_entry)
        g_irq.post_exception_cooldown_until = now + kCooldownUnacked;
    else if ((i_stat & kLineSio) || acked_sio)
        g_irq.post_exception_cooldown_until = 0;
    else
        g_irq.post_exception_cooldown_until = now + kCooldownAcked;
    lower_suppression();

    // A shard replayed for comparison bails out instead of switching threads.
    if (r && g_overlay_loader_table.shadow_native_thread_switch_bail()) return;
    if (r) {
        psx_cyc_batch_flush();
        g_irq.s_compiled_interrupt_resume_pc = 0;
        g_dirty_ram.g_dirty_interp_active = 0;
        psx_scheduler_rfe_resume(cpu, cpu->pc, tcb_before);
    }

    if (!nested && tcb_before != 0 && psx_hle_scheduler_enabled() && tcb_after != 0 &&
        tcb_after != tcb_before && cpu->read32(tcb_after) == kTcbOpen) {
        if (g_overlay_loader_table.shadow_native_thread_switch_bail()) return;
        const uint32_t e = g_irq_check.g_exception_real_epc;
        if (defer_switch_on() &&
            (g_dirty_ram.g_call_unit_depth != 0 || g_dispatch.g_psx_dispatch_depth != 0) &&
            (e & 0x1FFF0000) != 0 && e != kSentinel && !(e & 3) && psx_is_dispatchable(e)) {
            restore_registers(cpu, snap, false);
            psx_sr_write(cpu, sr_at_entry);
            cpu->pc = e;
            psx_sched_set_current_tcb(cpu, tcb_before);
            g_irq.s_defer_switch_from = tcb_before;
            g_irq.s_defer_switch_target = tcb_after;
            set_defer_switch(1);
            g_irq.s_compiled_interrupt_resume_pc = 0;
            debug_server_hooks().log_thread_event(31, cpu, tcb_before, tcb_after, cpu->pc);
            return;
        }
        debug_server_hooks().log_thread_event(30, cpu, tcb_before, tcb_after, cpu->pc);
        escape_to_thread(tcb_after);
    }
}

// The delivery test, counting its verdicts.
bool delivery_needed(CPUState* cpu) {
    if (g_cycle_accounting.g_psx_guest_time_frozen) return false;
    if (g_psx_block_end.defer_switch) {
        ++g_irq.stats.s_need_defer;
        return true;
    }
    if ((i_stat & i_mask) == 0) {
        ++g_irq.stats.s_skip_none;
        return false;
    }
    if (!(sr(cpu) & kSrIec) || !(sr(cpu) & kSrIm2)) {
        ++g_irq.stats.s_skip_sr;
        return false;
    }
    if (psx_get_cycle_count() < g_irq.post_exception_cooldown_until) {
        ++g_irq.stats.s_skip_cooldown;
        return false;
    }
    if (g_psx_block_end.in_exception &&
        (g_irq.exception_nest_depth > 1 || g_irq_check.g_rfe_escape_pending ||
         g_irq_check.g_exc_escape_reason)) {
        ++g_irq.stats.s_skip_nested;
        return false;
    }
    ++g_irq.stats.s_need_irq;
    return true;
}

// Every return of the check that does not follow a delivery or leave it by an escape.
void finish_check(bool present_after, CheckOutcome code) {
    outcome(code);
    if (present_after && !g_psx_block_end.defer_switch) gpu_vblank_flush_present();
    lower_suppression();
}

void finish_check(bool present_after) {
    if (present_after && !g_psx_block_end.defer_switch) gpu_vblank_flush_present();
    lower_suppression();
}

// The check's commonest outcome without its calls: no exception is being handled, no switch is
// deferred, no save or load waits, no line is pending (enabled or not), no software interrupt is
// raised, it is not the periodic polls' turn, and neither the idle-loop skip nor netplay looks
// at checks. Does exactly what the check does on that path; false leaves everything to it.
[[gnu::always_inline]] inline bool quiet_check(CPUState* cpu) {
    if (g_psx_block_end.in_exception || g_psx_block_end.defer_switch || g_psx_savestate_pending ||
        (i_stat & i_mask) != 0 || (cpu->cop0[PSX_COP0_CAUSE] & sr(cpu) & 0x300) != 0 ||
        psx_block_end_polls_due())
        return false;
    if (g_psx_netplay_active ||
        (g_idle_skip.process.g_idle_skip_enabled != 0 && psx_idle_skip_is_enabled()))
        return false;
    psx_block_end_count_quiet();
    lower_suppression();
    return true;
}

// The check once guest time runs and the batch is flushed.
void check_flushed(CPUState* cpu) {
    // Netplay presents a finished frame before the check and, when a delivery follows, after it.
    bool present_after = false;
    if (psx_netplay_active()) {
        const uint32_t latch = resume_latch();
        if (latch != 0) g_psx_block_end.last_check_pc = latch;
        if (!g_psx_block_end.in_exception && !g_psx_block_end.defer_switch) {
            gpu_vblank_flush_present();
            if (!g_cycle_accounting.g_psx_guest_time_frozen && delivery_needed(cpu))
                present_after = true;
        }
        if (!g_psx_block_end.in_exception &&
            (g_psx_block_end.last_check_pc == kNetVblankHoldA ||
             g_psx_block_end.last_check_pc == kNetVblankHoldB) &&
            (i_stat & i_mask) == 1) {
            finish_check(present_after);
            return;
        }
    }
    if (!g_psx_block_end.in_exception && g_psx_savestate_pending)
        savestate_hooks().poll(cpu, resume_latch());
    ++g_psx_block_end.other_entries;
    const uint32_t status = sr(cpu);
    if (!g_psx_block_end.in_exception && !g_psx_block_end.defer_switch && (i_stat & i_mask) &&
        (!(status & kSrIec) || !(status & kSrIm2))) {
        ++g_irq.stats.s_irq_path_fast_sr; // masked: nothing to evaluate
        periodic_polls(cpu, g_irq.stats.s_irq_path_fast_sr, g_irq.s_compiled_interrupt_resume_pc);
        finish_check(present_after);
        return;
    }
    uint32_t soft = cpu->cop0[PSX_COP0_CAUSE] & status & 0x300;
    bool full = g_psx_block_end.in_exception != 0;
    if (g_psx_block_end.in_exception && !(status & kSrIec)) {
        // A line the status register enables waits for the handler: a refused nested delivery.
        if (((i_stat & i_mask) && (status & kSrIm2)) || soft) {
            ++g_irq.stats.g_nestgate_iec;
            ++g_irq.exception_reentry_blocks;
        }
        finish_check(present_after);
        return;
    }
    if (!g_psx_block_end.in_exception) {
        bool hw = (i_stat & i_mask) != 0;
        if (!hw && !soft && !g_psx_block_end.defer_switch && psx_idle_skip_is_enabled()) {
            g_psx_block_end.last_check_pc = resume_latch();
            g_psx_block_end.last_check_cycle = psx_get_cycle_count();
            psx_idle_note_check(cpu, g_psx_block_end.last_check_pc); // may advance guest time
            hw = (i_stat & i_mask) != 0;
        }
        if (!hw && !soft && !g_psx_block_end.defer_switch) {
            psx_block_end_count_quiet();
            --g_psx_block_end.other_entries; // the quiet count takes this check's entry
            periodic_polls(cpu, g_psx_block_end.quiet_checks, g_irq.s_compiled_interrupt_resume_pc);
            finish_check(present_after);
            return;
        }
        full = g_psx_block_end.defer_switch || !hw;
        if (!full) {
            g_psx_block_end.last_check_pc = resume_latch();
            g_psx_block_end.last_check_cycle = psx_get_cycle_count();
            raise_suppression();
            ++g_irq.total_checks;
            periodic_polls(cpu, g_irq.total_checks, g_psx_block_end.last_check_pc);
        }
    }
    if (full) {
        g_psx_block_end.last_check_pc = resume_latch();
        g_psx_block_end.last_check_cycle = psx_get_cycle_count();
        raise_suppression();
        ++g_irq.total_checks;
        if ((g_irq.total_checks & kPsxPollPeriodMask) == 0) debug_server_hooks().poll();
        interrupts_service_scheduled_events();
        if ((i_stat & i_mask) == 0 && !(cpu->cop0[PSX_COP0_CAUSE] & sr(cpu) & 0x300))
            psx_idle_note_check(cpu, g_psx_block_end.last_check_pc);
        if (!g_psx_block_end.in_exception) {
            maintenance_polls(cpu, g_psx_block_end.last_check_pc);
            if (g_psx_block_end.defer_switch && psx_hle_scheduler_enabled())
                try_deferred_switch(cpu);
            ++g_irq_check.dispatch_count;
        }
        if (i_stat != g_irq.s_prev_eval_istat) {
            g_irq.s_prev_eval_istat = i_stat;
            event_ring_record(EVENT_ISTAT_CHANGE, 0);
        }
    }

    ++g_irq.stats.s_irq_path_eval;
    soft = cpu->cop0[PSX_COP0_CAUSE] & sr(cpu) & 0x300;
    const bool hw = (i_stat & i_mask) != 0;
    if (!hw && !soft) {
        finish_check(present_after, kNothingPending);
        return;
    }
    if (g_psx_block_end.in_exception) {
        uint64_t* gate = g_irq.exception_nest_depth > 1         ? &g_irq.stats.g_nestgate_depth
                         : g_irq_check.g_rfe_escape_pending     ? &g_irq.stats.g_nestgate_rfepend
                         : g_irq_check.g_exc_escape_reason != 0 ? &g_irq.stats.g_nestgate_escreason
                         : !(sr(cpu) & kSrIec)                  ? &g_irq.stats.g_nestgate_iec
                                                                : nullptr;
        if (gate != nullptr) {
            ++*gate;
            ++g_irq.exception_reentry_blocks;
            finish_check(present_after, kRefusedInHandler);
            return;
        }
    }
    if (g_irq.post_exception_cooldown_until != 0) {
        if (psx_get_cycle_count() < g_irq.post_exception_cooldown_until) {
            finish_check(present_after, kCooldown);
            return;
        }
        g_irq.post_exception_cooldown_until = 0;
    }
    if (!(sr(cpu) & kSrIec)) {
        finish_check(present_after, kInterruptsDisabled);
        return;
    }
    if (!((hw && (sr(cpu) & kSrIm2)) || soft)) {
        finish_check(present_after, kLinesNotEnabled);
        return;
    }
    deliver(cpu);
    if (present_after && !g_psx_block_end.defer_switch) gpu_vblank_flush_present();
}

// The interrupt check: nothing while guest time is frozen; the charge is flushed first (it may
// raise a line), then the quiet outcome is tried before the whole check. Kept out of line so
// that the block end's quiet outcome below needs no frame of its own.
[[gnu::noinline]] void check(CPUState* cpu) {
    if (g_cycle_accounting.g_psx_guest_time_frozen) return;
    if (g_psx_cyc_batch != 0 || g_psx_cyc_local_acc != nullptr) psx_cyc_batch_flush();
    if (!quiet_check(cpu)) check_flushed(cpu);
}

} // namespace

void psx_check_interrupts(CPUState* ctx) {
    check(ctx);
}

// The quiet outcome reads neither the resume address nor anything a flush could change, so with
// nothing to flush it is decided before the address is latched; the check itself repeats it.
// While guest time is frozen the check does nothing, which is quiet too.
int psx_check_interrupts_quiet_rest(CPUState* ctx) {
    if (g_cycle_accounting.g_psx_guest_time_frozen) return 1;
    const uint32_t* acc = g_psx_cyc_local_acc;
    return g_psx_cyc_batch == 0 && (acc == nullptr || *acc == 0) && quiet_check(ctx) ? 1 : 0;
}

namespace {

// Everything but the block end's one test, out of line so that the test needs no frame.
[[gnu::noinline]] void check_at(CPUState* ctx, uint32_t resume_pc) {
    if (psx_check_interrupts_quiet_rest(ctx)) return;
    const uint32_t saved = g_irq.s_compiled_interrupt_resume_pc;
    g_irq.s_compiled_interrupt_resume_pc = resume_pc;
    check(ctx);
    g_irq.s_compiled_interrupt_resume_pc = saved;
}

} // namespace

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    if (!psx_block_end_quiet(ctx)) check_at(ctx, resume_pc);
}

void psx_block_end_check(CPUState* ctx, uint32_t next) {
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, next);
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

int psx_interrupt_delivery_needed(CPUState* ctx) {
    return delivery_needed(ctx) ? 1 : 0;
}

void psx_rfe_mark_escape() {
    g_irq_check.g_rfe_escape_pending = 1;
    if (g_psx_block_end.in_exception &&
        g_irq_check.g_exc_escape_reason != PSX_EXC_REASON_SENTINEL_EPC)
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_RFE;
}

namespace {

// Whether the running handler is finished by the RFE asked for (on the fiber that delivered it,
// not at the sentinel); if so the request is taken and the handler is ready to be left.
bool handler_finished(CPUState* ctx) {
    if (ctx->pc == kSentinel || platform_fiber_current() != g_irq_check.g_exception_owner_fiber)
        return false;
    g_irq_check.g_rfe_escape_pending = 0;
    if (g_irq_check.g_exc_escape_reason == PSX_EXC_REASON_SENTINEL_EPC)
        g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_RFE;
    g_overlay_loader_table.shadow_escape_fixup(g_irq_check.g_exc_setjmp_epoch);
    return true;
}

} // namespace

bool psx_rfe_handler_returns(CPUState* ctx) {
    if (!g_irq_check.g_rfe_escape_pending || !g_psx_block_end.in_exception ||
        !handler_finished(ctx))
        return false;
    g_irq_check.g_handler_returned = 1;
    return true;
}

void psx_rfe_escape_check(CPUState* ctx) {
    if (!g_irq_check.g_rfe_escape_pending) return;
    if (g_psx_block_end.in_exception) {
        if (handler_finished(ctx)) throw PsxExceptionEscape{PSX_EXC_ESCAPE_HANDLER_FINISHED};
        return;
    }
    g_irq_check.g_rfe_escape_pending = 0;
    const uint32_t pc = ctx->pc;
    if (g_dispatch.g_psx_dispatch_depth <= 1 && g_dirty_ram.g_call_unit_depth == 0) return;
    if (!psx_scheduler_can_resume_at(pc)) return;
    uint32_t p = 0;
    uint32_t tcb = 0;
    uint32_t saved_pc = 0;
    if (!psx_peek_word(0x108, &p) || p == 0 || !psx_peek_word(p, &tcb) || tcb == 0 ||
        !psx_peek_word(tcb + 0x88, &saved_pc) || saved_pc != pc)
        return;
    psx_cyc_batch_flush();
    g_irq.s_compiled_interrupt_resume_pc = 0;
    g_dirty_ram.g_dirty_interp_active = 0;
    psx_scheduler_rfe_resume(ctx, pc, tcb);
}

namespace {

[[noreturn]] void leave_handler(PsxExceptionEscapeCode code) {
    // Shard code being left charges what it counted before the stack unwinds past it.
    g_overlay_loader_table.shadow_escape_fixup(g_irq_check.g_exc_setjmp_epoch);
    PlatformFiber* owner = g_irq_check.g_exception_owner_fiber;
    if (owner != nullptr && owner != platform_fiber_current()) {
        // The owner, suspended in its thread switch, performs the escape when it runs again.
        g_irq_check.g_pending_exception_longjmp = code;
        platform_fiber_switch(owner);
        trap_crash("exception escape resumed on a fiber that handed it over");
    }
    throw PsxExceptionEscape{code};
}

} // namespace

void psx_exception_longjmp() {
    if (!g_psx_block_end.in_exception) return; // no handler to leave
    debug_server_hooks().log_restore_event(2, 0, 1);
    leave_handler(PSX_EXC_ESCAPE_HANDLER_FINISHED);
}

void psx_restore_state_escape() {
    if (!g_psx_block_end.in_exception) return;
    debug_server_hooks().log_restore_event(1, 0, 2);
    leave_handler(PSX_EXC_ESCAPE_STATE_RESTORED);
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc == 0 || (pc & 3)) return;
    g_irq.s_compiled_interrupt_resume_pc = pc;
    g_psx_block_end.last_check_pc = pc;
}

void psx_irq_clear_resume_latches() {
    g_irq.s_compiled_interrupt_resume_pc = 0;
    g_psx_block_end.last_check_pc = 0;
    g_psx_block_end.last_check_cycle = UINT64_MAX;
}

int psx_get_in_exception() {
    return g_psx_block_end.in_exception;
}

void psx_snapshot_host_call_begin() {
    ++g_irq.s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_end() {
    if (g_irq.s_snapshot_host_call_depth > 0) --g_irq.s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset() {
    g_irq.s_snapshot_host_call_depth = 0;
}
uint32_t psx_snapshot_host_call_depth() {
    return g_irq.s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_restore(uint32_t depth) {
    g_irq.s_snapshot_host_call_depth = depth;
}

namespace {

void reset_delivery_state() {
    g_irq.post_exception_cooldown_until = 0;
    g_psx_block_end.in_exception = 0;
    g_irq.exception_nest_depth = 0;
    g_psx_block_end.defer_switch = 0;
    g_irq.s_defer_switch_target = 0;
    g_irq.s_defer_switch_from = 0;
    g_irq_check.g_exception_real_epc = 0;
    g_irq_check.g_exc_escape_reason = PSX_EXC_REASON_NONE;
    g_irq_check.g_rfe_escape_pending = 0;
    g_irq_check.g_handler_returned = 0;
    g_irq_check.g_pending_exception_longjmp = 0;
    g_irq.s_compiled_interrupt_resume_pc = 0;
    g_psx_block_end.last_check_pc = 0;
    psx_block_end_set_quiet_checks(0);
    g_irq.total_checks = 0;
    g_dirty_ram.g_dirty_safe_resume_pc = 0;
    g_dirty_ram.g_cosim_dirty_pump_site = 0;
    g_psx_block_end.last_check_cycle = UINT64_MAX;
    psx_block_end_attention_refresh();
}

} // namespace

void interrupts_init() {
    reset_delivery_state();
    g_dispatch.g_psx_dispatch_depth = 0;
    g_irq.exception_entries_total = 0;
    g_irq.exception_reentry_blocks = 0;
    interrupts_reset_controller();
}

void interrupts_resync_after_restore() {
    g_ls_verifier.g_ls_suppress_record = 0;
    reset_delivery_state();
    interrupts_resync_controller();
    gpu_vblank_clear_deferred_present();
}

uint32_t psx_last_irq_check_pc() {
    return g_psx_block_end.last_check_pc;
}
uint32_t psx_compiled_irq_resume_pc() {
    return g_irq.s_compiled_interrupt_resume_pc;
}
uint64_t psx_last_irq_check_cycle() {
    return g_psx_block_end.last_check_cycle;
}
uint64_t psx_interrupt_total_checks() {
    return g_irq.total_checks;
}
uint64_t psx_interrupt_fast_maintenance() {
    return g_psx_block_end.quiet_checks;
}
uint64_t psx_exception_entries_total() {
    return g_irq.exception_entries_total;
}
uint64_t psx_call_bail_anomalies() {
    return g_irq.stats.s_call_bail_anomalies;
}
uint64_t psx_exception_setjmp_epoch() {
    return g_irq_check.g_exc_setjmp_epoch;
}
uint64_t psx_interrupt_cooldown_until() {
    return g_irq.post_exception_cooldown_until;
}
int32_t psx_irq_resume_context_snapshot_site() {
    return g_dirty_ram.g_cosim_dirty_pump_site;
}
uint32_t psx_irq_resume_context_snapshot_pc() {
    return g_dirty_ram.g_dirty_safe_resume_pc;
}

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    // A mod hook or a host call is mid-way through guest code whose host frames a snapshot
    // cannot capture.
    if (mod_hooks().function_entry_active() || g_irq.s_snapshot_host_call_depth != 0) return 0;
    const int32_t site = g_dirty_ram.g_cosim_dirty_pump_site;
    if (site == 0) return 1; // at a block end: the CPU context is the whole story
    // Inside a dirty-RAM pump the context resumes only at the pump's own resume PC, and only
    // when no handler, call unit or nested dispatch holds host frames above it.
    if (g_psx_block_end.in_exception || g_dirty_ram.g_call_unit_depth != 0 ||
        g_dispatch.g_psx_dispatch_depth > 1)
        return 0;
    if (pc == 0 || (pc & 3) || g_dirty_ram.g_dirty_safe_resume_pc == 0 ||
        g_dirty_ram.g_dirty_safe_resume_pc != pc)
        return 0;
    // Kinds 1 to 6 are known pump sites; after an interpreted call returns (5) the caller's
    // interpreter frame is still live. Anything else, including a precise slice (7), is unsafe.
    constexpr int32_t kSiteAfterInterpretedCall = 5;
    constexpr int32_t kLastKnownSite = 6;
    if (site < 1 || site > kLastKnownSite) return 0;
    return site == kSiteAfterInterpretedCall ? 0 : 1;
}

int psx_irq_resume_context_snapshot_safe() {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_ram.g_dirty_safe_resume_pc);
}

PsxExceptionStats psx_get_exception_stats() {
    static_assert(kPsxIrqSourceCount == psx_core_internal::kIrqSources);
    const auto& st = g_irq.stats;
    PsxExceptionStats out{};
    out.exits = st.g_exc_exits_total;
    out.cycles = st.g_exc_cycles_total;
    std::copy(std::begin(st.g_exc_src_deliveries), std::end(st.g_exc_src_deliveries),
              out.src_deliveries);
    std::copy(std::begin(st.g_exc_src_cycles), std::end(st.g_exc_src_cycles), out.src_cycles);
    out.nestgate_depth = st.g_nestgate_depth;
    out.nestgate_rfepend = st.g_nestgate_rfepend;
    out.nestgate_escreason = st.g_nestgate_escreason;
    out.nestgate_iec = st.g_nestgate_iec;
    return out;
}

void psx_get_freeze_diag(uint64_t* checks, int32_t* checks_since_vblank, uint8_t* in_exc,
                         uint64_t* cooldown_left, uint64_t* deliveries, uint64_t* refused_nested) {
    const uint64_t now = psx_get_cycle_count();
    if (checks) *checks = g_irq.total_checks;
    if (checks_since_vblank) *checks_since_vblank = g_irq_check.dispatch_count;
    if (in_exc) *in_exc = g_psx_block_end.in_exception;
    if (cooldown_left)
        *cooldown_left = g_irq.post_exception_cooldown_until > now
                             ? g_irq.post_exception_cooldown_until - now
                             : 0;
    if (deliveries) *deliveries = g_irq.exception_entries_total;
    if (refused_nested) *refused_nested = g_irq.exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t* deferred_switch, uint64_t* deliver_count,
                                 uint64_t* nothing_pending, uint64_t* masked_by_status,
                                 uint64_t* cooldown, uint64_t* nested) {
    if (deferred_switch) *deferred_switch = g_irq.stats.s_need_defer;
    if (deliver_count) *deliver_count = g_irq.stats.s_need_irq;
    if (nothing_pending) *nothing_pending = g_irq.stats.s_skip_none;
    if (masked_by_status) *masked_by_status = g_irq.stats.s_skip_sr;
    if (cooldown) *cooldown = g_irq.stats.s_skip_cooldown;
    if (nested) *nested = g_irq.stats.s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_masked,
                                   uint64_t* fast_nothing_pending, uint64_t* checks,
                                   uint64_t* evaluations, uint64_t* deliveries) {
    if (entries) *entries = psx_block_end_entries();
    if (fast_masked) *fast_masked = g_irq.stats.s_irq_path_fast_sr;
    if (fast_nothing_pending) *fast_nothing_pending = psx_block_end_nothing_pending();
    if (checks) *checks = g_irq.total_checks;
    if (evaluations) *evaluations = g_irq.stats.s_irq_path_eval;
    if (deliveries) *deliveries = g_irq.stats.g_irq_deliver_count;
}
