// The one static callback table handed to every shard and BIOS module, and the runtime services
// that occupy its first slots: guest calls, block-end interrupt checks, the cycle charge and the
// bad-entry report.
#include "overlay_loader/overlay_loader_state.h"

#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_tags.h"
#include "psx_guest.h"
#include "psx_mod_plugin.h"

#include <cstddef>

namespace {

// Bit 0 of the status register is the current interrupt enable and bit 10 the mask of the hardware
// line that the console's interrupt controller drives. The CD-ROM bit belongs to i_stat and i_mask
// instead, so it must not be tested against the status register.
constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kIrqCdrom = 1u << 2;

// Shards reach the services by slot position, so these checks stop the build if a field is
// inserted, removed or resized ahead of a pinned slot. With 8-byte pointers, pgxp must sit at byte
// 43 * 8 = 344.
static_assert(offsetof(PsxOverlayCallbacks, reserved7) == 7 * sizeof(void*));
static_assert(offsetof(PsxOverlayCallbacks, pgxp) == 43 * sizeof(void*));
static_assert(offsetof(PsxOverlayCallbacks, mod_try_function_replacement) == 54 * sizeof(void*));

const PsxPgxpHooks kPgxpHooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                 psx_pgxp_cop2};

PsxOverlayCallbacks s_table;

// Brackets the guest call with two probe notes, 0 before and 1 after, and returns what the second
// one reports. The execution phase is saved in a local, so a call nested inside another hands back
// the phase its caller was in.
int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t ret) {
    dirty_ram_xprobe_call_note(ctx, target, ret, 0);
    const int32_t phase = g_dirty_ram.g_exec_phase;
    g_dirty_ram.g_exec_phase = PSX_EXEC_PHASE_NESTED_CALL;
    psx_dispatch_call(ctx, target, ret);
    g_dirty_ram.g_exec_phase = phase;
    return dirty_ram_xprobe_call_note(ctx, target, ret, 1);
}

// Whether the block-end check is skipped; counts the outcome when it is.
bool ci_skipped(LoaderState& s, CPUState* ctx) {
    // This test comes first and returns at once, so a deferred check inside a call unit advances
    // neither the rate counter nor the cycle budget below.
    if (s.call_unit_depth > 0 && s.unit_irq_defer) {
        ++s.ci_unit;
        return true;
    }
    // A rate of 0 suppresses every check; a rate of 4 skips three calls and lets the 4th, 8th and
    // so on through. The counter moves only while suppression is on and the rate is not zero.
    const bool rate_skip = s.irq_suppress && (s.irq_rate == 0 || (++s.irq_calls % s.irq_rate) != 0);
    // The CD-ROM condition holds only when that is the sole pending and enabled source; a second
    // one, such as a timer, lets the check go on.
    if (psx_overlay_shadow_diff_active() || rate_skip ||
        (s.irq_no_cdrom && (i_stat & i_mask) == kIrqCdrom)) {
        ++s.irq_suppressed;
        return true;
    }
    // Checks are spaced at least irq_budget cycles apart, and ~0 marks that none has been made
    // yet. With a budget of 100 and the last check at 1000, cycle 1099 is skipped and 1100 passes.
    // The time is stored before the tests below, so a check that finds nothing pending still
    // starts a new interval.
    if (s.irq_budget != 0) {
        const uint64_t now = psx_get_cycle_count();
        if (s.irq_last_check != ~0ull && now - s.irq_last_check < s.irq_budget) {
            ++s.irq_suppressed;
            return true;
        }
        s.irq_last_check = now;
    }
    if ((i_stat & i_mask) == 0) {
        ++s.ci_none;
        return true;
    }
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Both bits are required: a pending source cannot interrupt the guest while either is clear.
    if ((sr & kSrIec) == 0 || (sr & kSrIm2) == 0) {
        ++s.ci_sr;
        return true;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        ++s.ci_delivery;
        return true;
    }
    ++s.ci_entered;
    return false;
}

// Whether the resume address lies in the innermost running candidate's code.
bool resume_in_running(const LoaderState& s, CPUState* ctx, uint32_t resume) {
    // A resume address equal to the return address register counts as inside, even with no
    // candidate running.
    if (resume == ctx->gpr[PSX_REG_RA]) return true;
    if (s.active_depth == 0) return false;
    // The depth can exceed the entries the stack holds, so the index is clamped to the last slot;
    // without that, deep nesting would read past the array.
    const Candidate& c = s.cand[s.active_stack[std::min(s.active_depth, kActiveStackCap) - 1]];
    // Ranges hold offsets without the segment, so the segment must match first, or the same offset
    // seen through another segment would pass.
    if ((resume & kOverlaySegMask) != c.segment) return false;
    const uint32_t off = resume & kOverlayOffsetMask;
    // Ranges are half-open: one starting at 0x1000 with length 0x20 contains 0x101C but not
    // 0x1020.
    for (uint32_t r = 0; r < c.nranges; ++r)
        if (off >= c.start[r] && off < c.start[r] + c.len[r]) return true;
    return false;
}

