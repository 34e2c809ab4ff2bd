/*
 * Samples the emulator about every 100 ms on a thread of its own, recognises a frozen or starved
 * guest and asks for freeze dumps. freeze_watchdog_tick drives it: a fresh sample goes into the
 * ring, the newest window of samples is classified, the dump policy decides whether the finding
 * gets a file, and the heartbeat file is rewritten. The ring's words, the pause flag and the
 * published counters are atomics so that other threads can use them. freeze_heartbeat_start names
 * the backend and sets the stack-sample target before the thread begins.
 */
#include "debug/debug_freeze_watchdog.h"

#include "debug/debug_freeze_diag.h"
#include "debug/debug_freeze_dump.h"
#include "debug/debug_server.h"
#include "host_base/diag_file.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_peek.h"
#include "psx/trace/debug_ram_peeks.h"
#include "psx/trace/debug_report_text.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "platform/platform_signals.h"
#include "platform/platform_stack_sample.h"
#include "platform/platform_thread.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu_state.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"
#include "psx/trace/host_cycle_profile.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t kBackendBytes = 32;
constexpr uint32_t kTickMs = 100;
constexpr size_t kHeartbeatBytes = 65536;
constexpr size_t kPathBytes = 4096;
constexpr size_t kFatalReasonMax = 383;
constexpr size_t kCpuTextMin = 64;
constexpr uint64_t kReentriesPerFrameMax = 20000;
constexpr uint64_t kSlowFramesBelow = 10;
constexpr int kDistinctEnough = 9;
// One below the unsigned maximum, so that adding 1 in freeze_wedge_classify cannot wrap to 0.
constexpr uint64_t kMovieFramesCap = 4294967294u;
constexpr uint32_t kClearStreakCloses = 20;
constexpr uint32_t kGroupFailuresMax = 3;
constexpr uint32_t kT1ClockSrcShift = 8;
constexpr uint32_t kT1IrqOnTargetBit = 4;

char s_backend[kBackendBytes] = "psx-runtime";
std::atomic<bool> s_started{false};
std::atomic<bool> s_paused{false};
std::atomic<uint32_t> s_last_wedge_kind{0};
HeartbeatRing s_ring;
// Changed within freeze_watchdog_tick alone. The atomics below carry its counters to
// freeze_heartbeat_format, which reads them instead of this struct.
FreezeDumpPolicy s_policy{};
std::atomic<uint32_t> s_dumps_written{0}, s_dumps_failed{0}, s_events_suppressed{0};
char s_heartbeat[kHeartbeatBytes];

bool movie_recently_active(unsigned frames) {
    return mdec_recently_active(frames) != 0;
}

// The heartbeat's value lines: two spaces, the key, the value, a comma and a line feed.
class Lines {
  public:
    explicit Lines(ReportText& r) : r_(r) {}
    // The separator goes in front of each key but the first, so the last value has no trailing
    // comma.
    ReportText& key(const char* k) {
        r_.str(first_ ? "  \"" : ",\n  \"").str(k).str("\":");
        first_ = false;
        return r_;
    }
    void u(const char* k, uint64_t v) { key(k).u64(v); }
    void i(const char* k, int64_t v) { key(k).i64(v); }
    void h8(const char* k, uint32_t v) { key(k).str("\"").hex_fixed(v, 8).str("\""); }
    void h4(const char* k, uint32_t v) { key(k).str("\"").hex_fixed(v, 4).str("\""); }

  private:
    ReportText& r_;
    bool first_ = true;
};

