#include "psx/core/psx_hle_poll_skip.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_wait_loop.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_block_end.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>
#include <cstring>

namespace {

// A pass of more dispatches than this does more than poll (and two passes of them must fit in the
// dispatch tail to be compared).
constexpr uint64_t kMaxPassDispatches = 16;
static_assert(2 * kMaxPassDispatches <= FNTRACE_DISP_TAIL_SIZE);

// Everything a pass of a poll loop may move, taken as a not-ready poll returns.
struct PollPoint {
    CPUState cpu;
    PsxPollMarks marks;
    const PsxHleRingEntry* record;
    uint32_t record_repeat;
    // What the dispatcher counts on its way through a guest-run kernel call.
    uint64_t static_hits;
    uint64_t bless_hits;
    uint64_t bless_generation;
    // What the interpreter's runs in the pass moved.
    DirtyRamPassMark interp;
};

// The detector's whole state; a reset is one value-initialisation. The statistics run on across
// resets.
struct PollSkip {
    bool have_last = false;
    // Whether the pass that ended at the last point repeated the one before it.
    bool last_repeated = false;
    // The last point and the one the next poll takes, taken in turn (a point is large: it is
    // written in place rather than copied).
    uint32_t last = 0;
    PollPoint points[2]{};
};
// The poll skip's record: the detector and its statistics.
struct HlePollSkipRecord {
    PollSkip s_poll;
    PsxHlePollStats s_poll_stats;
};
constinit HlePollSkipRecord s_poll_skip{};

// `since`: the interpreter's list of counted entries as the point before it was taken.
void take_point(PollPoint& p, const CPUState* ctx, const PsxHleRingEntry* record, uint64_t since) {
    std::memcpy(&p.cpu, ctx, sizeof p.cpu);
    psx_poll_marks_take(p.marks);
    p.record = record;
    p.record_repeat = record != nullptr ? record->repeat : 0;
    p.static_hits = g_dispatch.process.g_dispatch_static_hits;
    p.bless_hits = g_kernel_bless.process.g_kernel_bless_native_hits;
    p.bless_generation = g_kernel_bless.process.g_kernel_bless_generation;
    dirty_ram_pass_mark(&p.interp, since);
}

// Whether the pass from a to b moved nothing but guest time, the quiet checks, the dispatch tail
// and the call's own record: then the next pass starts where this one did.
bool same_pass(const PollPoint& a, const PollPoint& b) {
    const PsxPollMarks &m = a.marks, &n = b.marks;
    return std::memcmp(&a.cpu, &b.cpu, sizeof a.cpu) == 0 && psx_poll_marks_unmoved(m, n) &&
           m.mmio == n.mmio && n.tail_seq > m.tail_seq &&
           n.tail_seq - m.tail_seq <= kMaxPassDispatches && a.record == b.record &&
           (b.record == nullptr ||
            (b.record_repeat == a.record_repeat + 1 && b.record->cycle_last == n.cycle)) &&
           a.bless_generation == b.bless_generation &&
           n.misses - m.misses <= kSegmentMissRepeatMax &&
           dirty_ram_pass_repeats(a.interp, b.interp);
}

// Whether the newest pass's dispatches repeat the pass before it `period` cycles later, each one
// plain, with this call the pass's only kernel call.
bool tail_repeats(uint64_t seq, uint64_t dispatches, uint64_t period) {
    uint32_t vectors = 0;
    for (uint64_t i = seq - dispatches; i < seq; ++i) {
        const DispatchTailEntry now = fntrace_tail_entry(i);
        const DispatchTailEntry before = fntrace_tail_entry(i - dispatches);
        if (now.target != before.target || now.ra != before.ra || now.sp != before.sp ||
            now.cycle - before.cycle != period || !psx_dispatch_pass_is_plain(now.target, now.sp))
            return false;
        if (psx_bios_hle_is_vector(now.target & 0x1FFFFFFF)) ++vectors;
    }
    return vectors == 1;
}

} // namespace

