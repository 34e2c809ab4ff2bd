/*
 * Prints a periodic line of timing figures to standard output: frame rates, how busy the emulation
 * and render threads were, and the dynamic-resolution and frame-generation state. The counters it
 * reads keep growing, so each report subtracts the values remembered at the previous one. The
 * first tick reads the interval switch and, if that is positive, stores a baseline; later ticks
 * return early until the interval has passed. The pacing code adds its waits to the shared tick
 * total, which is how idle time is told apart from work.
 */
#include "host/host_frame_report.h"

#include "gl/gl_renderer.h"
#include "host/host_dynres.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/gpu/rt_ring.h"

#include <algorithm>
#include <climits>
#include <cstdio>

// A running total in performance-counter ticks. It is not zeroed here, since just the difference
// between two reports is used.
uint64_t g_frame_report_wait_ticks = 0;

namespace {

constexpr double kMsPerSecond = 1000.0;
constexpr double kNsPerSecond = 1e9;
constexpr double kPercent = 100.0;

struct FrameReport {
    // -1 until the switch has been read; 0 turns the report off.
    int interval_ms = -1;
    // The first_ pair stays fixed for the whole-run average, while the last_ fields move with each
    // report. A first_ms of 0 means there is no baseline yet.
    uint64_t first_ms = 0;
    uint64_t first_frames = 0;
    uint64_t last_ms = 0;
    uint64_t last_frames = 0;
    uint64_t last_counter = 0;
    uint64_t last_wait_ticks = 0;
    uint64_t last_rt_wait_ns = 0;
    uint64_t last_rt_busy_ns = 0;
    uint64_t last_generated = 0;
    uint64_t last_real = 0;
};
FrameReport s_report;

int read_interval() {
    const int64_t v = fenwarp_switch::PSX_FRAME_REPORT_MS().value_or(0);
    // Clamped before the cast so a huge value cannot wrap: 3000000000 becomes 2147483647 rather
    // than a negative number that would read as off.
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Stores the baseline for the next report. The two render-thread waits are kept as one sum, so the
// report must subtract from the same sum.
void remember(uint64_t frame, uint64_t now_ms, uint64_t counter, const RtStats& rt,
              uint64_t generated, uint64_t real) {
    s_report.last_ms = now_ms;
    s_report.last_frames = frame;
    s_report.last_counter = counter;
    s_report.last_wait_ticks = g_frame_report_wait_ticks;
    s_report.last_rt_wait_ns = rt.frame_limit_wait_ns + rt.ring_full_wait_ns;
    s_report.last_rt_busy_ns = rt.busy_ns;
    s_report.last_generated = generated;
    s_report.last_real = real;
}

} // namespace

void frame_report_reset() {
    // Also returns the interval to -1, so the next tick reads the switch again and takes a new
    // baseline.
    s_report = FrameReport{};
}

void frame_report_tick(uint64_t frame) {
    if (s_report.interval_ms < 0) {
        // A negative setting becomes 0, because a negative interval would look unread and be read
        // again on every frame.
        s_report.interval_ms = std::max(read_interval(), 0);
        if (s_report.interval_ms > 0)
            std::printf("fenwarp: frame report every %d ms\n", s_report.interval_ms);
    }
    if (s_report.interval_ms <= 0) return;
    const uint64_t now_ms = SDL_GetTicks();
    const uint64_t counter = SDL_GetPerformanceCounter();
    RtStats rt{};
    // Without a render thread the figures stay zero, and render_busy is reported as 0.
    if (gl_renderer_render_thread_active()) rt_get_stats(&rt);
    uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real);
    if (s_report.first_ms == 0) {
        // Time 0 is stored as 1 because 0 stands for no baseline.
        s_report.first_ms = now_ms != 0 ? now_ms : 1;
        s_report.first_frames = frame;
        remember(frame, now_ms, counter, rt, generated, real);
        return;
    }
    if (now_ms - s_report.last_ms < static_cast<uint64_t>(s_report.interval_ms)) return;
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    // The performance counter is finer than the millisecond clock that decided the report was due,
    // so the rates are divided by this span.
    const double elapsed_s = static_cast<double>(counter - s_report.last_counter) / freq;
    const double since_first_s = static_cast<double>(now_ms - s_report.first_ms) / kMsPerSecond;
    const double frames = static_cast<double>(frame - s_report.last_frames);
    // Adds two waits kept in different units: pacer ticks divided by the frequency, and
    // render-thread nanoseconds divided by 1e9. With 0.4 s and 0.1 s in a 1 s span, emu_busy is
    // 100 * (1 - 0.5) = 50%.
    const double wait_s =
        static_cast<double>(g_frame_report_wait_ticks - s_report.last_wait_ticks) / freq +
        static_cast<double>(rt.frame_limit_wait_ns + rt.ring_full_wait_ns -
                            s_report.last_rt_wait_ns) /
            kNsPerSecond;
    const double busy_rt = rt.running != 0
                               ? static_cast<double>(rt.busy_ns - s_report.last_rt_busy_ns) /
                                     kNsPerSecond / elapsed_s * kPercent
                               : 0.0;
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    const double load = g_dynres.render_thread ? g_dynres.render.load : g_dynres.direct.load;
    // fps covers the span since the last report and avg_fps the time since the baseline: 60 frames
    // in 1 s print 60.0 even if the run so far averages 45.
    std::printf("fenwarp: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% "
                "render_busy=%.1f%% dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                static_cast<unsigned long long>(frame),
                static_cast<unsigned long long>(now_ms - s_report.first_ms), frames / elapsed_s,
                since_first_s > 0.0
                    ? static_cast<double>(frame - s_report.first_frames) / since_first_s
                    : 0.0,
                kPercent * (1.0 - wait_s / elapsed_s), busy_rt, stats.level, load,
                static_cast<double>(generated - s_report.last_generated) / elapsed_s,
                static_cast<double>(real - s_report.last_real) / elapsed_s);
    std::fflush(stdout);
    // Uses the values read at the top of this tick, so the time spent printing counts towards the
    // next span and no frame is lost between the two.
    remember(frame, now_ms, counter, rt, generated, real);
}