// Ends with a line feed, a closing brace and a line feed, which freeze_heartbeat_format cuts off
// again to add the ring; the two must change together.
void heartbeat_keys(ReportText& r, const FreezeDumpPolicy& policy) {
    const FreezeDiag d = freeze_diag_now();
    uint16_t t1_count = 0, t1_target = 0;
    uint32_t t1_mode = 0;
    uint64_t t1_fired = 0;
    timers_get_debug(1, &t1_count, &t1_target, &t1_mode, &t1_fired);
    uint32_t top_ra = 0, top_pc = 0, top_sp = 0, top_guest_sp = 0, unique = 0;
    uint64_t top_count = 0;
    psx_bail_ledger_top(&top_ra, &top_pc, &top_sp, &top_guest_sp, &top_count, &unique);
    const PsxBailFirst bf = psx_bail_first();
    const PsxRaTripwireTrip tw = psx_ra_tripwire_trip();
    // Loaded once, so the null test and the text below work on the same pointer even if a fatal
    // path sets it meanwhile.
    const char* fatal = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_RELAXED);

    r.str("{\n");
    Lines l(r);
    l.key("backend").str("\"").str(s_backend).str("\"");
    l.i("wall_clock_epoch", static_cast<int64_t>(std::time(nullptr)));
    l.u("frame_count", debug_peek(s_frame_count));
    l.u("psx_cycle_count", psx_get_cycle_count());
    l.h8("current_func", debug_peek(g_dispatch.g_debug_current_func_addr));
    l.h8("last_store_pc", debug_peek(g_debug_last_store_pc));
    l.u("total_checks", d.total_checks);
    l.u("dispatch_count", static_cast<uint32_t>(d.checks_since_vblank));
    l.i("in_exception", d.in_exception);
    l.i("post_exception_cooldown", freeze_diag_saturate_int(d.cooldown_left));
    l.u("exception_entries", d.deliveries);
    l.u("exception_reentry_blocks", d.refused_nested);
    l.i("sio_irq_pending", d.sio_irq_pending);
    l.i("sio_irq_countdown", d.sio_irq_countdown);
    l.h4("sio_stat", d.sio_stat);
    l.h4("sio_ctrl", d.sio_ctrl);
    l.i("sio_card_active", d.sio_card_active);
    l.h8("i_stat", debug_peek(i_stat));
    l.h8("i_mask", debug_peek(i_mask));
    l.i("mc_max_state", static_cast<int32_t>(sio_get_mc_max_state()));
    l.i("tx_writes", static_cast<int32_t>(sio_get_tx_writes()));
    l.u("dirty_ram_blocks", debug_peek(g_dirty_ram.process.g_dirty_ram_blocks_run));
    l.u("dirty_ram_insns", debug_peek(g_dirty_ram.process.g_dirty_ram_insns_run));
    l.u("dirty_pump_max_gap_insns", debug_peek(g_dirty_ram.process.g_dirty_pump_max_gap_insns));
    l.u("dirty_pump_count", debug_peek(g_dirty_ram.process.g_dirty_pump_count));
    l.u("t1_count", t1_count);
    l.u("t1_target", t1_target);
    l.h4("t1_mode", t1_mode & 0xFFFFu);
    // Bits 8 and 9 select Timer 1's clock and bit 4 enables its interrupt at the target: mode
    // 0x0110 gives clock source 1 and irq_on_target 1.
    l.u("t1_clock_src", (t1_mode >> kT1ClockSrcShift) & 3u);
    l.u("t1_irq_on_target", (t1_mode >> kT1IrqOnTargetBit) & 1u);
    l.u("t1_irq_fired", t1_fired);
    l.h8("bail_top_site_ra", top_ra);
    l.h8("bail_top_wild_pc", top_pc);
    l.h8("bail_top_site_sp", top_sp);
    l.h8("bail_top_guest_sp", top_guest_sp);
    l.u("bail_top_count", top_count);
    l.u("bail_unique_keys", unique);
    l.h8("bail_first_site_ra", bf.site_ra);
    l.h8("bail_first_wild_pc", bf.wild_pc);
    l.u("bail_first_frame", bf.frame);
    l.u("bail_first_in_exc", static_cast<uint32_t>(bf.in_exc));
    l.u("ra_tw_latched", tw.latched);
    l.u("ra_tw_site", tw.site);
    l.h8("ra_tw_pc", tw.pc);
    l.h8("ra_tw_prev_ra", tw.prev_ra);
    l.u("ra_tw_frame", tw.frame);
    l.u("ra_tw_in_exc", static_cast<uint32_t>(tw.in_exc));
    l.h8("ra_tw_sp", tw.sp);
    l.u("vblank_raise_count", debug_peek(g_irq_check.process.g_vblank_raise_count));
    l.u("vblank_deliver_count", interrupts_vblank_deliver_count());
    l.u("vblank_ack_count", debug_peek(g_mmio.g_vblank_ack_count));
    l.u("irq_deliver_count", d.deliveries);
    l.u("tcp_send_stall_ms", debug_server_get_tcp_stall_ms());
    l.u("tcp_clients_dropped", static_cast<uint32_t>(debug_server_get_tcp_drops()));
    l.u("bail_first", debug_peek(g_dispatch.process.g_psx_bail_first));
    l.u("bail_resolved", debug_peek(g_dispatch.process.g_psx_bail_resolved));
    l.u("bail_flattened", debug_peek(g_dispatch.process.g_psx_bail_flattened));
    l.u("bail_anomaly", psx_call_bail_anomalies());
    l.u("automatic_freeze_dumps", policy.dumps_written);
    l.u("failed_freeze_dumps", policy.dumps_failed);
    l.u("suppressed_freeze_events", policy.events_suppressed);
    l.u("automatic_freeze_dump_limit", kAutomaticFreezeDumpLimit);
    ReportText& f = l.key("fatal");
    if (fatal == nullptr)
        f.str("null");
    else
        f.str("\"").escaped(fatal, kFatalReasonMax, true).str("\"");
    r.str("\n}\n");
}

