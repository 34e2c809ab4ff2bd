/*
 * Reports the current video settings, applies the part of a request that can change while running,
 * and returns bits for what still needs a restart. The first psx_video_current call captures a
 * baseline in g_host_video.video_boot; psx_video_apply_live makes that call itself, diffs the
 * request against the current values, applies and saves it, then compares it with the baseline and
 * the applied resolution. That resolution sits behind a mutex and the two live flags are atomics,
 * so other threads can query them. psx_video_state_reset drops the baseline, and the next query
 * captures a new one.
 */
#include "host_base/host_video.h"

#include "config/config_user_settings.h"
#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host/host_resolution.h"
#include "host/host_window.h"
#include "host_base/host_session.h"
#include "psx/ports/psx_netplay.h"

#include <atomic>
#include <exception>
#include <mutex>

HostVideo g_host_video{};

namespace {

constexpr int kCodeAutomatic = -2;
constexpr int kCodeDisplay = -1;
constexpr int kBackendHeadless = 0;
constexpr int kBackendSoftware = 1;
constexpr int kBackendOpenGl = 2;
constexpr int kBackendVulkan = 3;
constexpr int kAspect43Num = 4;
constexpr int kAspect43Den = 3;
// Inclusive range of vsync values that psx_video_apply_live passes on to the cadence; a request
// outside it leaves the cadence as it was.
constexpr int kVsyncMin = -1;
constexpr int kVsyncMax = 2;

// Guarded by mu: the resolution last applied, which other threads read.
struct HostVideoApplied {
    // Held for both fields together, so a reader never pairs the resolution of one update with the
    // supersampling of another.
    std::mutex mu;
    int32_t applied_ir = 0;
    int32_t applied_ss = kSupersampleOff;
};
HostVideoApplied g_host_video_applied{};
// Atomics outside the mutex: a reader may see flags from a slightly different moment than the
// resolution pair.
std::atomic<uint8_t> s_live_capable{0};
std::atomic<uint8_t> s_live_failed{0};

void reapply_cadence() {
    apply_present_cadence();
    log_present_cadence();
}

// One change to settings.toml; a file that cannot be read or written is left as it is.
template <typename Change> void persist_settings(Change change) {
    // Without a path nothing is saved. Load, change and save share one try block, so a load that
    // throws never reaches the save and cannot replace the file with defaults.
    if (g_host_video.video_settings_path.empty()) return;
    try {
        FenwarpV4::UserSettings s = FenwarpV4::load_user_settings(g_host_video.video_settings_path);
        change(s);
        FenwarpV4::save_user_settings(g_host_video.video_settings_path, s);
    } catch (const std::exception&) {
    }
}

// The request's values that survive a restart, into settings.toml.
void persist(const PsxHostVideoSettings& r) {
    // The has_ flags are set along with the values. Resolution, supersampling and scale are not
    // written here.
    persist_settings([&r](FenwarpV4::UserSettings& s) {
        s.has_fullscreen = s.has_frame_generation = s.has_vsync = s.has_renderer = true;
        s.has_render_thread = s.has_present_thread = true;
        s.fullscreen = r.fullscreen;
        s.frame_generation = r.frame_generation != 0;
        s.vsync = r.vsync;
        s.renderer = r.renderer;
        s.render_thread = r.render_thread != 0;
        s.present_thread = r.present_thread != 0;
    });
}

} // namespace

void psx_video_current(PsxHostVideoSettings* out) {
    if (out == nullptr) return;
    const HostResolution& h = g_host_resolution;
    *out = PsxHostVideoSettings{};
    out->fullscreen = host_window_fullscreen_mode();
    out->frame_generation = g_host_frame.frame_generation ? 1 : 0;
    out->renderer = g_session_settings.renderer;
    // The baseline wins once it is valid; until then the cadence's own value is reported.
    out->vsync = g_host_video.video_vsync_baseline_valid ? g_host_video.video_vsync_baseline
                                                         : g_host_cadence.video_vsync;
    // Automatic mode hides the code held in g_host_resolution: the caller sees -2, whatever size
    // is stored there.
    out->internal_resolution = h.automatic ? kCodeAutomatic : h.code;
    // Once the baseline exists its scale is reported, not the one in g_host_resolution, so later
    // queries keep returning the scale captured at the first one.
    out->scale = g_host_video.video_boot_valid ? g_host_video.video_boot.scale : h.scale;
    out->render_thread = g_host_frame.render_thread ? 1 : 0;
    out->present_thread = g_host_frame.present_thread ? 1 : 0;
    out->supersample = h.supersample;
    // Recomputed at each query: live scaling needs an active OpenGL session, a resolution to which
    // the scale applies, and a renderer that reports the capability.
    s_live_capable.exchange(g_host_session.gl_active && h.scale_applies &&
                                    gl_renderer_internal_scale_live_capable() != 0
                                ? 1
                                : 0);
    // Runs on the first query after start or after psx_video_state_reset. It must come after all
    // fields of out are filled, because the copy becomes the reference for later restart bits.
    if (!g_host_video.video_boot_valid) {
        g_host_video.video_boot = *out;
        g_host_video.video_boot_valid = true;
        video_resolution_set_applied(out->internal_resolution, out->supersample);
    }
}

uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    // A missing side counts as no change, here and in the restart comparisons.
    if (a == nullptr || b == nullptr) return 0;
    uint32_t bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= kVideoLiveFullscreen;
    if (a->frame_generation != b->frame_generation) bits |= kVideoLiveFrameGeneration;
    // Resolution and supersampling share one bit because they are applied together in a single
    // call.
    if (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample)
        bits |= kVideoLiveResolution;
    if (a->vsync != b->vsync) bits |= kVideoLiveVsync;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (a == nullptr || b == nullptr) return 0;
    uint32_t bits = 0;
    if (a->renderer != b->renderer) bits |= kVideoRestartRenderer;
    if (a->scale != b->scale) bits |= kVideoRestartScale;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread)
        bits |= kVideoRestartThreads;
    return bits;
}

uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a,
                                             const PsxHostVideoSettings* b, int resolution_live) {
    uint32_t bits = psx_host_video_restart_bits(a, b);
    // The nulls are tested again because the zero returned for them above looks the same as equal
    // settings. When the resolution cannot change live, a difference in it is reported under the
    // same bit as a scale change.
    if (!resolution_live && a != nullptr && b != nullptr &&
        (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample))
        bits |= kVideoRestartScale;
    return bits;
}

uint32_t psx_video_apply_live(const PsxHostVideoSettings* requested) {
    if (requested == nullptr) return 0;
    const PsxHostVideoSettings& r = *requested;
    PsxHostVideoSettings current{};
    // Must come first: besides giving the values to diff against, it makes sure video_boot is
    // filled before it is used as the reference below.
    psx_video_current(&current);
    uint32_t changes = psx_host_video_live_changes(&current, &r);
    bool refused = false;
    const bool netplay = psx_netplay_active() != 0;
    // During netplay only fullscreen and vsync may change. A request for vsync and a new
    // resolution, for example, keeps the vsync bit, loses the resolution bit and sets refused,
    // which the caller sees in the returned bits.
    if (netplay) {
        refused = (changes & ~(kVideoLiveFullscreen | kVideoLiveVsync)) != 0;
        changes &= kVideoLiveFullscreen | kVideoLiveVsync;
    }
    // The cadence is applied again only when the window call returns 0.
    if ((changes & kVideoLiveFullscreen) &&
        psx_window_fullscreen_set(g_host_session.sdl_window, &s_window_fullscreen, r.fullscreen) ==
            0)
        reapply_cadence();
    if ((changes & kVideoLiveVsync) && r.vsync >= kVsyncMin && r.vsync <= kVsyncMax) {
        g_host_cadence.video_vsync = r.vsync;
        // The baseline moves with the live value; otherwise psx_video_current would go on
        // reporting the old vsync and the next diff would find the change again.
        g_host_video.video_vsync_baseline = r.vsync;
        reapply_cadence();
    }
    if (changes & kVideoLiveResolution) {
        const HostResolution& h = g_host_resolution;
        // A zero or unchanged resolution means only supersampling differs, so the stored code and
        // automatic flag are passed back as they are.
        if (r.internal_resolution == 0 || r.internal_resolution == current.internal_resolution)
            video_resolution_apply_live(h.code, h.automatic ? 1 : 0, r.supersample);
        else
            video_resolution_apply_live(r.internal_resolution,
                                        r.internal_resolution == kCodeAutomatic ? 1 : 0,
                                        r.supersample);
    }
    if ((changes & kVideoLiveFrameGeneration) && g_host_session.gl_active) {
        g_host_frame.frame_generation = r.frame_generation ? 1 : 0;
        gl_renderer_set_frame_generation(g_host_frame.frame_generation);
    }
    // Saves the whole request, not just the changes left after the netplay mask, so that settings
    // needing a restart reach the file too.
    persist(r);
    PsxHostVideoSettings reference = g_host_video.video_boot;
    {
        // Read after the live apply, so the comparison uses the resolution in effect at this
        // point. The fields are copied out to keep the lock short.
        std::lock_guard<std::mutex> lock(g_host_video_applied.mu);
        reference.internal_resolution = g_host_video_applied.applied_ir;
        reference.supersample = g_host_video_applied.applied_ss;
    }
    // Passing 0 for resolution_live reports any resolution still different from the applied one as
    // needing a restart, even if a live apply was asked for above.
    return psx_host_video_restart_bits_backend(&reference, &r, 0) |
           (refused ? kVideoRestartNetplayRefused : 0);
}

