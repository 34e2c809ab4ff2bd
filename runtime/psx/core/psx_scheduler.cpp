/*
 * Drives guest execution: a loop dispatches an address, and when the dispatched code returns or
 * escapes, picks the next one. Code that must abandon its host call stack records its wish in
 * g_sched.g_sched_escape and then throws PsxSchedulerEscape, which psx_scheduler_run catches
 * before going round again. The next address comes from that record or from the current thread's
 * control block in guest RAM. The record must be complete before the escape, because nothing after
 * it runs. The rest keeps the crash file and the diagnostics on bails and return addresses.
 */
#include "psx/core/psx_scheduler.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_fiber.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_syscalls.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_crash.h"
#include "psx_bios_backend.h"
#include "psx_block_end.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

#include <cstdio>
#include <string>

namespace psx_core_internal {
Scheduler g_sched;
}
using psx_core_internal::BailSlot;
using psx_core_internal::g_sched;

namespace {

constexpr uint32_t kExceptionSentinel = 0x80000048;
constexpr uint32_t kTcbSize = 192;

constexpr const char* kCrashFile = "psx_crash.txt";

// What the host sets, beside the scheduler record (a string and a nonzero default would move that
// record out of zero-fill storage). No reset touches them.
struct SchedulerProcess {
    int32_t s_hle_sched_default = 1;
    std::string s_crash_folder; // empty: the working folder
};
SchedulerProcess s_sched_process;

[[noreturn]] void escape() {
    psx_scheduler_escape();
}

// Machinery that the unwound frames left behind; batched cycles not yet flushed are dropped.
void reset_after_escape() {
    psx_snapshot_host_call_reset();
    const unsigned char zeroed[32] = {};
    // The frames that could have put back the mod runtime's context are gone, so an all-zero
    // record is restored instead.
    mod_hooks().context_restore(zeroed);
    g_overlay_loader_table.shadow_scheduler_escape_fixup();
    g_dispatch.g_psx_dispatch_depth = 0;
    g_dispatch.g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_dirty_ram.g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    psx_core_internal::g_sched.g_pending_sched_escape = 0;
}

// The address the run loop dispatches next, by the escape state.
uint32_t next_resume_address(CPUState* ctx) {
    // A resume address of 0 does not count as a request; control then falls through to the
    // thread's control block.
    if (psx_core_internal::g_sched.g_sched_escape.state == PSX_SCHED_RESUME_AT &&
        psx_core_internal::g_sched.g_sched_escape.resume != 0) {
        const uint32_t r = psx_core_internal::g_sched.g_sched_escape.resume;
        ctx->pc = r;
        // Used up before the interrupt check below: if that check escapes, the state recorded on
        // the way must survive.
        psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_NONE;
        psx_irq_arm_compiled_resume_pc(r);
        // Set by psx_scheduler_resume_at, so that a restore gets one check. Clearing it before the
        // call keeps an escape from repeating the check on the next pass.
        if (g_sched.g_sched_restore_edge_check == 1) {
            g_sched.g_sched_restore_edge_check = 0;
            psx_check_interrupts_dispatch_entry(ctx, r);
        }
        return r;
    }
    // Without a valid control block the guest goes on at the pc it already has.
    uint32_t r = ctx->pc;
    const uint32_t t = psx_sched_current_tcb(ctx);
    if (psx_sched_tcb_valid(ctx, t)) {
        r = psx_restore_context_from_tcb(ctx, t);
        // Neither value is an address that can be dispatched, so the run stops here with the block
        // and PC on record.
        if (r == 0 || r == kExceptionSentinel) {
            char buf[112];
            std::snprintf(buf, sizeof buf,
                          "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", t, r);
            psx_crash_file_write(buf);
            psx_fatal_halt(buf);
        }
    }
    ctx->pc = r;
    psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_NONE;
    return r;
}

// One pass of the loop: dispatch, then decide whether to go round again. False: return.
bool run_once(CPUState* ctx) {
    // Reached after an escape that asked for the lobby: the loop comes round once more and ends
    // here without dispatching.
    if (psx_core_internal::g_sched.g_sched_escape.state == PSX_SCHED_FINISHED ||
        psx_core_internal::g_sched.g_sched_escape.state == PSX_SCHED_LOBBY)
        return false;
    psx_dispatch(ctx, next_resume_address(ctx));

    const uint32_t q = psx_core_internal::g_sched.g_sched_return_tcb;
    // Read after the dispatch, since the code that just ran may have changed the current thread.
    const uint32_t current = psx_sched_current_tcb(ctx);
    // The thread the run started on has no thread to return to: its code running out ends it.
    const bool main_ran_out = psx_core_internal::g_sched.g_sched_main_tcb != 0 &&
                              current == psx_core_internal::g_sched.g_sched_main_tcb;
    if (psx_sched_tcb_valid(ctx, q) && q != current && !main_ran_out) {
        // Used up here, so the same return is not made twice. The next pass finds a state other
        // than PSX_SCHED_RESUME_AT and so loads the registers from the control block of q.
        psx_core_internal::g_sched.g_sched_return_tcb = 0;
        psx_sched_set_current_tcb(ctx, q);
        psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_THREAD_SWITCH;
        sched_escape_ring_log(ctx, 1, q, q, 0);
        return true;
    }
    uint32_t r = 0;
    // Before the run is declared finished, netplay may supply an address to go on from; 0 is not
    // accepted as one.
    if (psx_netplay_rb_recover_null_pc(ctx, &r) && r != 0) {
        psx_core_internal::g_sched.g_sched_escape = PsxSchedEscapeRecord{PSX_SCHED_RESUME_AT, 0, r};
        return true;
    }
    psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_FINISHED;
    return false;
}

} // namespace