// The counters the heartbeat shows, as the watchdog thread last published them.
FreezeDumpPolicy published_policy() {
    // Fields other than these three stay zero, so the result serves for display and not for a
    // decision.
    FreezeDumpPolicy p{};
    p.dumps_written = s_dumps_written.load(std::memory_order_relaxed);
    p.dumps_failed = s_dumps_failed.load(std::memory_order_relaxed);
    p.events_suppressed = s_events_suppressed.load(std::memory_order_relaxed);
    return p;
}

void publish_policy() {
    s_dumps_written.store(s_policy.dumps_written, std::memory_order_relaxed);
    s_dumps_failed.store(s_policy.dumps_failed, std::memory_order_relaxed);
    s_events_suppressed.store(s_policy.events_suppressed, std::memory_order_relaxed);
}

// When the formatting or the path fails, nothing is written and the file from the last successful
// tick stays; its wall clock shows how old it is.
void write_heartbeat() {
    const size_t n = freeze_heartbeat_format(s_heartbeat, sizeof s_heartbeat);
    if (n == 0) return;
    char path[kPathBytes];
    ReportText p(path, sizeof path);
    const char* folder = diag_file_folder();
    if (folder[0] != '\0') p.str(folder).str("/");
    const size_t before = p.length();
    p.str(kFreezeHeartbeatFile);
    if (p.length() == before) return;
    report_write_file_atomic(path, s_heartbeat, n, false);
}

// An alternate signal stack belongs to one thread, so it is installed here rather than by the
// starter. The sleep follows the work: ticks start at least 100 ms apart, and one that writes a
// dump delays the next.
void* watchdog_main(void*) {
    platform_thread_set_name("psx-watchdog");
    platform_signal_alt_stack_install();
    platform_stack_sample_warm_up();
    for (;;) {
        freeze_watchdog_tick();
        platform_clock_sleep_ms(kTickMs);
    }
}

WedgeWindowSample window_sample(const HeartbeatSample& s) {
    return WedgeWindowSample{s.frame,  s.exc_reentry_blocks, s.dirty_insns,
                             s.cur_fn, s.store_pc,           s.gpu_words};
}

} // namespace

// ---- The ring ----

