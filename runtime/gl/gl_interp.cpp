// Frame interpolation controls: switching temporal frame blending on and off, its rates and
// blend kind, suspension, the source of new guest frames, the cadence ownership and the
// diagnostics. The blending presents use the history kept here.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gl/gl_internal.h"
#include "gl/gl_interp.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "host_base/host_clock.h"
#include "platform/platform_clock.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_video_timing.h"

// Keeps captured guest pictures in a pair of textures and presents blends of them at a rate at or
// above the guest's. A capture refreshes the pair through interp_capture, then
// interp_present_source_interval walks a schedule for that guest interval, waiting for each
// deadline and drawing one present per step. Settings, textures, counters and the history all sit
// in g_gl_interp. The setters drop the history when a change would make the held pictures or the
// timing built on them wrong. Presenting needs at least one capture since the last reset, because
// interp_present_textures declines while the history is empty.
GlInterpRecord g_gl_interp;

namespace {

constexpr double kGuestFpsMin = 1.0, kRateMax = 1000.0;
constexpr int kBlendAdaptive = 1, kBlendHold = 2;
constexpr int kCaptureTextures = GlInterpRecord::kCaptureTextures;
constexpr double kCadenceLogSeconds = 5.0;
// A present waits at most this long for its deadline (one second of platform-clock ticks).
constexpr uint64_t kPresentWaitCap = PLATFORM_CLOCK_FREQUENCY;

using InterpHistory = GlInterpRecord::InterpHistory;

// The assignment comes first because the schedule and the flip tracker live inside the history and
// get their own starting state afterwards. Texture and framebuffer names are outside it, so they
// survive a reset and interp_capture can still delete or reuse them.
void reset_history() {
    g_gl_interp.s_hist = InterpHistory{};
    frame_interpolation_schedule_reset(&g_gl_interp.s_hist.schedule);
    frame_flip_tracker_reset(&g_gl_interp.s_hist.flip);
    pass_gen_reset();
}

// Waits for t; the time waited is idle time that render passes may use.
void wait_until(uint64_t t) {
    // The time is measured around the call instead of taken from t, since the wait is capped and a
    // deadline may already have passed. A zero t is kept out of the ledger, but the pass side is
    // still told the measured time.
    const uint64_t before = platform_clock_ticks();
    psx_host_wait_until(t, PLATFORM_CLOCK_FREQUENCY, kPresentWaitCap);
    const uint64_t waited = platform_clock_ticks() - before;
    pass_note_idle_ticks(waited);
    if (t != 0) gl_ledger_note_idle(waited);
}

// Reports average rates over windows of at least five seconds, and only with the diagnostic switch
// on. With 300 captures and 1200 swaps counted in a 5.0 second window it prints 60.00 captures/s
// and 240.00 presents/s.
void cadence_log() {
    if (!g_gl_interp.s_interp_diag) return;
    const uint64_t now = platform_clock_ticks();
    // Zero means no baseline yet, so the first call only stores the clock and the counters; there
    // is no window to divide by.
    if (g_gl_interp.s_cadence_t0 == 0) {
        g_gl_interp.s_cadence_t0 = now;
        g_gl_interp.s_cadence_captures = g_gl_interp.s_interp_captures;
        g_gl_interp.s_cadence_swaps = g_gl_interp.s_interp_swaps;
        return;
    }
    const double seconds = static_cast<double>(now - g_gl_interp.s_cadence_t0) /
                           static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
    if (seconds < kCadenceLogSeconds) return;
    std::printf(
        "fenwarp: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single "
        "context)\n",
        static_cast<double>(g_gl_interp.s_interp_captures - g_gl_interp.s_cadence_captures) /
            seconds,
        static_cast<double>(g_gl_interp.s_interp_swaps - g_gl_interp.s_cadence_swaps) / seconds);
    std::fflush(stdout);
    g_gl_interp.s_cadence_t0 = now;
    g_gl_interp.s_cadence_captures = g_gl_interp.s_interp_captures;
    g_gl_interp.s_cadence_swaps = g_gl_interp.s_interp_swaps;
}

// A session starting or ending drops the history; while one is active interpolation declines.
// 1 while it is active.
bool openxr_gate() {
    const int active = gl_openxr_session_active();
    // Compares with the state seen last, so the history is dropped once per start or end and not
    // on each call.
    if (active != g_gl_interp.s_interp_xr_gated) {
        g_gl_interp.s_interp_xr_gated = active;
        reset_history();
    }
    return active != 0;
}

} // namespace