// Runs the interrupt check with two temporary adjustments, both undone afterwards. A null resume
// means the caller has no address to give, which selects the plain check and leaves idle notes
// alone.
void deliver(LoaderState& s, CPUState* ctx, const uint32_t* resume) {
    const bool hide_cdrom = s.irq_defer_cdrom && (i_stat & kIrqCdrom) != 0;
    // The CD-ROM bit is hidden only during the check, so other sources can be delivered now while
    // this one stays pending for a later check.
    if (hide_cdrom) i_stat &= ~kIrqCdrom;
    const bool quiet_idle = resume != nullptr && resume_in_running(s, ctx, *resume);
    // This is a counter, not a flag, so a delivery nested inside another does not end the outer
    // one's suppression. The test is kept in quiet_idle because guest registers may change during
    // the check, and the decrement must match.
    if (quiet_idle) ++g_idle_skip.g_idle_note_suppress;
    if (resume != nullptr)
        psx_check_interrupts_at(ctx, *resume);
    else
        psx_check_interrupts(ctx);
    if (quiet_idle) --g_idle_skip.g_idle_note_suppress;
    if (hide_cdrom) i_stat |= kIrqCdrom;
}

void overlay_ci_wrapper(CPUState* ctx) {
    LoaderState& s = loader();
    if (!ci_skipped(s, ctx)) deliver(s, ctx, nullptr);
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume) {
    LoaderState& s = loader();
    if (!ci_skipped(s, ctx)) deliver(s, ctx, &resume);
}

void overlay_cpu_charge(uint32_t cycles) {
    psx_cpu_charge(cycles);
}

} // namespace

// Only records the report: the latest addresses replace earlier ones while the count accumulates.
// The flag stays set on return, for the loader to act on.
void psx_native_bad_entry(CPUState*, uint32_t function_address, uint32_t resume_pc) {
    LoaderState& s = loader();
    s.bad_entry = true;
    s.bad_entry_fn = function_address;
    s.bad_entry_resume = resume_pc;
    ++s.bad_entry_count;
}

// Any output pointer may be null, and reading leaves the recorded values as they are.
void overlay_loader_bad_entry_stats(uint32_t* entry, uint32_t* resume, uint64_t* count) {
    const LoaderState& s = loader();
    if (entry) *entry = s.bad_entry_fn;
    if (resume) *resume = s.bad_entry_resume;
    if (count) *count = s.bad_entry_count;
}

// Each call refills the same static table and returns the same address, so pointers handed out
// earlier stay valid.
PsxOverlayCallbacks* overlay_loader_callbacks() {
    PsxOverlayCallbacks& t = s_table;
    t.dispatch_call_probed = overlay_dispatch_call_probed;
    t.ci_wrapper = overlay_ci_wrapper;
    t.ci_at_wrapper = overlay_ci_at_wrapper;
    t.cpu_charge = overlay_cpu_charge;
    t.gte_execute = gte_execute;
    t.syscall = psx_syscall;
    t.unknown_dispatch = psx_unknown_dispatch;
    // The null entry keeps slot 7 occupied so that later slots hold their positions.
    t.reserved7 = nullptr;
    t.restore_state_escape = psx_restore_state_escape;
    // These three slots carry addresses of runtime variables, not copies, so shard code sees and
    // changes their current values.
    t.call_bail = &g_dispatch.g_psx_call_bail;
    t.bail_first = &g_dispatch.process.g_psx_bail_first;
    t.bail_resolved = &g_dispatch.process.g_psx_bail_resolved;
    t.ws_backdrop_x = psx_ws_backdrop_x;
    t.ws_x_margin = psx_ws_x_margin;
    t.ws_sprite_tag = psx_ws_sprite_tag;
    t.ws_backdrop_value = psx_ws_backdrop_value;
    t.native_bad_entry = psx_native_bad_entry;
    t.load_word = psx_cyc_load_word_slow;
    t.load_half = psx_cyc_load_half_slow;
    t.load_byte = psx_cyc_load_byte;
    t.lwc2_read = psx_cyc_lwc2_read;
    t.icache_fetch = psx_icache_fetch_fn;
    t.muldiv_set = psx_muldiv_set;
    t.muldiv_stall = psx_muldiv_stall;
    t.mult_latency_s = psx_mult_latency_s;
    t.mult_latency_u = psx_mult_latency_u;
    t.gte_stall = psx_gte_stall;
    t.gte_read = psx_gte_read;
    t.slice_block = psx_slice_block_impl;
    t.gte_read_data = gte_read_data;
    t.gte_read_ctrl = gte_read_ctrl;
    t.gte_write_data = gte_write_data;
    t.gte_write_ctrl = gte_write_ctrl;
    t.rfe_mark_escape = psx_rfe_mark_escape;
    t.ws_player_x_bound = psx_ws_player_x_bound;
    t.gte_precision_store_word = gte_precision_store_word;
    t.ws_depth_bound = psx_ws_depth_bound;
    t.ws_plane_nx = psx_ws_plane_nx;
    t.ws_xclip_bound = psx_ws_xclip_bound;
    t.ws_cull_keep_result = psx_ws_cull_keep_result;
    t.ws_aspect_cone_result = psx_ws_aspect_cone_result;
    t.ws_angle_widen = psx_ws_angle_widen;
    t.game_text_native_ok = psx_game_text_native_ok;
    t.pgxp = &kPgxpHooks;
    t.ws_screen_x_bound = psx_ws_screen_x_bound;
    t.mod_function_entry = psx_mod_function_entry;
    t.last_store_pc = &g_debug_last_store_pc;
    t.ws_masked_reject = psx_ws_masked_reject;
    t.ws_nclip_branch = psx_ws_nclip_branch;
    t.ws_cull_scale = psx_ws_cull_scale;
    t.gte_nclip_exact_sign = gte_nclip_exact_sign;
    t.mod_instruction = psx_mod_instruction;
    t.mod_memory_address = psx_mod_memory_address;
    t.mod_immediate_select = psx_mod_immediate_select;
    t.mod_try_function_replacement = psx_mod_try_function_replacement;
    return &t;
}