void psx_settings_persist_volume(int pct) {
    persist_settings([pct](FenwarpV4::UserSettings& s) {
        s.has_volume = true;
        s.volume = pct;
    });
}

void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed) {
    {
        std::lock_guard<std::mutex> lock(g_host_video_applied.mu);
        if (ir != nullptr) *ir = g_host_video_applied.applied_ir;
        if (ss != nullptr) *ss = g_host_video_applied.applied_ss;
    }
    if (live_capable != nullptr) *live_capable = s_live_capable.load();
    if (live_failed != nullptr) *live_failed = s_live_failed.load();
}

void psx_video_resolution_info(int* requested_ir, int* reference_lines, int* requested_scale,
                               int* hidpi_window, int* window_w, int* window_h, int* drawable_w,
                               int* drawable_h) {
    int code = effective_resolution_code();
    // Callers of this query get -1 for automatic as well, so they cannot tell the two modes apart.
    if (code == kCodeAutomatic) code = kCodeDisplay;
    // Sizes stay zero when there is no window.
    int w = 0, h = 0, dw = 0, dh = 0;
    if (g_host_session.sdl_window != nullptr) {
        SDL_GetWindowSize(g_host_session.sdl_window, &w, &h);
        // The size in pixels can exceed the window size on high-density displays, which is why
        // both are reported.
        SDL_GetWindowSizeInPixels(g_host_session.sdl_window, &dw, &dh);
    }
    if (requested_ir != nullptr) *requested_ir = code;
    if (reference_lines != nullptr) *reference_lines = resolution_reference_lines();
    if (requested_scale != nullptr) *requested_scale = g_host_resolution.title_scale;
    if (hidpi_window != nullptr) *hidpi_window = g_host_video.video_hidpi_window ? 1 : 0;
    if (window_w != nullptr) *window_w = w;
    if (window_h != nullptr) *window_h = h;
    if (drawable_w != nullptr) *drawable_w = dw;
    if (drawable_h != nullptr) *drawable_h = dh;
}

void psx_video_config_telemetry(int32_t out[5]) {
    if (out == nullptr) return;
    int code = 0;
    psx_video_resolution_info(&code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Tested in order: headless wins over an active graphics backend, and software is what remains
    // when neither OpenGL nor Vulkan is active.
    out[0] = g_host_session.headless
                 ? kBackendHeadless
                 : (g_host_session.gl_active
                        ? kBackendOpenGl
                        : (g_host_session.vk_active ? kBackendVulkan : kBackendSoftware));
    out[1] = code;
    out[2] = g_host_session.video_aspect_num;
    out[3] = g_host_session.video_aspect_den;
    // Cross-multiplied to compare ratios without division: 16:9 gives 48 against 36 and counts as
    // different from 4:3, while 8:6 gives 24 on both sides and does not. The result is 1 only
    // while ws_engaged is off.
    out[4] = g_host_session.video_aspect_num * kAspect43Den !=
                         g_host_session.video_aspect_den * kAspect43Num &&
                     !g_host_session.ws_engaged
                 ? 1
                 : 0;
}

void video_resolution_set_applied(int ir, int ss) {
    std::lock_guard<std::mutex> lock(g_host_video_applied.mu);
    g_host_video_applied.applied_ir = ir;
    g_host_video_applied.applied_ss = ss;
}

void video_resolution_set_live_flags(bool capable, bool failed) {
    s_live_capable.exchange(capable ? 1 : 0);
    s_live_failed.exchange(failed ? 1 : 0);
}

void psx_video_state_reset() {
    g_host_video.video_boot = PsxHostVideoSettings{};
    // With this cleared, the next psx_video_current stores a fresh baseline and replaces the
    // applied values reset below.
    g_host_video.video_boot_valid = false;
    video_resolution_set_applied(0, kSupersampleOff);
    video_resolution_set_live_flags(false, false);
}