// Draws one blend of two images of the capture size into the window and swaps; 1 when shown.
int interp_present_textures(uint32_t prev, uint32_t curr, float alpha, int mode) {
    // The order matters: openxr_gate may reset the history, so valid is read after it. Nothing has
    // been drawn or bound when this returns 0.
    if (g_gl_context.s_ctx == nullptr || !g_gl_interp.s_interp_enabled || openxr_gate() ||
        g_gl_interp.s_interp_suspended || g_gl_interp.s_hist.valid == 0)
        return 0;
    const uint64_t start = platform_clock_ticks();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    // Uses the aspect setting stored by the last capture, so the picture box matches the one its
    // size was fitted to.
    const glr::WindowRect box = present_fit(W, H, g_gl_interp.s_interp_force_4_3);
    present_clear_window(W, H, box);
    present_bezel(W, H, box.x, box.y, box.w, box.h);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glViewport(box.x, box.y, box.w, box.h);
    // The filter is set on both textures at each draw because the caller may pass textures other
    // than the captured pair, and the smoothing choice can change with any capture.
    const GLint filter = g_gl_interp.s_interp_linear ? GL_LINEAR : GL_NEAREST;
    const GLuint textures[2] = {prev, curr};
    for (int unit = 0; unit < 2; ++unit) {
        g_gl_api.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, textures[unit]);
        g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glr::PictureDraw d;
    d.gamma = g_gl_present.s_present_gamma;
    // The height tests guard the division below. The line count is the source height after output
    // scaling, not the fitted capture height: a 240-line picture at scale 2 gives 480 lines, and a
    // box 960 high gives a scale of 2.0.
    if (g_gl_present.s_scanline_on && g_gl_interp.s_hist.src_h > 0 && box.h > 0) {
        d.scanline_strength = g_gl_present.s_scanline_strength;
        d.scanline_lines = static_cast<float>(g_gl_interp.s_hist.src_h);
        d.scanline_scale = static_cast<float>(box.h) / static_cast<float>(g_gl_interp.s_hist.src_h);
    }
    blend_program_draw(d, alpha, mode);
    // Counts down so that unit 0 is the active texture unit when the loop ends.
    for (int unit = 1; unit >= 0; --unit) {
        g_gl_api.p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    }
    pres_record(glr::kPresentInterp, 0, 0, g_gl_interp.s_hist.w, g_gl_interp.s_hist.h, box.x, box.y,
                box.w, box.h);
    gl_ledger_forget_swap();
    gl_swap_with_osd();
    ++g_gl_interp.s_interp_swaps;
    // The cost covers everything from the window size query to the return of the swap, so time
    // spent blocked in the swap is included.
    const uint64_t cost = platform_clock_ticks() - start;
    pass_note_present_ticks(cost);
    gl_ledger_note_pair(cost);
    return 1;
}