void psx_poll_marks_take(PsxPollMarks& m) {
    m.cycle = psx_cycle_count;
    m.deadline = psx_next_service_cycle;
    m.devices_synced = g_cycle_accounting.s_devices_synced_cycle;
    m.stores = g_memory_bus.g_guest_store_count;
    m.mmio = g_mmio.g_mmio_access_count;
    m.quiet_checks = g_psx_block_end.quiet_checks;
    m.other_entries = g_psx_block_end.other_entries;
    m.other_nothing_pending = g_psx_block_end.other_nothing_pending;
    m.last_check_cycle = g_psx_block_end.last_check_cycle;
    m.last_check_pc = g_psx_block_end.last_check_pc;
    m.code_gen = g_code_tracking.process.g_dirty_ram_code_gen;
    m.tail_seq = g_fntrace.stats.g_disp_tail_seq;
    m.ring_seq = psx_hle_ring_seq();
    m.misses = psx_segment_miss_total();
    m.function_depth = g_psx_cyc_bb_defer;
}

bool psx_poll_marks_unmoved(const PsxPollMarks& a, const PsxPollMarks& b) {
    return b.cycle > a.cycle && b.cycle - a.cycle <= kPsxPollMaxPassCycles &&
           a.deadline == b.deadline && a.devices_synced == b.devices_synced &&
           a.stores == b.stores && a.other_entries == b.other_entries &&
           a.other_nothing_pending == b.other_nothing_pending &&
           a.last_check_cycle == b.last_check_cycle && a.last_check_pc == b.last_check_pc &&
           a.code_gen == b.code_gen && a.ring_seq == b.ring_seq &&
           a.function_depth == b.function_depth;
}

bool psx_hle_poll_skip_on() {
    return fenwarp_switch::PSX_HLE_POLL_SKIP();
}

bool psx_poll_plain_timing(const CPUState* ctx) {
    return g_psx_gcs_recip_q16 == kPsxGcsScaleOne && g_psx_cyc_batch == 0 &&
           g_psx_cyc_local_acc == nullptr && g_event_step_conservative == 0 &&
           g_ls_replay_active == 0 && psx_in_device_service == 0 && !psx_ram_fast_blocked() &&
           g_psx_precise_slice == 0 && g_psx_pgxp_active == 0 && psx_block_end_rare(ctx) == 0 &&
           psx_next_service_cycle != 0;
}

uint64_t psx_hle_poll_room(uint64_t now, uint64_t deadline, uint64_t period, uint64_t quiet,
                           uint64_t checks_per_pass) {
    if (period == 0 || deadline <= now) return 0;
    uint64_t passes = (deadline - 1 - now) / period;
    if (checks_per_pass != 0) {
        // The polls run at the check that brings the quiet count to a multiple of the period.
        const uint64_t turn = (quiet | kPsxPollPeriodMask) + 1;
        passes = std::min(passes, (turn - 1 - quiet) / checks_per_pass);
    }
    return passes;
}