void HeartbeatRing::push(const HeartbeatSample& s) {
    // The order of these words is the ring's format: list() reads them back by index, so a new
    // field needs the same position in both places and a larger kWords.
    const uint64_t w[kWords] = {static_cast<uint64_t>(s.wall),
                                s.frame,
                                s.cycles,
                                s.exc_reentry_blocks,
                                s.dirty_insns,
                                s.cur_fn,
                                s.store_pc,
                                s.i_stat,
                                s.sio_stat,
                                s.sio_ctrl,
                                s.in_exc,
                                s.mc_max,
                                s.t1_count,
                                s.t1_irq_fired,
                                s.tcp_ms,
                                s.gcp_total,
                                s.gpu_words};
    // The slot is filled before head and count move on. Relaxed atomics keep each word whole for a
    // reader on another thread, but do not promise that all the words it sees come from one push.
    const unsigned head = head_.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < kWords; ++i)
        words_[head][i].store(w[i], std::memory_order_relaxed);
    head_.store((head + 1) % kHeartbeatRingSize, std::memory_order_relaxed);
    const unsigned c = count_.load(std::memory_order_relaxed);
    if (c < kHeartbeatRingSize) count_.store(c + 1, std::memory_order_relaxed);
}

// Leaves head_ and the words alone. list() counts back from head_, so after a reset and one push
// it returns just that newest sample.
void HeartbeatRing::reset_count() {
    count_.store(0, std::memory_order_relaxed);
}

unsigned HeartbeatRing::count() const {
    return count_.load(std::memory_order_relaxed);
}

// Copies the samples oldest first; `out` needs room for kHeartbeatRingSize of them. The start lies
// count slots behind head: with head 5 and 3 samples it is slot 2, followed by 3 and 4. Adding the
// ring size first keeps the unsigned subtraction from going below zero.
unsigned HeartbeatRing::list(HeartbeatSample* out) const {
    const unsigned n = count();
    const unsigned head = head_.load(std::memory_order_relaxed);
    const unsigned first = (head + kHeartbeatRingSize - n) % kHeartbeatRingSize;
    for (unsigned k = 0; k < n; ++k) {
        uint64_t w[kWords];
        const unsigned slot = (first + k) % kHeartbeatRingSize;
        for (unsigned i = 0; i < kWords; ++i)
            w[i] = words_[slot][i].load(std::memory_order_relaxed);
        HeartbeatSample& s = out[k];
        s.wall = static_cast<int64_t>(w[0]);
        s.frame = w[1];
        s.cycles = w[2];
        s.exc_reentry_blocks = w[3];
        s.dirty_insns = w[4];
        s.cur_fn = static_cast<uint32_t>(w[5]);
        s.store_pc = static_cast<uint32_t>(w[6]);
        s.i_stat = static_cast<uint32_t>(w[7]);
        s.sio_stat = static_cast<uint16_t>(w[8]);
        s.sio_ctrl = static_cast<uint16_t>(w[9]);
        s.in_exc = static_cast<uint8_t>(w[10]);
        s.mc_max = static_cast<uint8_t>(w[11]);
        s.t1_count = static_cast<uint16_t>(w[12]);
        s.t1_irq_fired = w[13];
        s.tcp_ms = w[14];
        s.gcp_total = w[15];
        s.gpu_words = w[16];
    }
    return n;
}

// ---- Classification and policy ----

const char* freeze_wedge_kind_name(uint32_t kind) {
    switch (kind) {
    case kWedgeHardFreeze:
        return "hard_freeze";
    case kWedgeReentryStorm:
        return "reentry_storm";
    case kWedgeSlowFrames:
        return "slow_frames";
    case kWedgeFatal:
        return "fatal";
    case kWedgeSpinFreeze:
        return "spin_freeze";
    default:
        return "unknown";
    }
}