namespace {

// Draws one blend of the previous and current capture; 1 when shown.
int interp_present_pair(float alpha, int mode) {
    // After the first capture into fresh textures both indexes are 0, so the blend mixes that
    // picture with itself until a second one arrives.
    return interp_present_textures(g_gl_interp.s_interp_tex[g_gl_interp.s_interp_prev],
                                   g_gl_interp.s_interp_tex[g_gl_interp.s_interp_cur], alpha, mode);
}

// A NaN counts as different even from another NaN.
bool differs(double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

// Value 1 selects the adaptive blend, 2 selects hold, and anything else clears both flags, which
// leaves the linear blend. The history stays, since the held pictures suit each kind.
int gl_renderer_set_interpolation_blend(int blend) {
    gl_rth_acquire("set_interpolation_blend");
    g_gl_interp.s_interp_blend_mode = blend == kBlendAdaptive ? 1 : 0;
    g_gl_interp.s_interp_hold = blend == kBlendHold ? 1 : 0;
    return g_gl_interp.s_interp_hold;
}

int gl_renderer_set_interpolation(int enabled, double host_hz, double presents_per_s,
                                  double guest_fps, int blend) {
    gl_rth_acquire("set_interpolation");
    // An explicit present rate wins over the host rate, and the result is raised to the guest rate
    // if lower. With no present rate, a 144 Hz host and a 60 fps guest the target is 144; a
    // requested 30 with the same guest becomes 60.
    double target = presents_per_s > 0.0 ? presents_per_s : host_hz;
    if (target < guest_fps) target = guest_fps;
    // The target needs no lower limit of its own because it is already at least guest_fps. A NaN
    // rate fails these comparisons and so turns blending off.
    const int on =
        enabled != 0 && guest_fps >= kGuestFpsMin && guest_fps <= kRateMax && target <= kRateMax
            ? 1
            : 0;
    g_gl_interp.s_interp_diag = fenwarp_switch::PSX_GL_INTERP_DIAG() ? 1 : 0;
    // Must run before the new values are stored. Rates are held as 0.0 while off, so repeating an
    // "off" call with other rates does not reset again.
    if (on != g_gl_interp.s_interp_enabled ||
        differs(on ? guest_fps : 0.0, g_gl_interp.s_interp_source_hz) ||
        differs(on ? target : 0.0, g_gl_interp.s_interp_target_hz))
        reset_history();
    g_gl_interp.s_interp_enabled = on;
    g_gl_interp.s_interp_host_hz = host_hz;
    g_gl_interp.s_interp_target_hz = on ? target : 0.0;
    g_gl_interp.s_interp_source_hz = on ? guest_fps : 0.0;
    // Applied before the message is printed, because the text is chosen from the flags this sets.
    gl_renderer_set_interpolation_blend(blend);
    int n = 0;
    if (on)
        n = std::printf("fenwarp: GL temporal frame blending enabled: %.1f presents/s from %.3f "
                        "guest frames/s on the render thread (%s; no motion vectors)\n",
                        target, guest_fps,
                        g_gl_interp.s_interp_hold ? "hold, in-between frames from render passes"
                        : g_gl_interp.s_interp_blend_mode ? "change-adaptive blend"
                                                          : "linear blend");
    else
        n = std::printf("fenwarp: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    std::fflush(stdout);
    return n;
}

void gl_interp_reset() {
    reset_history();
}

// Zeroes the names without deleting the objects, which suits names whose context is gone; in a
// live context the objects would stay allocated. The history goes too, as a remembered size would
// let interp_capture skip making new textures.
void gl_interp_forget_gl() {
    for (GLuint& t : g_gl_interp.s_interp_tex)
        t = 0;
    g_gl_interp.s_interp_fbo = 0;
    reset_history();
}

namespace {

// The size a sw x sh picture is kept at: in window mode, when the window shows it smaller, the
// size of the picture box.
GlRect interp_fitted_size(int sw, int sh, int force_4_3) {
    if (!g_gl_context.s_hiw) return {0, 0, sw, sh};
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const glr::WindowRect box = present_fit(W, H, force_4_3);
    // Areas are compared in 64 bits so that large sizes cannot overflow. A 1280x960 picture shown
    // in a 640x480 box is kept at 640x480, while a 1920x1440 box leaves it at 1280x960. An empty
    // box also keeps the full size.
    if (box.w <= 0 || box.h <= 0 ||
        static_cast<int64_t>(box.w) * box.h >= static_cast<int64_t>(sw) * sh)
        return {0, 0, sw, sh};
    return {0, 0, box.w, box.h};
}

} // namespace

void gl_interp_capture_size(int* w, int* h) {
    *w = g_gl_interp.s_hist.w;
    *h = g_gl_interp.s_hist.h;
}

// Returns 0 when the capture is declined, 1 when the picture repeats the one already held, and 2
// when a new picture was stored. Position and size are in unscaled units and are multiplied by the
// output scale here.
int interp_capture(GLuint fbo, int src_x, int src_y, int w, int h, int smooth, int force_4_3,
                   int path, int origin_x, int origin_y, int dirty) {
    if (openxr_gate() || !g_gl_interp.s_interp_enabled || w <= 0 || h <= 0 || fbo == 0 ||
        g_gl_interp.s_interp_suspended)
        return 0;
    const int s = g_gl_context.s_out_scale;
    const int sw = w * s, sh = h * s;
    const GlRect fit = interp_fitted_size(sw, sh, force_4_3);
    const int tw = fit.w, th = fit.h;
    // Path and aspect count as changes even at equal sizes, so pictures from different sources or
    // shapes are not blended together.
    const bool changed = tw != g_gl_interp.s_hist.w || th != g_gl_interp.s_hist.h ||
                         sw != g_gl_interp.s_hist.src_w || sh != g_gl_interp.s_hist.src_h ||
                         path != g_gl_interp.s_hist.source_path ||
                         force_4_3 != g_gl_interp.s_interp_force_4_3;
    // With source 1 a capture counts as new only if the flip check says so. The old origin must go
    // into that check before it is overwritten.
    if (g_gl_interp.s_interp_source == 1) {
        const int fresh = frame_flip_is_new_frame(
            changed, g_gl_interp.s_hist.valid == 0, dirty != 0, static_cast<uint32_t>(origin_x),
            static_cast<uint32_t>(origin_y), static_cast<uint32_t>(g_gl_interp.s_hist.origin_x),
            static_cast<uint32_t>(g_gl_interp.s_hist.origin_y));
        g_gl_interp.s_hist.origin_x = origin_x;
        g_gl_interp.s_hist.origin_y = origin_y;
        // Fed on repeats as well as new frames, so the tracker sees each capture that gets this
        // far, and the phase range is updated even when no picture is stored.
        frame_flip_tracker_vblank(&g_gl_interp.s_hist.flip, fresh, &g_gl_interp.s_hist.phase_lo,
                                  &g_gl_interp.s_hist.phase_hi);
        if (!fresh) {
            ++g_gl_interp.s_interp_duplicates;
            return 1;
        }
        pass_gen_on_new_frame(origin_x, origin_y, path, sw, sh);
    } else {
        // Without flip tracking each capture is taken as a whole guest frame, so its interval
        // spans the full blend from 0 to 1.
        g_gl_interp.s_hist.phase_lo = 0.0;
        g_gl_interp.s_hist.phase_hi = 1.0;
    }
    // Textures are rebuilt at the new size and the pair starts empty, while the framebuffer is
    // made once and reused.
    if (changed) {
        g_gl_interp.s_hist.valid = 0;
        g_gl_interp.s_hist.w = tw;
        g_gl_interp.s_hist.h = th;
        g_gl_interp.s_hist.src_w = sw;
        g_gl_interp.s_hist.src_h = sh;
        g_gl_interp.s_hist.source_path = path;
        g_gl_interp.s_interp_cur = g_gl_interp.s_interp_prev = 0;
        for (GLuint& t : g_gl_interp.s_interp_tex) {
            if (t != 0) g_gl_api.p_glDeleteTextures(1, &t);
            t = gl_make_texture(GL_RGBA8, tw, th, GL_RGBA, GL_UNSIGNED_BYTE);
        }
        if (g_gl_interp.s_interp_fbo == 0)
            g_gl_api.p_glGenFramebuffers(1, &g_gl_interp.s_interp_fbo);
    }
    // Picks the texture that is not needed any more. From empty, the first capture writes 0; the
    // second writes 1 and makes 0 the previous; the third overwrites 0, by then the older one, and
    // makes 1 the previous.
    const int target = g_gl_interp.s_hist.valid == 1
                           ? 1 - g_gl_interp.s_interp_cur
                           : (g_gl_interp.s_hist.valid == 2 ? g_gl_interp.s_interp_prev : 0);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl_interp.s_interp_fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      g_gl_interp.s_interp_tex[target], 0);
    // A picture larger than the window's is captured at the size it is shown at.
    gl_blit(fbo, {src_x * s, src_y * s, sw, sh}, g_gl_interp.s_interp_fbo, fit, GL_COLOR_BUFFER_BIT,
            smooth && (tw != sw || th != sh) ? GL_LINEAR : GL_NEAREST);
    // The current index moves to previous before it is replaced below; the other order would make
    // both name the new picture.
    if (g_gl_interp.s_hist.valid > 0) {
        g_gl_interp.s_interp_prev = g_gl_interp.s_interp_cur;
        g_gl_interp.s_hist.valid = 2;
    } else {
        g_gl_interp.s_hist.valid = 1;
    }
    g_gl_interp.s_interp_cur = target;
    g_gl_interp.s_interp_linear = smooth;
    g_gl_interp.s_interp_force_4_3 = force_4_3;
    g_gl_interp.s_hist.source_path = path;
    ++g_gl_interp.s_interp_captures;
    return 2;
}

// Expects the result of the matching interp_capture call. After a 2 the fresh texture is published
// directly; after a decline or a repeat the source framebuffer is copied at the same fitted size.
void hold_publish_interpolated(int result, GLuint fbo, int src_x, int src_y, int w, int h,
                               int force_4_3, int smooth) {
    if (result == 2) {
        hold_publish(g_gl_interp.s_interp_tex[g_gl_interp.s_interp_cur], g_gl_interp.s_hist.w,
                     g_gl_interp.s_hist.h, force_4_3, smooth);
        return;
    }
    if (fbo == 0 || w <= 0 || h <= 0 || g_gl_context.s_ctx == nullptr) return;
    const int s = std::max(g_gl_context.s_out_scale, 1);
    const GlRect from{src_x * s, src_y * s, w * s, h * s};
    hold_publish_copy(fbo, from, interp_fitted_size(from.w, from.h, force_4_3), force_4_3, smooth);
}

void interp_present_source_interval() {
    const uint64_t now = platform_clock_ticks();
    // The phase range comes from the last capture. If the schedule declines to begin, this returns
    // with nothing presented or waited for.
    if (!frame_interpolation_schedule_begin_phase(
            &g_gl_interp.s_hist.schedule, now, PLATFORM_CLOCK_FREQUENCY,
            g_gl_interp.s_interp_source_hz, g_gl_interp.s_interp_target_hz,
            g_gl_interp.s_hist.phase_lo, g_gl_interp.s_hist.phase_hi))
        return;
    pass_gen_on_source_interval(g_gl_interp.s_hist.schedule.interval_start,
                                g_gl_interp.s_hist.schedule.interval_end -
                                    g_gl_interp.s_hist.schedule.interval_start);
    uint64_t t = 0;
    float f = 0.0f;
    // The clock is read anew for each step, since the previous wait and swap have used up time.
    while (frame_interpolation_schedule_next(&g_gl_interp.s_hist.schedule, platform_clock_ticks(),
                                             &t, &f)) {
        wait_until(t);
        gl_host_latency_mark(kLatencySwapBegin);
        // A generated in-between frame gets the first chance, and the blend is drawn only if none
        // was presented. In hold mode the weight stays at 1.0 for each step and f goes unused.
        if (!pass_gen_present(t))
            interp_present_pair(g_gl_interp.s_interp_hold ? 1.0f : f,
                                g_gl_interp.s_interp_blend_mode);
        gl_host_latency_mark(kLatencySwapEnd);
    }
    // Waits out the rest of the interval after the last present, which keeps the caller at the
    // source's pace.
    wait_until(frame_interpolation_schedule_end(&g_gl_interp.s_hist.schedule));
    cadence_log();
}

void gl_interp_apply_suspended(int suspended) {
    const int s = suspended != 0 ? 1 : 0;
    // Repeating the same state keeps the history. A real switch drops it, so after a pause new
    // pictures are not blended with old ones.
    if (s != g_gl_interp.s_interp_suspended) reset_history();
    g_gl_interp.s_interp_suspended = s;
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    // While recording, only a 0 or 1 word is queued and the state here stays untouched. Otherwise
    // the change takes effect at once.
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
    // The phase range and flip history gathered under one source do not fit the other, so a real
    // switch starts afresh. Any value but 1 selects source 0.
    if (s != g_gl_interp.s_interp_source) reset_history();
    g_gl_interp.s_interp_source = s;
    if (s && g_gl_interp.s_interp_enabled) {
        std::printf(
            "fenwarp: GL temporal blending follows guest frame flips (flip-aware source)\n");
        std::fflush(stdout);
    }
}

// The numbers are a snapshot, but the schedule is given as an address inside g_gl_interp and so
// reflects later changes and resets.
void gl_interp_view(GlInterpView* out) {
    *out = GlInterpView{g_gl_interp.s_interp_enabled,
                        g_gl_interp.s_interp_suspended,
                        g_gl_interp.s_interp_source,
                        g_gl_interp.s_hist.valid,
                        g_gl_interp.s_hist.w,
                        g_gl_interp.s_hist.h,
                        g_gl_interp.s_hist.source_path,
                        g_gl_interp.s_interp_hold,
                        g_gl_interp.s_interp_blend_mode,
                        g_gl_interp.s_interp_source_hz,
                        &g_gl_interp.s_hist.schedule};
}

// The history is not consulted, so this answers 1 even before the first capture.
int gl_renderer_interpolation_owns_cadence() {
    if (g_gl_context.s_ctx == nullptr || !g_gl_interp.s_interp_enabled) return 0;
    return g_gl_interp.s_interp_suspended ? 0 : 1;
}

// Null outputs are skipped. Rates go out as the raw bits of a double, so 60.0 reads as
// 0x404E000000000000. The target is 0.0 while blending is off, but the host rate keeps the value
// last passed in.
void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history,
                                    uint64_t* host_hz_bits, uint64_t* target_hz_bits,
                                    uint64_t* swaps) {
    gl_rth_acquire("interpolation_diag");
    if (enabled) *enabled = static_cast<uint32_t>(g_gl_interp.s_interp_enabled);
    if (suspended) *suspended = static_cast<uint32_t>(g_gl_interp.s_interp_suspended);
    if (history) *history = g_gl_interp.s_hist.valid;
    if (host_hz_bits) *host_hz_bits = std::bit_cast<uint64_t>(g_gl_interp.s_interp_host_hz);
    if (target_hz_bits) *target_hz_bits = std::bit_cast<uint64_t>(g_gl_interp.s_interp_target_hz);
    if (swaps) *swaps = g_gl_interp.s_interp_swaps;
}

// Captures and duplicates are separate counts: a repeat adds only to duplicates, which grow only
// with source 1. Both outlive a history reset, while the flip period starts again with it.
void gl_renderer_interpolation_source_diag(int32_t* source, int32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates) {
    gl_rth_acquire("interpolation_source_diag");
    if (source) *source = g_gl_interp.s_interp_source;
    if (flip_period) *flip_period = static_cast<int32_t>(g_gl_interp.s_hist.flip.cadence);
    if (captures) *captures = g_gl_interp.s_interp_captures;
    if (duplicates) *duplicates = g_gl_interp.s_interp_duplicates;
}
