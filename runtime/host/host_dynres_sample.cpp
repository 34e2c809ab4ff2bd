/*
 * Turns one host frame's counters into a resolution level. After a first call that only records a
 * baseline, each call subtracts the previous snapshot in g_dynres from the current counters,
 * classifies the frame as ordinary, held or suppressed, and feeds one of two controllers, chosen
 * by whether the render thread is active. The answered level is applied last, after the new
 * snapshot, so the cost of a step falls into the next interval. Order matters throughout: deltas
 * are taken before baselines are overwritten, and holds are handed over before the sample they
 * should affect.
 */
#include "host/host_dynres_sample.h"

#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host/host_frame_report.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "overlay_loader/overlay_autocompile.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/rt_ring.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_fntrace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kMdecNoDisplaySpan = 2;
constexpr double kShortHoldS = 1.0;
constexpr double kGameEntryHoldS = 5.0;
// Caps holds marked short_hold when the render thread's controller is in use: a 2 s load hold
// becomes 0.5 s there, while sample_direct() passes the full length on.
constexpr double kRenderThreadHoldCapS = 0.5;
constexpr double kLabelMinS = 1.0;
constexpr double kMsPerSecond = 1000.0;
constexpr double kNsPerSecond = 1e9;
constexpr double kStepDownFrameGenHoldS = 0.25;
constexpr double kHeadroomFrameGenHoldS = 0.1;
constexpr int kFrameGenHoldStepped = 0;
constexpr int kFrameGenHoldOver = 1;
// Weight of the newest interval in frame generation's running cost per frame.
constexpr double kFrameGenCostWeight = 0.125;
// A frame longer than this share of the frame period, without render-pass cost, waited for the
// swap rather than working in it.
constexpr double kSwapWorkShare = 1.0;

// sample_render_thread() compares reasons with these texts to decide whether to arm a descent, so
// a reworded literal elsewhere would silently lose that behaviour.
const char* const kReasonLoad = "savestate load";
const char* const kReasonGameEntry = "game entry";
const char* const kReasonResize = "window resize";

// What one sample measured, in seconds.
struct Measure {
    double now;
    double interval;
    double render_pass;
    double pairs;
    double swap;
    double pacer;
    double interp_source;
    double steps;
};

// An empty reason means an ordinary frame. The hold asks the controller to stay put for that many
// seconds, while suppressed marks the sample itself as unrepresentative. The two are independent:
// boot is suppressed without a hold, and a resize holds without being suppressed.
struct Decision {
    const char* reason = "";
    double hold = 0.0;
    bool suppressed = false;
    bool short_hold = false;
};

double ticks_s(uint64_t ticks, double freq) {
    return static_cast<double>(ticks) / freq;
}

Measure measure(uint64_t counter, double freq, const GlHostLedger& ledger) {
    HostDynres& d = g_dynres;
    Measure m{};
    m.now = ticks_s(counter, freq);
    m.interval = ticks_s(counter - d.prev_counter, freq);
    m.render_pass = ticks_s(ledger.render_pass_ticks - d.prev_ledger.render_pass_ticks, freq);
    const uint64_t pairs = ledger.pairs - d.prev_ledger.pairs;
    // The measured time is scaled by the share of pairs after the first: 4 pairs taking 8 ms count
    // as 6 ms. A single pair counts as 0, and the bound also keeps zero out of the divisor.
    if (pairs >= 2) {
        // The first pair of a run overlaps the guest frame; the others are the renderer's own.
        m.pairs = ticks_s(ledger.pair_ticks - d.prev_ledger.pair_ticks, freq) *
                  static_cast<double>(pairs - 1) / static_cast<double>(pairs);
    }
    const double period = g_host_cadence.frame_period_ms / kMsPerSecond;
    // A long frame without render passes waited in its swap for the display, not worked in it.
    if (m.render_pass > 0.0 || period * kSwapWorkShare >= m.interval)
        m.swap = ticks_s(ledger.swap_ticks - d.prev_ledger.swap_ticks, freq);
    m.pacer = ticks_s(g_frame_report_wait_ticks - d.prev_pacer_wait_ticks, freq);
    m.interp_source = ticks_s(ledger.interp_source_ticks - d.prev_ledger.interp_source_ticks, freq);
    m.steps = ticks_s(d.sample_step_ticks, freq);
    // Cleared once read, so that a step is subtracted from one interval only.
    d.sample_step_ticks = 0;
    return m;
}