// Expects the window oldest first, and the first matching test wins: no new frame, too many
// refused nested exceptions per frame, too few frames, then one unchanging place in the code.
// `distinct` is the number of functions seen in the window, or -1 when unknown, which does not
// rule out a spin.
int freeze_wedge_classify(const WedgeWindowSample* window, unsigned count, int distinct,
                          bool (*recently_active)(unsigned frames)) {
    if (window == nullptr || count == 0) return kWedgeNone;
    const WedgeWindowSample& first = window[0];
    const WedgeWindowSample& last = window[count - 1];
    // Comes first because it also guarantees at least one frame for the division below.
    if (last.frame <= first.frame) return kWedgeHardFreeze;
    const uint64_t frames = last.frame - first.frame;
    // A counter that went backwards counts as no reentries rather than as a huge unsigned
    // difference.
    const uint64_t reentries = last.exc_reentry_blocks > first.exc_reentry_blocks
                                   ? last.exc_reentry_blocks - first.exc_reentry_blocks
                                   : 0;
    // Whole-number division: 60000 reentries in 3 frames give exactly 20000 and pass, while 60003
    // give 20001 and are a storm.
    if (reentries / frames > kReentriesPerFrameMax) return kWedgeReentryStorm;
    if (frames < kSlowFramesBelow) return kWedgeSlowFrames;
    // Every sample is compared, not just the two ends: one different function, store PC or
    // dirty-RAM count shows that the guest moved.
    for (unsigned i = 1; i < count; ++i)
        if (window[i].cur_fn != first.cur_fn || window[i].store_pc != first.store_pc ||
            window[i].dirty_insns != first.dirty_insns)
            return kWedgeNone;
    // A paced guest that waits for VBlank in one loop is found in that loop at every tick (the
    // pacer holds the emulation there between frames), yet it leaves the loop each frame to draw
    // the next one: a guest that still sends the GPU commands is making frames, not spinning.
    if (last.gpu_words > first.gpu_words) return kWedgeNone;
    if (distinct >= kDistinctEnough) return kWedgeNone;
    // Counts both end frames: 30 frames of progress ask for movie activity within 31.
    const unsigned span = static_cast<unsigned>(std::min(frames, kMovieFramesCap)) + 1;
    if (recently_active != nullptr && recently_active(span)) return kWedgeNone;
    return kWedgeSpinFreeze;
}

// Counts the different functions among the samples in [from, to), starting later when the oldest
// kept sample is newer than `from`. Samples taken in an exception are passed over: functions A, B,
// A outside exceptions give 2. With no usable sample the answer is -1, which freeze_wedge_classify
// treats like a low count.
int freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t oldest,
                               bool (*sample)(uint64_t seq, uint32_t* fn, int* in_exception)) {
    uint32_t seen[kDistinctEnough];
    int distinct = 0;
    bool usable = false;
    for (uint64_t seq = std::max(from, oldest); seq < to; ++seq) {
        uint32_t fn = 0;
        int in_exc = 0;
        if (!sample(seq, &fn, &in_exc) || in_exc) continue;
        usable = true;
        if (std::find(seen, seen + distinct, fn) != seen + distinct) continue;
        seen[distinct++] = fn;
        // Stopping here also keeps `seen` within its nine entries.
        if (distinct == kDistinctEnough) return kDistinctEnough;
    }
    return usable ? distinct : -1;
}

// Bit 0 of the flags marks a sample taken in an exception. On failure the outputs stay untouched.
bool gcp_sample_fn(uint64_t seq, uint32_t* fn, int* in_exception) {
    GuestCycleSample s{};
    if (!guest_cycle_profile_get(seq, &s)) return false;
    *fn = s.fn;
    *in_exception = s.flags & 1;
    return true;
}

namespace {

// pending_group tells freeze_dump_policy_record_result which group the coming result belongs to,
// so a return of 1 has to be followed by that call.
int hard_freeze_check(FreezeDumpPolicy* p) {
    if (p->done_hard) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_group = kWedgeHardFreeze;
    return 1;
}

// The done marks and failure counts survive, so a new episode does not earn another dump for a
// group that is finished.
void close_episode(FreezeDumpPolicy* p) {
    p->clear_streak = 0;
    p->episode_kind = 0;
    p->episode_active = 0;
}

} // namespace