namespace {

// The interpreter's entry polls among `entries` more entries after the entry count `from`, with
// `period` entries from one to the next (0: the entry poll is off).
uint64_t entry_polls(uint32_t period, uint32_t from, uint64_t entries) {
    return period != 0 ? ((from % period) + entries) / period : 0;
}

// Of the `passes` that fit, those whose quiet checks, with the interpreter's entry polls among
// them (`entries` interpreter entries a pass), still stay short of the maintenance polls' turn.
uint64_t entry_poll_room(const PollPoint& at, uint32_t period, uint32_t entries, uint64_t checks,
                         uint64_t passes) {
    const uint64_t quiet = at.marks.quiet_checks;
    const uint64_t left = (quiet | kPsxPollPeriodMask) - quiet; // checks before the turn
    const auto fits = [&](uint64_t n) {
        return n * checks + entry_polls(period, at.interp.entry_poll, n * entries) <= left;
    };
    if (entries == 0 || fits(passes)) return passes;
    uint64_t lo = 0, hi = passes; // fits(lo), !fits(hi)
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// One poll seen: makes the passes that fit when the pass that ended here repeats the one before
// it. A guest-run poll (`guest`) waits for a second repetition: its first pass may have filled
// instruction-cache lines that the passes after it find filled, so only a pass that starts where
// another repeating pass ended has the length every following pass has.
void poll_seen(const CPUState* ctx, PsxHleRingEntry* record, bool guest) {
    PollSkip& skip = s_poll_skip.s_poll;
    // With the skip off no pass is ever made at once, so no point is worth taking.
    if (!psx_hle_poll_skip_on() || !psx_poll_plain_timing(ctx)) {
        skip.have_last = false;
        return;
    }
    const PollPoint& last = skip.points[skip.last];
    PollPoint& now = skip.points[skip.last ^ 1];
    take_point(now, ctx, record,
               skip.have_last ? last.interp.touched_seq : g_dirty_ram.s_touched.seq);
    const bool repeated = skip.have_last && same_pass(last, now);
    if (repeated && (!guest || skip.last_repeated)) {
        const uint64_t period = now.marks.cycle - last.marks.cycle;
        // The interpreter's entry polls, each a quiet check, fall on every 64th entry: the pass
        // counts its other checks alike every time.
        const uint32_t poll_period = dirty_ram_entry_poll_period();
        const uint32_t entries = now.interp.entry_poll - last.interp.entry_poll;
        const uint64_t checks = now.marks.quiet_checks - last.marks.quiet_checks -
                                entry_polls(poll_period, last.interp.entry_poll, entries);
        const uint64_t dispatches = now.marks.tail_seq - last.marks.tail_seq;
        const uint64_t passes =
            entry_poll_room(now, poll_period, entries, checks,
                            psx_hle_poll_room(now.marks.cycle, psx_devices_unobserved_until(),
                                              period, now.marks.quiet_checks, checks));
        if (passes != 0 && tail_repeats(now.marks.tail_seq, dispatches, period)) {
            const uint64_t cycles = passes * period;
            psx_cycle_count += cycles;
            g_psx_block_end.quiet_checks +=
                passes * checks + entry_polls(poll_period, now.interp.entry_poll, passes * entries);
            dirty_ram_pass_repeat(last.interp, now.interp, passes);
            fntrace_tail_repeat(static_cast<uint32_t>(dispatches), passes, period);
            psx_segment_miss_repeat(static_cast<uint32_t>(now.marks.misses - last.marks.misses),
                                    passes);
            g_dispatch.process.g_dispatch_static_hits +=
                passes * (now.static_hits - last.static_hits);
            g_kernel_bless.process.g_kernel_bless_native_hits +=
                passes * (now.bless_hits - last.bless_hits);
            if (record != nullptr) {
                record->repeat += static_cast<uint32_t>(passes);
                record->cycle_last += cycles;
            }
            ++s_poll_skip.s_poll_stats.steps;
            s_poll_skip.s_poll_stats.passes += passes;
            // The list of counted entries moved on by whole passes.
            take_point(now, ctx, record, g_dirty_ram.s_touched.seq - now.interp.touched);
        }
    }
    skip.last ^= 1;
    skip.have_last = true;
    skip.last_repeated = repeated;
}

} // namespace

void psx_hle_poll_after_test(const CPUState* ctx, PsxHleRingEntry& record) {
    poll_seen(ctx, &record, false);
}

void psx_guest_poll_at_test(const CPUState* ctx, PsxHleRingEntry* record) {
    poll_seen(ctx, record, true);
}

void psx_hle_poll_forget() {
    s_poll_skip.s_poll = PollSkip{};
    psx_wait_loop_forget();
}

PsxHlePollStats psx_hle_poll_stats() {
    return s_poll_skip.s_poll_stats;
}
