// The dispatch hook's pass in inline form, for the dispatcher's loop: the tail ring entry and the
// stack-area test are made here, and each observer (mods trigger, text translation, parity trace,
// bail ledger, game-started mark, the function-entry ring) is tested inline and called only when
// it has work. fntrace_record is this pass out of line.
#pragma once

#include "platform/platform_switch_read.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx_cycles.h"

#include <cstdint>

// The out-of-line parts: a move into another stack area, a new flattened bail, and a record made
// when the target is armed.
void fntrace_stack_moved(const CPUState* cpu, uint32_t target, uint32_t sp);
void fntrace_note_bail(uint32_t target, uint32_t ra, uint32_t sp);
void fntrace_record_if_armed(const CPUState* cpu, uint32_t target, uint32_t ra, uint32_t sp);

inline constexpr uint32_t kFntraceStackAreaBits = 0xFFFF0000u;

[[gnu::always_inline]] inline void fntrace_pass(CPUState* cpu, uint32_t target) {
    constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
    constexpr uint32_t kLowJumpLimit = 0x40;
    mod_runtime_on_dispatch(target);
    const uint32_t ra = cpu->gpr[PSX_REG_RA];
    const uint32_t sp = cpu->gpr[PSX_REG_SP];
    DispatchTailEntry& tail =
        g_fntrace.stats.g_disp_tail[g_fntrace.stats.g_disp_tail_seq % FNTRACE_DISP_TAIL_SIZE];
    tail.target = target;
    tail.ra = ra;
    tail.sp = sp;
    tail.cycle = psx_get_cycle_count();
    ++g_fntrace.stats.g_disp_tail_seq;
    if (((sp ^ g_fntrace.g_fntrace_stack_sp) & kFntraceStackAreaBits) != 0)
        fntrace_stack_moved(cpu, target, sp);
    text_xlate_on_dispatch(cpu, target);
    parity_trace_note_dispatch(cpu, target);
    if (g_dispatch.process.g_psx_bail_flattened != g_fntrace.g_fntrace_bail_seen)
        fntrace_note_bail(target, ra, sp);
    fntrace_maybe_mark_game_started(cpu, target);
    const uint8_t was_frozen = g_dirty_ram.process.g_insn_log_frozen;
    if ((target & kPhysMask) < kLowJumpLimit) g_dirty_ram.process.g_insn_log_frozen = 1;
    if (was_frozen == 0 &&
        (g_fntrace.process.g_fntrace_armed_any != 0 || fenwarp_switch::PSX_FNTRACE_ALL()))
        fntrace_record_if_armed(cpu, target, ra, sp);
}

// Whether a pass over target with this stack pointer would do nothing but write its tail entry:
// no mod trigger at the target, no observer armed, no stack move or bail left to note, the game's
// start already marked (or never looked for). A pass that repeats is then told apart from the
// one before it only by its entry's cycle.
inline bool fntrace_pass_is_plain(uint32_t target, uint32_t sp) {
    constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
    return (target & kPhysMask) != g_mod_dispatch_trigger && !g_xlate_capture_on.load() &&
           !g_xlate_apply_armed.load() && g_parity_trace.g_parity_trace_armed == 0 &&
           g_dispatch.process.g_psx_bail_flattened == g_fntrace.g_fntrace_bail_seen &&
           ((sp ^ g_fntrace.g_fntrace_stack_sp) & kFntraceStackAreaBits) == 0 &&
           (g_fntrace.g_fntrace_game_started != 0 || g_fntrace.g_fntrace_game_entry_phys == 0) &&
           g_fntrace.process.g_fntrace_armed_any == 0 && !fenwarp_switch::PSX_FNTRACE_ALL();
}