// Returns 1 when a dump should be written now. An episode spans repeated detections, so after a
// successful dump a wedge that lasts 50 ticks does not ask again, unless a softer one worsens to a
// hard freeze, which has its own group. Reentry storms, slow frames and spin freezes share the
// other group, so a dump for one uses it up for all three. events_suppressed counts episodes and
// escalations turned down, not ticks.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, int kind, int fatal) {
    if (p == nullptr || fatal) return 0;
    if (kind == kWedgeNone) {
        if (p->episode_active && ++p->clear_streak >= kClearStreakCloses) close_episode(p);
        return 0;
    }
    if (kind != kWedgeHardFreeze && kind != kWedgeReentryStorm && kind != kWedgeSlowFrames &&
        kind != kWedgeSpinFreeze)
        return 0;
    p->clear_streak = 0;
    if (p->episode_active) {
        if (kind != kWedgeHardFreeze || p->episode_kind == kWedgeHardFreeze) return 0;
        p->episode_kind = kWedgeHardFreeze;
        return hard_freeze_check(p);
    }
    p->episode_active = 1;
    p->episode_kind = static_cast<uint32_t>(kind);
    if (kind == kWedgeHardFreeze) return hard_freeze_check(p);
    if (p->done_other) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_group = static_cast<uint32_t>(kind);
    return 1;
}

// Three failures in total finish a group, as one success does. A failure also closes the episode,
// so the next tick that still finds the wedge opens a new one and tries again. Without a pending
// request the call has no effect.
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int written) {
    if (p == nullptr || p->pending_group == 0) return;
    const bool hard = p->pending_group == kWedgeHardFreeze;
    uint32_t& done = hard ? p->done_hard : p->done_other;
    uint32_t& failures = hard ? p->failures_hard : p->failures_other;
    if (written) {
        done = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        if (++failures >= kGroupFailuresMax) done = 1;
        close_episode(p);
    }
    p->pending_group = 0;
}

// ---- Text ----

size_t hb_format_cpu_scratchpad(char* buffer, size_t size) {
    // The text is a run of members without enclosing braces or a trailing comma; freeze_dump_write
    // and freeze_heartbeat_format add what goes around it.
    if (buffer == nullptr || size == 0) return 0;
    if (size < kCpuTextMin) {
        buffer[0] = '\0';
        return 0;
    }
    ReportText r(buffer, size);
    uint32_t gpr[32] = {};
    uint32_t pc = 0, hi = 0, lo = 0, sr = 0, cause = 0, epc = 0;
    // Without a CPU the registers stay zero and the text keeps its shape. The registers are copied
    // once, so the listing and the RAM peeks below use the same ra and s0.
    if (const CPUState* cpu = debug_peek(debug_cpu_ptr)) {
        for (int i = 0; i < 32; ++i)
            gpr[i] = debug_peek(cpu->gpr[i]);
        pc = debug_peek(cpu->pc);
        hi = debug_peek(cpu->hi);
        lo = debug_peek(cpu->lo);
        sr = debug_peek(cpu->cop0[PSX_COP0_SR]);
        cause = debug_peek(cpu->cop0[PSX_COP0_CAUSE]);
        epc = debug_peek(cpu->cop0[PSX_COP0_EPC]);
    }
    r.str("  \"cpu\":{\"pc\":\"").hex_fixed(pc, 8).str("\",\"hi\":\"").hex_fixed(hi, 8);
    r.str("\",\"lo\":\"").hex_fixed(lo, 8).str("\",\"sr\":\"").hex_fixed(sr, 8);
    r.str("\",\"cause\":\"").hex_fixed(cause, 8).str("\",\"epc\":\"").hex_fixed(epc, 8);
    // `iec` is bit 0 of the status register and `im2` is bit 10, so an sr of 00000401 gives 1 for
    // both.
    r.str("\",\"iec\":").u64(sr & 1u).str(",\"im2\":").u64((sr >> 10) & 1u).str(",\"gpr\":[");
    for (int i = 0; i < 32; ++i)
        r.str(i ? ",\"" : "\"").hex_fixed(gpr[i], 8).str("\"");
    r.str("]},\n  \"scratchpad\":\"");
    report_scratchpad_hex(r);
    r.str("\",\n  \"ram_peeks\":{");
    report_ram_peeks(r, gpr[PSX_REG_RA], gpr[PSX_REG_S0]);
    r.str("}");
    return r.length();
}