void psx_scheduler_run(CPUState* ctx) {
    // Marks that a handler for the escape is on the stack. psx_scheduler_can_resume_at and
    // psx_request_return_to_lobby depend on it.
    g_sched.g_in_scheduler_run = 1;
    psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_NONE;
    psx_core_internal::g_sched.g_sched_main_tcb = 0;
    bool escaped = false;
    for (;;) {
        if (escaped) {
            // Done here and not in the handler, so that the cleanup and the next dispatch run
            // after the exception has ended.
            reset_after_escape();
            escaped = false;
        }
        try {
            if (!run_once(ctx)) break;
        } catch (const PsxSchedulerEscape&) {
            escaped = true;
        }
    }
    g_sched.g_in_scheduler_run = 0;
}

void psx_scheduler_escape() {
    PlatformFiber* main = platform_fiber_main();
    if (platform_fiber_current() != main) {
        // Never unwind across fiber stacks: the main fiber, suspended in its thread switch,
        // throws when it runs again. This fiber is never resumed.
        psx_host_thread_abandon_current();
        // Must be set before the switch, because the main fiber looks at it when it wakes.
        // reset_after_escape clears it again.
        psx_core_internal::g_sched.g_pending_sched_escape = 1;
        platform_fiber_switch(main);
        // Runs only if something switches back to the abandoned fiber.
        trap_crash("scheduler escape resumed on an abandoned guest thread fiber");
    }
    throw PsxSchedulerEscape{};
}

void psx_scheduler_resume_at(uint32_t pc) {
    // Checked before any state changes, so a bad address from a savestate is reported here rather
    // than at a later dispatch.
    if (!psx_is_dispatchable(pc)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        psx_crash_file_write(buf);
        psx_fatal_halt(buf);
    }
    psx_core_internal::g_sched.g_sched_escape = PsxSchedEscapeRecord{PSX_SCHED_RESUME_AT, 0, pc};
    g_sched.g_sched_top_level_resume = 1;
    g_sched.g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    escape();
}

int psx_scheduler_can_resume_at(uint32_t pc) {
    // All three are needed: a running loop to catch the escape, the scheduler switched on, and an
    // address that psx_scheduler_resume_at would not halt on.
    return g_sched.g_in_scheduler_run && psx_hle_scheduler_enabled() && psx_is_dispatchable(pc) ? 1
                                                                                                : 0;
}

