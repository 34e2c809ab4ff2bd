/*
 * Runs a compiled block's guest code in the interpreter when an interrupt or device event may fall
 * inside it, or when the block needs coprocessor 2 while SR has it disabled. psx_slice_block_impl
 * makes the choice: it compares the distance to the next event with the block's length, then lets
 * run_slice step and deliver at most one interrupt. Stepping ends where compiled code can take
 * over, and the address goes back in ctx->pc. SliceModes holds the shared mode flags for that
 * time, which also keeps slices from nesting.
 */
#include "psx/core/psx_precise_slice.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx_guest_calls.h"

int32_t g_psx_precise_slice = 0;
// Set until a move to SR or a block's own check finds the GTE usable (the CPU resets with SR.CU2
// clear).
int32_t g_psx_cop2_gate = 1;
constinit PreciseSliceRecord g_precise_slices{};

namespace {

// Bounds one slice, so a guest loop that never reaches a dispatchable address still gives control
// back to the caller.
constexpr uint32_t kStepCap = 200000;
constexpr int32_t kPumpSiteSlice = 7;

bool deliverable(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Bits 8 and 9 are the software interrupts, enabled one by one in SR. Hardware interrupts need
    // SR bit 10, and both kinds need bit 0. SR 0x401 with a masked-in i_stat bit delivers; SR
    // 0x101 delivers only if Cause has bit 8 set.
    const uint32_t soft = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300;
    return (soft || (i_stat & i_mask)) && !psx_get_in_exception() && (sr & 1) &&
           ((sr & 0x400) || soft);
}

// An address in the middle of a function in unmodified game text has no compiled entry, so the
// interpreter has to carry on from there. The mask turns a segment address into a physical one:
// 0x80010000 becomes 0x00010000.
bool dispatchable(uint32_t p) {
    return !psx_game_address_in_text(p) || dirty_ram_is_dirty(p & 0x1FFFFFFF) ||
           psx_game_is_function_entry(p);
}

// Delivers the pending interrupt at p; returns where the guest continues.
uint32_t deliver(CPUState* cpu, uint32_t p) {
    g_precise_slices.stats.g_slice_last_committed = p;
    g_precise_slices.stats.g_slice_last_istat = i_stat;
    g_precise_slices.stats.g_slice_last_imask = i_mask;
    g_precise_slices.stats.g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    cpu->pc = p;
    g_dirty_ram.g_dirty_safe_resume_pc = p;
    // The site is borrowed for the call and put back afterwards, so an outer pump keeps its own
    // value.
    const int32_t site = g_dirty_ram.g_cosim_dirty_pump_site;
    g_dirty_ram.g_cosim_dirty_pump_site = kPumpSiteSlice;
    dirty_ram_note_pump_point();
    psx_check_interrupts(cpu);
    g_dirty_ram.g_cosim_dirty_pump_site = site;
    g_dirty_ram.g_dirty_safe_resume_pc = 0;
    ++g_precise_slices.stats.g_slice_irq_taken;
    // A pc of 0 after the check names no place to go, so the guest continues at the interrupted
    // address.
    if (cpu->pc == 0) {
        cpu->pc = p;
        ++g_dirty_ram.process.g_async_rfe_fire_count;
    }
    return cpu->pc;
}

// Steps the guest from the block until a point where compiled execution can resume.
uint32_t run_slice(CPUState* cpu, uint32_t block, PsxSliceExit& reason, uint32_t& steps) {
    uint32_t p = block;
    // Once set, no second interrupt is delivered in this slice, and any dispatchable address ends
    // it, even one reached by plain fall-through.
    bool delivered = false;
    for (;;) {
        if (!delivered && deliverable(cpu)) {
            p = deliver(cpu, p);
            if (dispatchable(p)) {
                reason = PSX_SLICE_EXIT_DISPATCHABLE;
                return p;
            }
            delivered = true;
        } else {
            // Cleared before each instruction because it is read right after: a flag left from an
            // earlier one would end the slice wrongly.
            g_interp.g_unsupported_seen = 0;
            uint32_t next = p + 4;
            const bool transfer = exec_one_fetched(cpu, p, fetch_word(p), &next) != 0;
            ++g_dirty_ram.process.g_dirty_ram_insns_run;
            if (g_interp.g_unsupported_seen) {
                reason = PSX_SLICE_EXIT_UNSUPPORTED;
                return transfer ? cpu->pc : next;
            }
            p = transfer ? cpu->pc : next;
            // Before a delivery, falling through onto a dispatchable address does not end the
            // slice; only a transfer does.
            bool moved = transfer;
            // Tested again after the instruction, so an interrupt that it raised or unmasked is
            // taken before the next one runs.
            if (!delivered && deliverable(cpu)) {
                p = deliver(cpu, p);
                delivered = true;
                moved = true;
            } else if (delivered) {
                moved = true;
            }
            cpu->pc = p;
            if (g_dispatch.g_psx_call_bail) {
                reason = PSX_SLICE_EXIT_CALL_BAIL;
                return p;
            }
            if (moved && dispatchable(p)) {
                reason = PSX_SLICE_EXIT_DISPATCHABLE;
                return p;
            }
        }
        if (++steps >= kStepCap) {
            reason = PSX_SLICE_EXIT_STEP_CAP;
            return p;
        }
    }
}

// Precise mode (for a precise slice), the interpreter flag and the phase for the slice's
// duration; restored also when a scheduler escape unwinds through the slice.
struct SliceModes {
    // These initialisers run before the constructor body, so they capture the values from before
    // the slice.
    int32_t mode = g_precise_slices.g_precise_mode, interp = g_dirty_ram.g_dirty_interp_active,
            phase = g_dirty_ram.g_exec_phase;
    explicit SliceModes(bool precise) {
        g_precise_slices.g_precise_mode = precise ? 1 : mode;
        g_dirty_ram.g_dirty_interp_active = 1;
        g_dirty_ram.g_exec_phase = PSX_EXEC_PHASE_INTERPRETING;
    }
    ~SliceModes() {
        g_precise_slices.g_precise_mode = mode;
        g_dirty_ram.g_dirty_interp_active = interp;
        g_dirty_ram.g_exec_phase = phase;
    }
};

} // namespace