void freeze_heartbeat_ring_text(ReportText& r, const HeartbeatSample* samples, unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        const HeartbeatSample& s = samples[k];
        const size_t mark = r.length();
        r.str("    {\"wall\":").i64(s.wall).str(",\"frame\":").u64(s.frame);
        r.str(",\"cyc\":").u64(s.cycles).str(",\"exc_re\":").u64(s.exc_reentry_blocks);
        r.str(",\"dirty_insns\":").u64(s.dirty_insns);
        r.str(",\"cur_fn\":\"").hex_fixed(s.cur_fn, 8);
        r.str("\",\"store_pc\":\"").hex_fixed(s.store_pc, 8);
        r.str("\",\"i_stat\":\"").hex_fixed(s.i_stat, 8);
        r.str("\",\"sio_stat\":\"").hex_fixed(s.sio_stat, 4);
        r.str("\",\"sio_ctrl\":\"").hex_fixed(s.sio_ctrl, 4);
        r.str("\",\"in_exc\":").u64(s.in_exc).str(",\"mc_max\":").u64(s.mc_max);
        r.str(",\"t1_count\":").u64(s.t1_count).str(",\"t1_irq_fired\":").u64(s.t1_irq_fired);
        const size_t before_end = r.length();
        r.str(",\"tcp_ms\":").u64(s.tcp_ms).str(k + 1 < count ? "},\n" : "}\n");
        // The buffer is full: no partial entry, and the listing stops here.
        if (r.length() == before_end) {
            r.truncate(mark);
            return;
        }
    }
}

unsigned freeze_heartbeat_ring_snapshot(HeartbeatSample* out) {
    return s_ring.list(out);
}

// Takes the shared fields from `v`, so a dump's header and its ring entry agree. The rest is read
// here: gcp_total later bounds the profile samples of a window, and gpu_words shows whether the
// guest still sends the GPU commands.
HeartbeatSample freeze_heartbeat_sample(const FreezeDumpValues& v) {
    HeartbeatSample s{};
    uint16_t t1_target = 0;
    uint32_t t1_mode = 0;
    timers_get_debug(1, &s.t1_count, &t1_target, &t1_mode, &s.t1_irq_fired);
    s.wall = v.wall;
    s.frame = v.frame;
    s.cycles = v.cycles;
    s.exc_reentry_blocks = v.reentry_blocks;
    s.dirty_insns = debug_peek(g_dirty_ram.process.g_dirty_ram_insns_run);
    s.cur_fn = v.cur_fn;
    s.store_pc = v.store_pc;
    s.i_stat = v.i_stat;
    s.sio_stat = v.sio_stat;
    s.sio_ctrl = v.sio_ctrl;
    s.in_exc = v.in_exception;
    s.mc_max = static_cast<uint8_t>(v.mc_max);
    s.tcp_ms = debug_server_get_tcp_stall_ms();
    s.gcp_total = guest_cycle_profile_total();
    s.gpu_words = debug_peek(g_gpu.stats.gp0_write_count);
    return s;
}

// Returns 0 when the key text or the closing brace does not fit. The samples and the CPU text go
// through static buffers, so two calls must not overlap.
size_t freeze_heartbeat_format(char* buffer, size_t size) {
    ReportText r(buffer, size);
    heartbeat_keys(r, published_policy());
    const size_t keys = r.length();
    // The key text must be whole, with room left for the rest.
    if (keys == 0 || keys + 1 >= size || r.data()[keys - 1] != '\n') return 0;
    r.truncate(keys - 3); // "\n}\n"
    r.str(",\n  \"ring\":[\n");
    static HeartbeatSample samples[kHeartbeatRingSize];
    const unsigned n = s_ring.list(samples);
    freeze_heartbeat_ring_text(r, samples, n);
    r.str("  ],\n");
    static char cpu[kHeartbeatBytes];
    hb_format_cpu_scratchpad(cpu, sizeof cpu);
    r.str(cpu);
    const size_t before_end = r.length();
    r.str("\n}\n");
    return r.length() == before_end ? 0 : r.length();
}