// Unlike psx_scheduler_resume_at, this neither checks the address nor asks for an interrupt check.
// A pc of 0 makes the loop resume from the current thread's control block.
void psx_scheduler_rfe_resume(CPUState* ctx, uint32_t pc, uint32_t from) {
    psx_core_internal::g_sched.g_sched_escape.state = PSX_SCHED_RESUME_AT;
    psx_core_internal::g_sched.g_sched_escape.resume = pc;
    sched_escape_ring_log(ctx, 2, from, 0, pc);
    escape();
}

int psx_is_dispatchable(uint32_t pc) {
    // Rules out just these two values; it does not tell whether compiled code exists for the
    // address.
    return pc != 0 && pc != kExceptionSentinel ? 1 : 0;
}

void psx_request_return_to_lobby() {
    // Set before the test below, since outside a run the flag is the whole request. Inside one,
    // the escape also makes the loop stop.
    g_sched.g_return_to_lobby_req = 1;
    if (!g_sched.g_in_scheduler_run) return; // main reads the flag after the loop
    psx_core_internal::g_sched.g_sched_escape = PsxSchedEscapeRecord{PSX_SCHED_LOBBY, 0, 0};
    escape();
}

int psx_return_to_lobby_requested() {
    return g_sched.g_return_to_lobby_req;
}
void psx_clear_return_to_lobby() {
    g_sched.g_return_to_lobby_req = 0;
}
int psx_scheduler_top_level_resume_active() {
    return g_sched.g_sched_top_level_resume;
}
void psx_scheduler_top_level_resume_clear() {
    g_sched.g_sched_top_level_resume = 0;
}
void psx_hle_scheduler_set_default(int flag) {
    s_sched_process.s_hle_sched_default = flag != 0;
}

int psx_hle_scheduler_enabled() {
    // The switch has three states: on, off and unset. Only when unset does the host's default
    // count.
    const std::optional<bool> on = fenwarp_switch::PSX_HLE_SCHEDULER();
    return on ? (*on ? 1 : 0) : s_sched_process.s_hle_sched_default;
}

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    // Two steps: the word at 0x108 points to a block whose first word is the current thread's
    // control block. A null pointer gives 0 instead of a read through it.
    const uint32_t p = ctx->read32(0x108);
    return p ? ctx->read32(p) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    const uint32_t p = ctx->read32(0x108);
    if (p) ctx->write32(p, tcb);
}

int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
    const uint32_t base = ctx->read32(0x110);
    const uint32_t size = ctx->read32(0x114);
    if (base == 0 || size == 0) return 0;
    // Unsigned, so an address below the table wraps to a large offset and fails the size test.
    // With base 0x8000E000 and size 768, 0x8000E0C0 is offset 192 and valid, 0x8000E100 is offset
    // 256 and not a multiple of 192, and 0x8000E300 is just past the end.
    const uint32_t off = tcb - base;
    return off < size && off % kTcbSize == 0 ? 1 : 0;
}

// Kind 1 is a return to another thread in run_once, kind 2 a resume from psx_scheduler_rfe_resume;
// the meaning of w1 to w3 depends on it.
void sched_escape_ring_log(CPUState* ctx, uint32_t kind, uint32_t w1, uint32_t w2, uint32_t w3) {
    const uint64_t seq = g_sched.stats.g_sched_escape_seq++;
    // The mask works as a modulo only while kSchedEscapeRing is a power of two. Older records are
    // overwritten, and the stored sequence number shows their order.
    g_sched.stats.g_sched_escape_ring[seq & (psx_core_internal::kSchedEscapeRing - 1)] =
        PsxSchedRingRecord{
            static_cast<uint32_t>(seq),
            static_cast<uint32_t>(s_frame_count),
            kind,
            w1,
            w2,
            w3,
            ctx->pc,
            ctx->gpr[PSX_REG_RA],
            ctx->gpr[PSX_REG_SP],
        };
}

void psx_crash_file_set_folder(const char* folder) {
    s_sched_process.s_crash_folder = folder ? folder : "";
    psx_crash_trace_set_folder(folder);
}

