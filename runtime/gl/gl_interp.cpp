// Frame interpolation controls: switching temporal frame blending on and off, its rates and
// blend kind, suspension, the source of new guest frames, the cadence ownership and the
// diagnostics. The blending presents use the history kept here.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "psx/core/psx_video_timing.h"

int s_interp_enabled = 0;

namespace {

constexpr double kGuestFpsMin = 1.0, kRateMax = 1000.0;
constexpr int kBlendAdaptive = 1, kBlendHold = 2;

double s_interp_host_hz = 0.0, s_interp_target_hz = 0.0, s_interp_source_hz = 0.0;
int s_interp_blend_mode = 0, s_interp_hold = 0, s_interp_suspended = 0, s_interp_source = 0;
int s_interp_diag = 0;
uint64_t s_interp_swaps = 0, s_interp_captures = 0, s_interp_duplicates = 0;

// The history: captured frames, their sizes and path, the schedule, the flip tracker, the last
// origin and the blend phase of the current VBlank.
struct InterpHistory {
    int valid = 0;
    int w = 0, h = 0, src_w = 0, src_h = 0;
    int source_path = -1;
    FrameInterpSchedule schedule{};
    FrameFlipTracker flip{};
    int origin_x = -1, origin_y = -1;
    double phase_lo = 0.0, phase_hi = 1.0;
};
InterpHistory s_hist;

void reset_history() {
    s_hist = InterpHistory{};
    frame_interpolation_schedule_reset(&s_hist.schedule);
    frame_flip_tracker_reset(&s_hist.flip);
}

bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

int gl_renderer_set_interpolation_blend(int blend) {
    gl_rth_acquire("set_interpolation_blend");
    s_interp_blend_mode = blend == kBlendAdaptive ? 1 : 0;
    s_interp_hold = blend == kBlendHold ? 1 : 0;
    return s_interp_hold;
}

int gl_renderer_set_interpolation(int enabled, double host_hz, double presents_per_s,
                                  double guest_fps, int blend) {
    gl_rth_acquire("set_interpolation");
    double target = presents_per_s > 0.0 ? presents_per_s : host_hz;
    if (target < guest_fps) target = guest_fps;
    const int on =
        enabled != 0 && guest_fps >= kGuestFpsMin && guest_fps <= kRateMax && target <= kRateMax
            ? 1
            : 0;
    const char* diag = std::getenv("PSX_GL_INTERP_DIAG");
    s_interp_diag = diag != nullptr && diag[0] != '\0' && diag[0] != '0' ? 1 : 0;
    if (on != s_interp_enabled || differs(on ? guest_fps : 0.0, s_interp_source_hz) ||
        differs(on ? target : 0.0, s_interp_target_hz))
        reset_history();
    s_interp_enabled = on;
    s_interp_host_hz = host_hz;
    s_interp_target_hz = on ? target : 0.0;
    s_interp_source_hz = on ? guest_fps : 0.0;
    gl_renderer_set_interpolation_blend(blend);
    int n = 0;
    if (on)
        n = std::printf("fenwarp: GL temporal frame blending enabled: %.1f presents/s from %.3f "
                        "guest frames/s on the render thread (%s; no motion vectors)\n",
                        target, guest_fps,
                        s_interp_hold         ? "hold, in-between frames from render passes"
                        : s_interp_blend_mode ? "change-adaptive blend"
                                              : "linear blend");
    else
        n = std::printf("fenwarp: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    std::fflush(stdout);
    return n;
}

void gl_interp_apply_suspended(int suspended) {
    const int s = suspended != 0 ? 1 : 0;
    if (s != s_interp_suspended) reset_history();
    s_interp_suspended = s;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    if (rth_record_mode()) {
        const uint32_t word = suspended != 0 ? 1u : 0u;
        if (void* p = rth_cmd_begin(kRtInterpSuspended, sizeof word)) {
            *static_cast<uint32_t*>(p) = word;
            rt_cmd_commit();
        }
        return;
    }
    gl_interp_apply_suspended(suspended);
}

void gl_renderer_set_interpolation_source(int source) {
    gl_rth_acquire("set_interpolation_source");
    const int s = source == 1 ? 1 : 0;
    if (s != s_interp_source) reset_history();
    s_interp_source = s;
    if (s && s_interp_enabled) {
        std::printf(
            "fenwarp: GL temporal blending follows guest frame flips (flip-aware source)\n");
        std::fflush(stdout);
    }
}

int gl_renderer_interpolation_owns_cadence() {
    if (s_ctx == nullptr || !s_interp_enabled) return 0;
    return s_interp_suspended ? 0 : 1;
}

void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history,
                                    uint64_t* host_hz_bits, uint64_t* target_hz_bits,
                                    uint64_t* swaps) {
    gl_rth_acquire("interpolation_diag");
    if (enabled) *enabled = static_cast<uint32_t>(s_interp_enabled);
    if (suspended) *suspended = static_cast<uint32_t>(s_interp_suspended);
    if (history) *history = s_hist.valid;
    if (host_hz_bits) *host_hz_bits = std::bit_cast<uint64_t>(s_interp_host_hz);
    if (target_hz_bits) *target_hz_bits = std::bit_cast<uint64_t>(s_interp_target_hz);
    if (swaps) *swaps = s_interp_swaps;
}

void gl_renderer_interpolation_source_diag(int32_t* source, int32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates) {
    gl_rth_acquire("interpolation_source_diag");
    if (source) *source = s_interp_source;
    if (flip_period) *flip_period = static_cast<int32_t>(s_hist.flip.cadence);
    if (captures) *captures = s_interp_captures;
    if (duplicates) *duplicates = s_interp_duplicates;
}