// ---- The watchdog ----

const char* freeze_watchdog_backend() {
    return s_backend;
}

uint32_t freeze_watchdog_last_kind() {
    return s_last_wedge_kind.load(std::memory_order_relaxed);
}

void freeze_watchdog_set_last_kind(uint32_t kind) {
    s_last_wedge_kind.store(kind, std::memory_order_relaxed);
}

FreezeDumpPolicy freeze_watchdog_policy() {
    return s_policy;
}

void freeze_watchdog_tick() {
    const FreezeDumpValues values =
        freeze_dump_values_now(static_cast<int64_t>(std::time(nullptr)));
    const HeartbeatSample now = freeze_heartbeat_sample(values);
    // Read before the push, so before + 1 counts the new sample too; classification waits until a
    // whole window is there.
    const unsigned before = s_ring.count();
    s_ring.push(now);
    if (s_paused.load(std::memory_order_relaxed)) {
        // A guest that makes no frames while paused would look like a hard freeze. Emptying the
        // ring at each paused tick makes a resumed guest fill a whole window with new samples
        // before it is judged.
        s_ring.reset_count();
        s_last_wedge_kind.store(kWedgeNone, std::memory_order_relaxed);
    } else {
        int kind = kWedgeNone;
        if (before + 1 >= kWedgeWindow) {
            static HeartbeatSample samples[kHeartbeatRingSize];
            const unsigned n = s_ring.list(samples);
            WedgeWindowSample window[kWedgeWindow];
            const unsigned first = n - kWedgeWindow;
            for (unsigned i = 0; i < kWedgeWindow; ++i)
                window[i] = window_sample(samples[first + i]);
            // The first pass leaves the function count unknown. A spin finding alone depends on
            // it, so the profile is walked just then, and nine or more functions turn the finding
            // into none.
            kind = freeze_wedge_classify(window, kWedgeWindow, -1, movie_recently_active);
            if (kind == kWedgeSpinFreeze) {
                const int distinct =
                    freeze_window_fn_diversity(samples[first].gcp_total, samples[n - 1].gcp_total,
                                               guest_cycle_profile_oldest(), gcp_sample_fn);
                kind = freeze_wedge_classify(window, kWedgeWindow, distinct, movie_recently_active);
            }
        }
        const int fatal = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_RELAXED) != nullptr;
        if (freeze_dump_policy_observe(&s_policy, kind, fatal)) {
            // Set when a dump is asked for, not at each detection, so it keeps the class of the
            // last request until a pause clears it.
            s_last_wedge_kind.store(static_cast<uint32_t>(kind), std::memory_order_relaxed);
            const bool written = freeze_dump_write(values, static_cast<uint32_t>(kind));
            // Reported on failure too, because the call clears the pending request and counts the
            // tries.
            freeze_dump_policy_record_result(&s_policy, written ? 1 : 0);
        }
        // Comes before write_heartbeat, so the heartbeat already counts a dump from this tick.
        publish_policy();
    }
    write_heartbeat();
}

// Does nothing once a start has succeeded. A null or empty name keeps "psx-runtime"; a long one is
// cut to 31 characters.
void freeze_heartbeat_start(const char* backend) {
    if (s_started.load()) return;
    if (backend != nullptr && backend[0] != '\0') {
        std::strncpy(s_backend, backend, sizeof s_backend - 1);
        s_backend[sizeof s_backend - 1] = '\0';
    }
    platform_stack_sample_set_target();
    pthread_t thread;
    // On failure s_started stays false, so a later call can try again.
    if (pthread_create(&thread, nullptr, watchdog_main, nullptr) != 0) return;
    pthread_detach(thread);
    s_started.store(true);
}

void freeze_heartbeat_set_paused(int paused) {
    s_paused.store(paused != 0, std::memory_order_relaxed);
}