void psx_crash_file_write(const char* text) {
    const std::string path = s_sched_process.s_crash_folder.empty()
                                 ? kCrashFile
                                 : s_sched_process.s_crash_folder + "/" + kCrashFile;
    // Each write replaces the previous text. If the file cannot be opened the text is dropped, so
    // that a caller about to halt still does so.
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

void trap_crash(const char* text) {
    psx_crash_file_write(text);
    psx_fatal_halt(text);
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    constexpr uint32_t kSlotMask = psx_core_internal::kBailLedgerSlots - 1;
    psx_core_internal::SchedulerStats& st = g_sched.stats;
    // Keeps the first bail in full until the statistics are cleared; the ledger below counts all
    // of them by pair of site_ra and wild_pc.
    if (!st.s_bail_first_latched) {
        st.s_bail_first_latched = true;
        st.g_bail_first_site_ra = site_ra;
        st.g_bail_first_wild_pc = wild_pc;
        st.g_bail_first_site_sp = site_sp;
        st.g_bail_first_guest_sp = guest_sp;
        st.g_bail_first_frame = s_frame_count;
        st.g_bail_first_in_exc = psx_get_in_exception();
    }
    const uint32_t h = ((site_ra * 433u) ^ (wild_pc * 567u)) & kSlotMask;
    // Slots are not freed one by one, so the first unused slot proves that the pair is new. The
    // mask needs a power-of-two ledger size.
    for (uint32_t i = 0; i < 16; ++i) {
        BailSlot& s = st.s_bail_ledger[(h + i) & kSlotMask];
        if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
            ++s.count;
            return;
        }
        if (!s.used) {
            s = BailSlot{
                site_ra, wild_pc, site_sp, guest_sp, 1, static_cast<uint32_t>(s_frame_count), 1};
            ++st.s_bail_unique;
            return;
        }
    }
    // With all 16 slots taken by other pairs, the bail is added to the pair in the home slot. That
    // pair's count can therefore include others, and the number of unique pairs stays as it was.
    ++st.s_bail_ledger[h].count;
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique) {
    const BailSlot* best = nullptr;
    // On equal counts the slot met first wins. An empty ledger leaves best null, and the outputs
    // become 0.
    for (const BailSlot& s : g_sched.stats.s_bail_ledger)
        if (s.used && (best == nullptr || s.count > best->count)) best = &s;
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (unique) *unique = g_sched.stats.s_bail_unique;
}

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    psx_core_internal::SchedulerStats& st = g_sched.stats;
    // Trips only on the change to 1: a previous value of 0x80010000 with RA now 1 latches, while
    // one that was already 1 does not. Later trips are ignored until the statistics are cleared.
    if (st.g_ra_tw_latched || prev_ra == 1 || ctx->gpr[PSX_REG_RA] != 1) return;
    st.g_ra_tw_latched = 1;
    st.g_ra_tw_site = site;
    st.g_ra_tw_pc = pc;
    st.g_ra_tw_prev_ra = prev_ra;
    st.g_ra_tw_frame = s_frame_count;
    st.g_ra_tw_in_exc = psx_get_in_exception();
    st.g_ra_tw_sp = ctx->gpr[PSX_REG_SP];
}

PsxBailFirst psx_bail_first() {
    const psx_core_internal::SchedulerStats& st = g_sched.stats;
    return PsxBailFirst{st.g_bail_first_site_ra, st.g_bail_first_wild_pc, st.g_bail_first_frame,
                        st.g_bail_first_in_exc};
}

PsxRaTripwireTrip psx_ra_tripwire_trip() {
    const psx_core_internal::SchedulerStats& st = g_sched.stats;
    return PsxRaTripwireTrip{st.g_ra_tw_latched, st.g_ra_tw_site,  st.g_ra_tw_pc,
                             st.g_ra_tw_prev_ra, st.g_ra_tw_frame, st.g_ra_tw_in_exc,
                             st.g_ra_tw_sp};
}

void psx_core_stats_clear() {
    psx_core_internal::g_irq.stats = {};
    psx_block_end_counts_clear();
    psx_core_internal::g_timers.stats = {};
    // Replaces only the statistics, so the escape record and run flags survive a call in mid-run.
    // It also rearms the first-bail record and the return-address tripwire.
    g_sched.stats = {};
    psx_precise_slice_stats_clear();
    psx_overlay_static_stats_clear();
    dirty_ram_pc_table_clear();
}