void store_snapshot(uint64_t counter, const GlHostLedger& ledger) {
    g_dynres.prev_counter = counter;
    g_dynres.prev_ledger = ledger;
    g_dynres.prev_pacer_wait_ticks = g_frame_report_wait_ticks;
}

double trace_time(double now) {
    return now - g_dynres.start_s;
}

// A step applied at the end of the previous sample lies inside the interval just measured, which
// is why its trace line waits until now. The flag is cleared even when there is no trace file.
void log_step(const Measure& m) {
    HostDynres& d = g_dynres;
    if (!d.stepped) return;
    d.stepped = false;
    if (d.trace == nullptr) return;
    std::fprintf(d.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", trace_time(m.now),
                 d.last_to, d.last_from, d.last_to, d.last_ms, m.interval * kMsPerSecond);
}

bool window_resized() {
    int w = 0, h = 0;
    if (g_host_session.sdl_window != nullptr)
        SDL_GetWindowSizeInPixels(g_host_session.sdl_window, &w, &h);
    // The first size seen is not a resize, because nothing was known before it. Without a window
    // both sizes read as 0, so losing a known window does count as a change.
    const bool known = g_dynres.window_w > 0 || g_dynres.window_h > 0;
    const bool changed = known && (w != g_dynres.window_w || h != g_dynres.window_h);
    g_dynres.window_w = w;
    g_dynres.window_h = h;
    return changed;
}

Decision decide() {
    Decision r;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const bool started = fntrace_is_game_started() != 0;
    // True for one sample only, as the stored state is updated on the next line. The start and the
    // resize are both tracked before the rules below, so an edge that coincides with a higher rule
    // is used up without being reported later.
    const bool entered = started && !g_dynres.game_started;
    g_dynres.game_started = started;
    const bool resized = window_resized();
    const bool resim = psx_netplay_is_resimulating() != 0;
    const auto set = [&r](const char* reason, double hold, bool suppressed) {
        r.reason = reason;
        r.hold = hold;
        r.suppressed = suppressed;
    };
    // The first matching rule wins, so a movie during fast-forward is labelled as the movie.
    if (info.depth24 != 0 || info.disabled != 0 || mdec_recently_active(kMdecNoDisplaySpan) != 0)
        set("FMV or no display", kShortHoldS, true);
    else if (g_host_turbo.presentation_fast_forward != 0)
        set("fast-forward", kShortHoldS, true);
    else if (!started)
        set("boot", 0.0, true);
    else if (entered)
        set(kReasonGameEntry, kGameEntryHoldS, false);
    else if (resim || autocompile_busy() != 0)
        set(resim ? "resim" : "overlay compile", kShortHoldS, true);
    else if (resized)
        set(kReasonResize, kShortHoldS, false);
    r.short_hold = !r.suppressed && std::strcmp(r.reason, kReasonGameEntry) == 0;
    // A pending hold can lengthen the hold chosen above but never shortens it: 2 s over a 1 s
    // resize gives 2 s, while a 5 s game entry stays at 5 s. An existing reason is kept, so the
    // load is named only on an otherwise ordinary frame. The request is cleared either way.
    if (g_dynres.pending_hold_s > 0.0) {
        if (r.reason[0] == '\0') r.reason = kReasonLoad;
        if (g_dynres.pending_hold_s > r.hold) {
            r.hold = g_dynres.pending_hold_s;
            r.short_hold = true;
        }
        g_dynres.pending_hold_s = 0.0;
    }
    return r;
}

// Overwrites the stored counters with the current ones. A caller that needs deltas must copy the
// old values first, as sample_render_thread() does.
void take_render_thread_baseline() {
    HostDynres& d = g_dynres;
    gl_renderer_render_thread_costs(&d.rt_costs);
    RtStats rt{};
    rt_get_stats(&rt);
    d.rt_queue_wait_ns = rt.frame_limit_wait_ns + rt.ring_full_wait_ns;
    gl_renderer_frame_gen_costs(&d.fg_generated, nullptr, &d.fg_cost_ns);
}

