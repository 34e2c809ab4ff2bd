/*
 * Measures where each frame's time goes and prints it as a periodic cadence line and, on request,
 * one summary over a fixed frame window. The first tick reads the switches, and everything stays
 * idle unless they enable it. Each tick adds the guest's share of time, then runs the window and
 * interval steps; the frame end adds the whole frame and marks where the next one starts. Other
 * code adds its own time through accumulator pointers. The counters are running totals in one
 * global, so most printed figures are differences between two snapshots.
 */
#include "host/host_runtime_perf.h"

#include "gl/gl_renderer.h"
#include "host/host_audio_step.h"
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_capture.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_env.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/spu/audio_trace.h"
#include "renderpass/api/render_pass.h"
#include "vr/host_openxr.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

RuntimePerf g_runtime_perf{};

namespace {

constexpr uint32_t kDefaultIntervalMs = 5000;
// The limits are 64-bit to match the parsed value, since std::clamp needs one type for all its
// arguments.
constexpr uint64_t kMinIntervalMs = 250;
constexpr uint64_t kMaxIntervalMs = 600000;
constexpr double kMsPerSecond = 1000.0;
constexpr double kPixelsPerMega = 1e6;

// Accepts only a complete unsigned decimal number: an empty text, "12x", "-1" or a value beyond 64
// bits fails. The output may already hold the leading digits on failure, so callers must test the
// result first.
bool parse_decimal(std::string_view text, uint64_t* out) {
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && stop == end && !text.empty();
}

void read_switches() {
    RuntimePerf& p = g_runtime_perf;
    // Set before the enable test, so a session with diagnostics off reads the switches once and
    // not on every frame.
    p.read = true;
    if (!fenwarp_switch::PSX_RUNTIME_PERF_DIAG()) return;
    p.enabled = true;
    p.interval_ms = kDefaultIntervalMs;
    p.frequency = SDL_GetPerformanceFrequency();
    if (const auto ms = fenwarp_switch::PSX_RUNTIME_PERF_DIAG_MS()) {
        uint64_t v = 0;
        // Clamped before it is narrowed to 32 bits: 100 becomes 250 and 9999999 becomes 600000.
        // Invalid text leaves the default of 5000 in force.
        if (parse_decimal(*ms, &v))
            p.interval_ms = static_cast<uint32_t>(std::clamp(v, kMinIntervalMs, kMaxIntervalMs));
        else
            std::fprintf(stderr, "fenwarp: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n",
                         ms->c_str());
    }
    if (const auto window = fenwarp_switch::PSX_BENCH_WINDOW()) {
        const std::string& w = *window;
        const size_t colon = w.find(':');
        uint64_t start = 0, end = 0;
        // The colon test comes first because the substrings need a valid position. "600:1200" arms
        // the window; "0:100", "5:5" and "1:2:3" are refused, the last because "2:3" is not a
        // number.
        if (colon != std::string::npos &&
            parse_decimal(std::string_view(w).substr(0, colon), &start) &&
            parse_decimal(std::string_view(w).substr(colon + 1), &end) && start >= 1 &&
            end > start) {
            p.bench_start = start;
            p.bench_end = end;
            p.bench_armed = true;
        } else {
            // A bad window drops only the benchmark; the interval lines still run.
            std::fprintf(stderr,
                         "fenwarp: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, "
                         "start >= 1, end > start)\n",
                         w.c_str());
        }
    }
    std::printf("fenwarp: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_armed)
        std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                    static_cast<unsigned long long>(p.bench_end));
    std::printf("\n");
    std::fflush(stdout);
}

// Collects the running totals at one moment. They have meaning only when subtracted from a later
// snapshot.
RuntimePerfCounters snapshot() {
    const RuntimePerf& p = g_runtime_perf;
    RuntimePerfCounters c{};
    c.counter = SDL_GetPerformanceCounter();
    c.ticks = p.ticks;
    c.dirty_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    c.dirty_dispatches = g_dirty_ram.process.g_dirty_ram_blocks_run;
    OverlayLoaderReport overlay{};
    overlay_loader_report_values(&overlay);
    c.overlay_native = overlay.disp_native;
    c.overlay_interp = overlay.disp_interp;
    c.overlay_loads = overlay.loads;
    c.overlay_invalidations = overlay.invalidations;
    // Only a positive difference is kept; anything else is stored as 0.
    c.overlay_unregistered = static_cast<uint32_t>(overlay.valid_count - overlay.registered > 0
                                                       ? overlay.valid_count - overlay.registered
                                                       : 0);
    c.overlay_stale = overlay.stale_blocked;
    c.overlay_revalidations = overlay.revalidations;
    // This delta is not kept in the snapshot: the report lines fetch it again and print it as it
    // stands, not as a difference.
    uint64_t last_delta = 0;
    overlay_autocapture_get_status(nullptr, &c.capture_triggers, &last_delta);
    c.capture_overlays = static_cast<int>(overlay_capture_count());
    uint32_t first_divergence = 0;
    overlay_loader_get_shadow_summary(&c.shadow_runs, &c.divergences, &first_divergence);
    return c;
}

uint64_t last_capture_delta() {
    uint64_t delta = 0;
    overlay_autocapture_get_status(nullptr, nullptr, &delta);
    return delta;
}

// Converts performance counter ticks to milliseconds: at 10,000,000 ticks per second, 25,000 ticks
// are 2.5 ms. The frequency is set only when diagnostics are enabled, so call it only after that.
double ms(uint64_t ticks) {
    return static_cast<double>(ticks) * kMsPerSecond /
           static_cast<double>(g_runtime_perf.frequency);
}

// The %llu format needs exactly this type, and uint64_t is a different one on some platforms.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Prints the summary once. Both ends are matched by equality, so the caller's frame numbers must
// pass through each of them. With 600:1200 the snapshots are taken in ticks 600 and 1200, and the
// differences cover 600 frames.
void bench_step(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.bench_armed || p.bench_done) return;
    if (frame == p.bench_start) p.bench_snapshot = snapshot();
    if (frame != p.bench_end) return;
    // Set for good, so the window cannot fire twice unless the whole state is reset.
    p.bench_done = true;
    const RuntimePerfCounters a = p.bench_snapshot;
    const RuntimePerfCounters b = snapshot();
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
        "canonical_ms=%.3f sim_ms=%.3f autocapture_main_ms=%.3f provider_poll_ms=%.3f "
        "dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
        "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u "
        "overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d "
        "capture_last_dispatch_delta=%llu\n",
        ull(p.bench_start), ull(p.bench_end), ull(p.bench_end - p.bench_start),
        ms(b.counter - a.counter), ms(b.ticks.guest_work - a.ticks.guest_work),
        ms(b.ticks.pacer - a.ticks.pacer), ms(b.ticks.canonical - a.ticks.canonical),
        ms(b.ticks.sim - a.ticks.sim), ms(b.ticks.autocapture - a.ticks.autocapture),
        ms(b.ticks.provider_poll - a.ticks.provider_poll), ull(b.dirty_insns - a.dirty_insns),
        ull(b.dirty_dispatches - a.dirty_dispatches), ull(b.overlay_native - a.overlay_native),
        ull(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
        b.overlay_invalidations - a.overlay_invalidations,
        b.overlay_unregistered - a.overlay_unregistered, ull(b.overlay_stale - a.overlay_stale),
        b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
        b.capture_overlays - a.capture_overlays, ull(last_capture_delta()));
    std::fflush(stdout);
}