void psx_precise_slice_init_from_env() {
    g_psx_precise_slice = fenwarp_switch::PSX_PRECISE_SLICE() ? 1 : 0;
    if (g_psx_precise_slice) g_psx_cop2_gate = 1;
}

int psx_slice_cop2_block(CPUState* ctx, uint32_t block_pc) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // With coprocessor 2 enabled the compiled block can run as it is; the gate is updated from SR
    // and 0 is returned.
    if (sr & PSX_SR_CU2) {
        psx_cop2_gate_update(sr);
        return 0;
    }
    // Up to the block's first transfer, which ends it: a branch or jump, a call that returned, or
    // the exception its coprocessor 2 word raises.
    SliceModes modes(false);
    uint32_t p = block_pc;
    for (;;) {
        g_interp.g_unsupported_seen = 0;
        uint32_t next = p + 4;
        const bool transfer = exec_one_fetched(ctx, p, fetch_word(p), &next) != 0;
        if (g_interp.g_unsupported_seen) {
            // A word the compiled block leaves to the unknown-dispatch handling, as it does.
            psx_unknown_dispatch(ctx, p, p & 0x1FFFFFFF);
            p = ctx->pc;
            break;
        }
        ++g_dirty_ram.process.g_dirty_ram_insns_run;
        // Control can leave the straight line in two ways: through pc when the call reports a
        // transfer, or through a next other than p + 4.
        if (transfer || next != p + 4) {
            p = transfer ? ctx->pc : next;
            break;
        }
        p = next;
    }
    // Both ways out of the loop pass here, so load-delay state is flushed before compiled code
    // continues.
    dirty_ram_ld_delay_flush(ctx);
    ctx->pc = p;
    return 1;
}