// The render thread started or stopped: the controller that takes over starts from the current
// level with the same range and forced level.
void follow_render_thread(Decision* r) {
    HostDynres& d = g_dynres;
    const bool active = gl_renderer_render_thread_active() != 0;
    if (active == d.render_thread) return;
    gl_renderer_render_thread_measure(active ? 1 : 0);
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    int floor = 0, ceiling = 0, forced = 0;
    // Read while render_thread still names the controller being replaced; setting the flag earlier
    // would ask the new controller for a range it has not been given yet.
    dynres_range(&floor, &ceiling, &forced);
    if (active) {
        dynrt_init(&d.render, &d.render_params, floor, ceiling, stats.level);
        if (forced > 0) dynrt_force(&d.render, forced);
        // Without a fresh baseline the first render-thread sample would subtract counters from
        // before the switch and charge that whole span to one frame.
        take_render_thread_baseline();
        d.fg_cost_per_frame_s = 0.0;
    } else {
        dynres_init(&d.direct, &d.direct_params, floor, ceiling, stats.level);
        if (forced > 0) dynres_force(&d.direct, forced);
    }
    d.render_thread = active;
    d.trace_windows = 0;
    // The switch is named only if nothing else claimed the frame, but the hold is raised to at
    // least 1 s in both cases.
    if (r->reason[0] == '\0')
        r->reason = active ? "render thread started" : "render thread stopped";
    r->hold = std::max(r->hold, kShortHoldS);
}

void refresh_label(const Decision& r, double now) {
    HostDynres& d = g_dynres;
    if (r.reason[0] != '\0') {
        std::snprintf(d.hold_reason, sizeof d.hold_reason, "%s", r.reason);
        // The label outlives short or absent holds: boot asks for 0 s but stays readable for 1 s.
        // Later samples without a reason leave the text alone until this time has passed.
        d.hold_reason_until_s = now + std::max(r.hold, kLabelMinS);
    } else if (now >= d.hold_reason_until_s) {
        d.hold_reason[0] = '\0';
    }
}

// Whether the controller closed a decision window since the trace's last line.
bool window_closed(uint64_t windows) {
    if (g_dynres.trace == nullptr || windows == g_dynres.trace_windows) return false;
    g_dynres.trace_windows = windows;
    return true;
}

// The reason the controller gave in this sample, else "".
const char* window_decision(const char* reason, double reason_at, double now) {
    // The exact comparison of doubles works because callers pass the same m.now that they handed
    // to the controller's sample call; recomputing the time would make the decision vanish from
    // the trace.
    return reason_at == now ? reason : "";
}

int sample_direct(const Measure& m, const Decision& r) {
    HostDynres& d = g_dynres;
    // What remains of the interval once waiting and the renderer's own work are removed. With a 20
    // ms interval, 5 ms of pacing, 2 ms of swap, 3 ms of pairs and nothing else, the guest is
    // charged 10 ms.
    const double guest =
        m.interval - m.pacer - m.interp_source - m.swap - m.render_pass - m.pairs - m.steps;
    if (r.hold > 0.0) dynres_hold(&d.direct, m.now, r.hold);
    refresh_label(r, m.now);
    const DynresSample sample{g_host_cadence.frame_period_ms / kMsPerSecond, m.interval, guest,
                              r.suppressed ? 1 : 0};
    const int level = dynres_sample(&d.direct, m.now, &sample);
    const DynresController& c = d.direct;
    if (window_closed(c.windows))
        std::fprintf(d.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", trace_time(m.now), level, c.load,
                     static_cast<int>(c.late), c.rate,
                     window_decision(c.last_reason, c.last_reason_at, m.now));
    return level;
}