struct AudioNow {
    uint64_t spu_frames;
    double fill_ms;
    uint64_t underruns;
    uint64_t overflows;
    double correction;
};

// Joins two sources: the frame count comes from the audio trace, the rest from the audio output.
// The target, legacy and rate values are required by the call but not reported.
AudioNow audio_now() {
    AudioTraceStats trace{};
    audio_trace_get_stats(&trace);
    AudioNow a{trace.frames[0], 0.0, 0, 0, 0.0};
    double target = 0.0;
    int legacy = 0, rate = 0;
    psx_audio_out_stats(&a.fill_ms, &target, &a.underruns, &a.overflows, &a.correction, &legacy,
                        &rate);
    return a;
}

// Every interval: the rates since the previous interval's line; the first only sets baselines.
void interval_step(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    const RuntimePerfCounters now = snapshot();
    const AudioNow audio = audio_now();
    uint64_t gl[kGlUploadDiagWords] = {};
    gl_renderer_runtime_diag(gl);
    // Moves all baselines together, so every difference in the next line spans the same stretch of
    // time.
    const auto remember = [&] {
        p.interval_snapshot = now;
        p.interval_frames = frame;
        p.interval_audio_frames = audio.spu_frames;
        p.interval_underruns = audio.underruns;
        p.interval_overflows = audio.overflows;
        std::memcpy(p.interval_gl, gl, sizeof gl);
        p.interval_started = true;
    };
    if (!p.interval_started) {
        remember();
        return;
    }
    // A reference to the stored baseline, not a copy: remember() overwrites it, so it must not run
    // before the line is printed.
    const RuntimePerfCounters& a = p.interval_snapshot;
    const double secs = ms(now.counter - a.counter) / kMsPerSecond;
    // Too early: the baselines stay put and the differences go on growing. Past this point secs is
    // at least about 0.25, given the lower limit on the interval, so the divisions below cannot
    // meet zero.
    if (secs * kMsPerSecond < p.interval_ms) return;
    // Growth per second: 300 frames over 5 seconds give 60.
    const auto rate = [secs](uint64_t d) { return static_cast<double>(d) / secs; };
    uint32_t hot_owner = 0, first_divergence = 0;
    uint64_t hot_activations = 0, shadow_runs = 0, divergences = 0;
    // The hot owner, its activations and the load times below are printed as the loader reports
    // them, without subtracting a baseline.
    overlay_loader_take_hot_native(&hot_owner, &hot_activations);
    overlay_loader_get_shadow_summary(&shadow_runs, &divergences, &first_divergence);
    double load_wall_ms = 0.0, load_max_ms = 0.0, load_last_ms = 0.0;
    overlay_loader_get_load_timing(&load_wall_ms, &load_max_ms, &load_last_ms);
    // Milliseconds spent per second of real time: 2500 ms of pacing within 5 seconds prints as
    // 500, half of the time.
    const auto per_s = [secs](uint64_t ticks) { return ms(ticks) / secs; };
    // The renderer's tick counts are converted with its own frequency; if that is 0, the times
    // print as 0.0 and no division takes place.
    const uint64_t gl_ticks_freq = gl_renderer_perf_frequency();
    const auto gl_ms = [&](int word) {
        const uint64_t d = gl[word] - p.interval_gl[word];
        return gl_ticks_freq != 0 ? static_cast<double>(d) * kMsPerSecond /
                                        static_cast<double>(gl_ticks_freq) / secs
                                  : 0.0;
    };
    // Figures with a plus sign before an integer are growth since the last line, and those per
    // second are rates. The audio fill and the correction are momentary readings.
    std::printf(
        "fenwarp: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, "
        "underruns=+%llu, overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f "
        "Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work guest=%.1f pacer=%.1f canonical=%.1f "
        "sim=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; "
        "overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
        "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms "
        "max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        rate(frame - p.interval_frames), rate(audio.spu_frames - p.interval_audio_frames),
        audio.fill_ms, ull(audio.underruns - p.interval_underruns),
        ull(audio.overflows - p.interval_overflows), audio.correction,
        rate(gl[kGlUploadFlushes] - p.interval_gl[kGlUploadFlushes]),
        rate(gl[kGlUploadRects] - p.interval_gl[kGlUploadRects]),
        rate(gl[kGlUploadPixels] - p.interval_gl[kGlUploadPixels]) / kPixelsPerMega,
        gl_ms(kGlUploadConvertTicks), gl_ms(kGlUploadTicks), gl_ms(kGlUploadFlushTicks),
        per_s(now.ticks.guest_work - a.ticks.guest_work), per_s(now.ticks.pacer - a.ticks.pacer),
        per_s(now.ticks.canonical - a.ticks.canonical), per_s(now.ticks.sim - a.ticks.sim),
        per_s(now.ticks.autocapture - a.ticks.autocapture),
        per_s(now.ticks.provider_poll - a.ticks.provider_poll),
        rate(now.dirty_insns - a.dirty_insns), rate(now.dirty_dispatches - a.dirty_dispatches),
        ull(now.overlay_native - a.overlay_native), ull(now.overlay_interp - a.overlay_interp),
        hot_owner, ull(hot_activations), ull(now.shadow_runs - a.shadow_runs),
        ull(now.divergences - a.divergences), first_divergence, now.overlay_loads - a.overlay_loads,
        now.overlay_revalidations - a.overlay_revalidations, load_wall_ms, load_max_ms,
        load_last_ms, now.capture_triggers - a.capture_triggers,
        now.capture_overlays - a.capture_overlays, ull(last_capture_delta()));
    // The VR line appears only during an active session, and its numbers are printed as reported,
    // with no baseline taken off.
    if (psx_openxr_session_active()) {
        RenderStereoStats stereo{};
        RenderPassStats passes{};
        render_pass_answers().stereo_get_stats(&stereo);
        render_pass_answers().get_stats(&passes);
        std::printf("fenwarp: VR pairs=%llu shed=%llu empty=%llu failures=%llu avg_pair_ms=%.3f "
                    "last_pair_ms=%.3f verify=%llu mismatch=%llu\n",
                    ull(stereo.pairs), ull(stereo.shed), ull(stereo.refused), ull(stereo.failed),
                    stereo.avg_pair_ms, stereo.last_pair_ms, ull(passes.verify_checks),
                    ull(passes.verify_mismatch));
    }
    std::fflush(stdout);
    // Stores the values read at the top of this step, so the time spent printing falls into the
    // next interval and is not lost.
    remember();
}

} // namespace