int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_cycles, uint32_t flags) {
    // Comes before the master switch test, so blocks flagged for coprocessor 2 are handled even
    // with precise slices off.
    if ((flags & PSX_SLICE_COP2) && psx_slice_cop2_block(ctx, block_pc)) return 1;
    if (!g_psx_precise_slice || g_precise_slices.g_precise_mode || psx_get_in_exception()) return 0;
    const bool slice_always = fenwarp_switch::PSX_PRECISE_ALWAYS();
    const int32_t slice_margin = static_cast<int32_t>(
        std::clamp<int64_t>(fenwarp_switch::PSX_PRECISE_MARGIN(), 0, INT32_MAX));
    // The devices report the distance from the cycle they were last brought up to; guest time
    // has moved on since by the cycles charged in between.
    uint32_t to_event = cycles_to_next_event();
    const uint64_t now = psx_get_cycle_count();
    if (now > g_cycle_accounting.s_devices_synced_cycle) {
        const uint64_t lag = now - g_cycle_accounting.s_devices_synced_cycle;
        // With 500 cycles reported and a lag of 120, 380 remain; a lag of 600 gives 0 instead of
        // wrapping.
        to_event = lag >= to_event ? 0 : to_event - static_cast<uint32_t>(lag);
    }
    const bool pending = deliverable(ctx);
    if (!pending && !slice_always && !(flags & PSX_SLICE_FORCE)) {
        // Added in 64 bits so that a large margin cannot wrap. A block of 40 cycles with a margin
        // of 20 gives 60: an event 61 cycles away lets the block run compiled, one 60 away starts
        // a slice.
        const uint64_t window = static_cast<uint64_t>(block_cycles) + slice_margin;
        if (to_event > (window > 0xFFFFFFFFu ? 0xFFFFFFFFu : window)) return 0;
    }

    g_precise_slices.stats.g_slice_entry_deliverable = pending ? 1 : 0;
    ++g_precise_slices.stats.g_slice_fired;
    ctx->pc = block_pc;
    SliceModes modes(true);
    g_precise_slices.stats.g_slice_last_block = block_pc;
    g_precise_slices.stats.g_slice_last_first_pc = block_pc;
    g_precise_slices.stats.g_slice_last_first_insn = fetch_word(block_pc);
    // This field and the next describe the block's start, not the address where the slice ends.
    g_precise_slices.stats.g_slice_exit_dirty = dirty_ram_is_dirty(block_pc & 0x1FFFFFFF);
    g_precise_slices.stats.g_slice_exit_in_text = psx_game_address_in_text(block_pc);

    PsxSliceExit reason = PSX_SLICE_EXIT_DISPATCHABLE;
    uint32_t steps = 0;
    const uint32_t p = run_slice(ctx, block_pc, reason, steps);

    // run_slice does not write pc itself when it stops on an unsupported instruction, so it is set
    // here for every reason. A scheduler escape skips these lines, and the exit pc, reason and
    // step count then stay those of an earlier slice.
    ctx->pc = p;
    g_precise_slices.stats.g_slice_exit_pc = p;
    g_precise_slices.stats.g_slice_exit_reason = reason;
    g_precise_slices.stats.g_slice_exit_iter = steps;
    g_precise_slices.stats.g_slice_exit_want = reason == PSX_SLICE_EXIT_DISPATCHABLE ? 1 : 0;
    g_precise_slices.stats.g_slice_exit_dispatchable = dispatchable(p) ? 1 : 0;
    return 1;
}

void psx_precise_slice_stats_clear() {
    // Only the diagnostics are replaced. g_precise_mode stays, since clearing it during a slice
    // would let another one nest.
    g_precise_slices.stats = {};
}