int sample_render_thread(const Measure& m, const Decision& r) {
    HostDynres& d = g_dynres;
    const bool descend = std::strcmp(r.reason, kReasonLoad) == 0 ||
                         std::strcmp(r.reason, kReasonGameEntry) == 0 ||
                         std::strcmp(r.reason, kReasonResize) == 0;
    if (descend) dynrt_arm_descent(&d.render);
    // Only the controller gets the capped hold. The label below uses r.hold, so after a load it
    // can read "savestate load" for 2 s although the hold lasted 0.5 s.
    const double hold = r.short_hold ? std::min(r.hold, kRenderThreadHoldCapS) : r.hold;
    if (hold > 0.0) dynrt_hold(&d.render, m.now, hold);
    refresh_label(r, m.now);

    // Copies of the previous counters, taken because the baseline call below replaces them in
    // place.
    const GlRenderThreadCosts before = d.rt_costs;
    const uint64_t wait_before = d.rt_queue_wait_ns;
    const uint64_t fg_generated = d.fg_generated, fg_cost = d.fg_cost_ns;
    take_render_thread_baseline();
    const uint64_t generated = d.fg_generated - fg_generated;
    if (r.suppressed) {
        d.fg_cost_per_frame_s = 0.0;
    } else if (generated > 0) {
        const double per_frame = static_cast<double>(d.fg_cost_ns - fg_cost) / kNsPerSecond /
                                 static_cast<double>(generated);
        // A running average that starts at the first measured cost and then moves an eighth of the
        // way to each new one: from 2 ms, a 4 ms interval gives 2.25 ms. Intervals that generated
        // nothing leave it unchanged, and a suppressed one resets it.
        d.fg_cost_per_frame_s =
            d.fg_cost_per_frame_s > 0.0
                ? d.fg_cost_per_frame_s + (per_frame - d.fg_cost_per_frame_s) * kFrameGenCostWeight
                : per_frame;
    }
    // The render thread's time on a frame is the longer of its CPU work and the GPU's.
    const uint64_t frames = d.rt_costs.frames - before.frames;
    const double cpu_s = static_cast<double>(d.rt_costs.cpu_ns - before.cpu_ns) / kNsPerSecond;
    const double gpu_s = static_cast<double>(d.rt_costs.gpu_ns - before.gpu_ns) / kNsPerSecond;
    // With no finished frame the previous per-frame times stay on record, which also avoids
    // dividing by zero.
    if (frames > 0) {
        d.rt_cpu_ms = cpu_s * kMsPerSecond / static_cast<double>(frames);
        d.rt_gpu_ms = gpu_s * kMsPerSecond / static_cast<double>(frames);
    }
    const DynrtSample sample{
        g_host_cadence.frame_period_ms / kMsPerSecond,
        m.interval,
        static_cast<int32_t>(std::min<uint64_t>(frames, INT32_MAX)),
        std::max(cpu_s, gpu_s),
        static_cast<double>(d.rt_queue_wait_ns - wait_before) / kNsPerSecond,
        r.suppressed ? 1 : 0,
        d.fg_cost_per_frame_s * static_cast<double>(generated),
    };
    GlDynresStats stats{};
    // Fetched before the new level is applied, so stats.level is still the level being rendered
    // and can be compared with the answer.
    gl_renderer_dynres_stats(&stats);
    const int level = dynrt_sample(&d.render, m.now, &sample);
    const DynrtController& c = d.render;
    // Stepping down pauses frame generation for 0.25 s. Otherwise it is paused for 0.1 s when the
    // load without it already reaches the reserve: with a reserve of 0.1, from a load of 0.9
    // upwards.
    if (level < stats.level)
        gl_renderer_frame_gen_hold(kFrameGenHoldStepped, kStepDownFrameGenHoldS);
    else if (c.load_without_framegen >= 1.0 - c.params.reserve)
        gl_renderer_frame_gen_hold(kFrameGenHoldOver, kHeadroomFrameGenHoldS);
    if (window_closed(c.windows)) {
        // Rows from this controller have nine columns where sample_direct() writes six, so the
        // header is written once, ahead of the first such row.
        if (!d.trace_render_header) {
            d.trace_render_header = true;
            std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,"
                       "guest_bound,decision\n",
                       d.trace);
        }
        std::fprintf(d.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", trace_time(m.now), level,
                     c.load, c.wait_share, c.rate, d.rt_cpu_ms, d.rt_gpu_ms, c.guest_bound,
                     window_decision(c.last_reason, c.last_reason_at, m.now));
    }
    return level;
}

} // namespace

void dynres_frame_sample() {
    HostDynres& d = g_dynres;
    const uint64_t counter = SDL_GetPerformanceCounter();
    const auto freq = static_cast<double>(SDL_GetPerformanceFrequency());
    GlHostLedger ledger{};
    gl_renderer_host_ledger(&ledger);
    // There is nothing to subtract from yet. Returning before decide() also leaves a pending hold
    // in place for the next sample.
    if (d.prev_counter == 0) {
        store_snapshot(counter, ledger);
        return;
    }
    const Measure m = measure(counter, freq, ledger);
    store_snapshot(counter, ledger);
    log_step(m);
    Decision r = decide();
    // May replace the controller and extend the decision, so it has to run before the branch on
    // render_thread.
    follow_render_thread(&r);
    const int level = d.render_thread ? sample_render_thread(m, r) : sample_direct(m, r);
    dynres_apply_level(level);
}

void dynres_hold_after_load() {
    // Assigned rather than added, so several loads before the next sample still ask for a single 2
    // s hold.
    g_dynres.pending_hold_s = kDynresLoadHoldS;
}