// Call once per frame with the frame number. The order matters: the guest's time is added first,
// so that snapshots taken by the two steps already include this frame's share.
void runtime_perf_diag_tick(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.read) read_switches();
    if (!p.enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The mark is 0 until the first frame end, so the first tick adds nothing. The comparison
    // keeps the unsigned subtraction from wrapping.
    if (p.prev_end != 0 && now >= p.prev_end) p.ticks.guest_work += now - p.prev_end;
    bench_step(frame);
    interval_step(frame);
}

// Returns null while diagnostics are off, which includes the time before the first tick, so
// callers must test it. Otherwise it points into the global state, where a reset sets the total
// back to zero.
uint64_t* runtime_perf_accumulator(uint64_t RuntimePerfTicks::*member) {
    return g_runtime_perf.enabled ? &(g_runtime_perf.ticks.*member) : nullptr;
}

void host_perf_frame_end() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // Runs from one frame end to the next, so this total contains the guest's share that the tick
    // measured from the same mark. The two must not be added together.
    if (p.prev_end != 0 && now >= p.prev_end) p.ticks.sim += now - p.prev_end;
    p.prev_end = now;
}

// Also clears the read flag, the baselines and the window, so the next tick reads the switches
// again and starts afresh.
void runtime_perf_reset() {
    g_runtime_perf = RuntimePerf{};
}
