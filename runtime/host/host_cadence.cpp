/*
 * Keeps the rate at which frames are presented in step with the guest's video standard and the
 * host's panel. A change of standard sets the guest period, a probe of the window's display then
 * decides whether pacing follows the guest or the panel, and the resulting swap interval goes to
 * the active renderer. Everything hangs on g_host_cadence: the vsync answers, the log and the JSON
 * readout are worked out afresh from it on each call, so the periods and the panel rate must be up
 * to date before the interval is applied or logged.
 */
#include "host/host_cadence.h"

#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_latency.h"
#include "host/host_turbo.h"
#include "host/host_window.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/ports/psx_netplay.h"
#include "psx/spu/spu_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

HostCadence g_host_cadence{};

namespace {

constexpr uint64_t kProbeIntervalMs = 1000;
// Relative to the guest's rate: at 59.94 Hz the tolerance is about 1.2 Hz, so a 60 Hz panel
// matches and a 75 Hz panel does not.
constexpr double kPanelMatchFraction = 0.02;
constexpr double kPanelMoveHz = 0.05;
// The slack lets a panel marginally slower than the pacing still count as fast enough: for 60 Hz
// pacing the limit is 58.8 Hz.
constexpr double kSwapRateFraction = 0.98;
constexpr int kExclusiveFullscreen = 2;
constexpr int kVsyncVariable = 2;
constexpr int kSwapTimingBytes = 2048;
constexpr double kMaxRefreshHz = 1000000.0;

double rate_of(double period_ms) {
    return period_ms > 0 ? 1000.0 / period_ms : 0.0;
}

// A refresh override: a number above 0, else 0.
double env_refresh_hz() {
    return platform_switch_clamp(fenwarp_switch::PSX_HOST_REFRESH_HZ(), 0.0, 0.0, kMaxRefreshHz);
}

double env_refresh_max_hz() {
    return platform_switch_clamp(fenwarp_switch::PSX_HOST_REFRESH_MAX_HZ(), 0.0, 0.0,
                                 kMaxRefreshHz);
}

// False in one combination only: the session's renderer setting is 1, GL is active with its render
// thread running, the window is not in exclusive fullscreen and the vendor is NVIDIA. The
// environment switch overrides even that. A false answer forces the swap interval to 0 and leaves
// the cadence to the wall clock.
bool driver_vsync_trusted() {
    if (fenwarp_switch::PSX_TRUST_DRIVER_VSYNC() || g_session_settings.renderer != 1 ||
        !g_host_session.gl_active || host_window_fullscreen_mode() == kExclusiveFullscreen ||
        !gl_renderer_render_thread_active())
        return true;
    return !gl_renderer_vendor_is_nvidia();
}

// The window's display and its probed rates (panel, highest fullscreen rate of the same size).
void probe_display(SDL_DisplayID display, double* panel, double* max_rate) {
    *panel = 0.0;
    *max_rate = 0.0;
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display);
    // Both rates stay 0 here, which the callers read as an unknown refresh.
    if (mode == nullptr) return;
    const int w = mode->w, h = mode->h;
    *panel = mode->refresh_rate;
    *max_rate = *panel;
    int count = 0;
    SDL_DisplayMode** modes = SDL_GetFullscreenDisplayModes(display, &count);
    for (int i = 0; modes != nullptr && i < count; ++i)
        if (modes[i]->w == w && modes[i]->h == h && modes[i]->refresh_rate > *max_rate)
            *max_rate = modes[i]->refresh_rate;
    // SDL hands the mode list over as one allocation, so a single free releases it, and a null
    // list is accepted too.
    SDL_free(modes);
}

} // namespace

// Cheap enough to call repeatedly: without a new timing generation it returns after one
// comparison.
void sync_guest_cadence_to_video_standard() {
    const auto generation = static_cast<int32_t>(psx_video_timing_generation());
    if (generation == g_host_cadence.video_timing_generation_seen) return;
    g_host_cadence.video_timing_generation_seen = generation;
    // A mod that set its own vblank rate keeps its periods; the generation is already marked as
    // seen.
    if (g_host_cadence.mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? kPalFramePeriodMs : kNtscFramePeriodMs;
    // Exact comparison works because the period written below is one of the same two constants.
    if (period == g_host_cadence.guest_frame_period_ms) return;
    g_host_cadence.guest_frame_period_ms = period;
    // Set here as well because without a window the refresh below does not run, and pacing must
    // still follow the new standard.
    g_host_cadence.frame_period_ms = period;
    std::printf("fenwarp: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC",
                1000.0 / period);
    if (g_host_session.sdl_window != nullptr) {
        // The apply is forced because the panel itself has usually not changed, and the early
        // return for an unchanged panel would skip matching it against the new guest rate.
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    // Comes after the refresh, which may have replaced frame_period_ms with the panel's period;
    // the interpolator gets its source rate from that value.
    if (g_host_cadence.frame_interpolation && g_host_session.gl_active)
        gl_renderer_set_interpolation(
            g_host_cadence.frame_interpolation, g_host_cadence.host_refresh_hz,
            g_host_cadence.frame_interpolation_fps, 1000.0 / g_host_cadence.frame_period_ms,
            g_host_cadence.frame_interpolation_blend);
}

void refresh_host_display_cadence(int force_apply, int force_probe) {
    if (g_host_session.sdl_window == nullptr) return;
    SDL_DisplayID display = SDL_GetDisplayForWindow(g_host_session.sdl_window);
    // SDL reports a failed lookup as display 0, so the primary display stands in.
    if (display == 0) display = SDL_GetPrimaryDisplay();
    const auto index = static_cast<int32_t>(display);
    const uint64_t now = SDL_GetTicks();
    // Unforced calls probe at most once a second, except that a window now on another display is
    // probed at once.
    if (!force_probe && g_host_cadence.host_refresh_last_probe_ms != 0 &&
        now - g_host_cadence.host_refresh_last_probe_ms < kProbeIntervalMs &&
        index == g_host_cadence.host_refresh_display_idx)
        return;
    // 0 means never probed, so a probe at tick 0 is stored as 1.
    g_host_cadence.host_refresh_last_probe_ms = now != 0 ? now : 1;
    double panel = 0.0, max_rate = 0.0;
    probe_display(display, &panel, &max_rate);
    if (const double hz = env_refresh_hz(); hz > 0) panel = hz;
    if (const double hz = env_refresh_max_hz(); hz > 0) max_rate = hz;
    // Kept at or above the panel rate even when an override lowers the maximum, and updated even
    // if the next test returns early.
    g_host_cadence.host_refresh_max_hz = std::max(panel, max_rate);
    // The difference is taken from the last applied rate, not the last probed one, so small drifts
    // add up until they pass the limit. A move from 60.00 to 59.97 Hz is ignored, one to 59.94 Hz
    // is applied.
    if (!force_apply && index == g_host_cadence.host_refresh_display_idx &&
        std::fabs(panel - g_host_cadence.host_refresh_hz) <= kPanelMoveHz)
        return;
    g_host_cadence.host_refresh_display_idx = index;
    g_host_cadence.host_refresh_hz = panel;
    // Start again from the guest's period, or a match with an earlier panel would survive a move
    // to one that does not match.
    g_host_cadence.frame_period_ms = g_host_cadence.guest_frame_period_ms;
    const double guest = rate_of(g_host_cadence.guest_frame_period_ms);
    // With an NTSC guest on a 60 Hz panel the gap is 0.06 Hz, so pacing becomes 16.6667 ms instead
    // of 16.6834 ms. A PAL guest on that panel is 10 Hz off with 1 Hz allowed, so it stays at 20
    // ms.
    if (panel > 0 && g_host_cadence.guest_frame_period_ms > 0 &&
        std::fabs(panel - guest) <= kPanelMatchFraction * guest) {
        g_host_cadence.frame_period_ms = 1000.0 / panel;
        std::printf("fenwarp: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n",
                    panel, g_host_cadence.frame_period_ms);
    } else if (panel > 0) {
        std::printf("fenwarp: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz "
                    "pacing\n",
                    panel, guest);
    } else {
        std::printf("fenwarp: host refresh unknown; keeping %.2f Hz pacing\n", guest);
    }
    apply_present_cadence();
}

int present_effective_swap_interval() {
    if (g_host_cadence.netplay_vsync_forced_off || psx_netplay_active() ||
        g_host_cadence.frame_interpolation || g_host_cadence.present_vsync_disabled ||
        !driver_vsync_trusted())
        return 0;
    const int v = g_host_cadence.video_vsync;
    const double pacing = rate_of(g_host_cadence.frame_period_ms);
    // Synchronized swaps are allowed whenever the panel keeps up with the pacing, even without a
    // match: PAL pacing on a 60 Hz panel needs 49 Hz and gets v. On a slower panel each swap would
    // wait too long and drag the guest down, so the answer is 0. Variable refresh also ends in 0.
    if ((v == 1 || v == -1) && g_host_cadence.host_refresh_hz > 0 && pacing > 0)
        return g_host_cadence.host_refresh_hz >= kSwapRateFraction * pacing ? v : 0;
    return 0;
}

// Stricter than the swap interval: the panel must match the guest's rate, not just exceed it. A
// PAL guest on a 60 Hz panel can therefore have synchronized swaps while the wall clock still sets
// the pace.
int present_vsync_owns_cadence() {
    if (g_host_cadence.video_vsync == 0 || g_host_cadence.video_vsync == kVsyncVariable ||
        g_host_cadence.present_vsync_disabled || !driver_vsync_trusted() ||
        g_host_cadence.frame_period_ms <= 0 || g_host_cadence.frame_interpolation ||
        g_host_cadence.netplay_vsync_forced_off || psx_netplay_active() ||
        g_host_cadence.host_refresh_hz <= 0 || g_host_cadence.guest_frame_period_ms <= 0)
        return 0;
    const double guest = rate_of(g_host_cadence.guest_frame_period_ms);
    return std::fabs(g_host_cadence.host_refresh_hz - guest) <= kPanelMatchFraction * guest ? 1 : 0;
}

int psx_present_vsync_owns_cadence() {
    return present_vsync_owns_cadence();
}

void apply_present_cadence() {
    const int interval = present_effective_swap_interval();
    if (g_host_session.gl_active) gl_renderer_set_swap_interval(interval);
    if (g_host_session.vk_active) vk_renderer_set_present_mode(interval);
    // This path knows only on and off, so adaptive (-1) becomes 1.
    if (g_host_session.sdl_renderer != nullptr)
        SDL_SetRenderVSync(g_host_session.sdl_renderer, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode(interval);
}

void log_present_cadence() {
    const double period = g_host_cadence.frame_period_ms;
    const double panel = g_host_cadence.host_refresh_hz;
    // The branches run from the strongest reason to the weakest, and the first that holds is
    // printed, so their order decides which explanation appears.
    if (present_vsync_owns_cadence()) {
        std::printf("fenwarp: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f "
                    "ms/frame)\n",
                    panel, period);
    } else if (period <= 0) {
        std::printf("fenwarp: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_host_cadence.video_vsync == 0 || g_host_cadence.frame_interpolation ||
               g_host_cadence.netplay_vsync_forced_off) {
        std::printf("fenwarp: present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
    } else if (!driver_vsync_trusted()) {
        std::printf("fenwarp: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off "
                    "(%s)\n",
                    period, "Windows GL, NVIDIA render thread: DWM composes");
    } else if (present_effective_swap_interval() != 0) {
        std::printf("fenwarp: present cadence: wall-clock pacer (%.4f ms/frame); synchronized "
                    "swaps on %.0f Hz panel\n",
                    period, panel);
    } else if (panel > 0) {
        std::printf("fenwarp: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off "
                    "on %.0f Hz panel\n",
                    period, panel);
    } else {
        std::printf("fenwarp: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off "
                    "(host refresh unknown)\n",
                    period);
    }
}

int present_should_wall_pace() {
    // While the interpolator owns the cadence a second wait here would slow the guest, so the
    // pacer steps aside.
    if (g_host_cadence.frame_interpolation && g_host_session.gl_active &&
        gl_renderer_interpolation_owns_cadence())
        return 0;
    return g_host_cadence.frame_period_ms > 0 ? 1 : 0;
}

// Writes the members without enclosing braces. Returns the length the full text needs, as snprintf
// does, so a result of `size` or more means it was cut; a null buffer only measures.
int psx_display_timing_json(char* out, int size) {
    SpuShadowInfo hq{};
    spu_shadow_get_info(&hq);
    char swaps[kSwapTimingBytes] = "";
    gl_renderer_swap_timing_json(swaps, sizeof swaps);
    const bool pal = psx_video_timing_is_pal() != 0;
    return std::snprintf(
        out, out != nullptr && size > 0 ? static_cast<size_t>(size) : 0,
        "\"pal\":%d,\"guest_hz\":%.6f,\"pacer_hz\":%.6f,\"host_hz\":%.3f,\"vsync_requested\":%d,"
        "\"swap_requested\":%d,\"vsync_owns_clock\":%d,\"fast_forward\":%d,\"spu_hq_enabled\":%d,"
        "\"spu_hq_proven\":%d,\"spu_hq_reverts\":%llu,\"spu_hq_correlation\":%.6f,"
        "\"spu_hq_level_ratio\":%.6f,\"spu_hq_gain\":%.6f,\"fast_forward_target\":%.1f,"
        "\"fast_forward_toggle_mode\":%d,\"swaps\":{%s}",
        pal ? 1 : 0, pal ? 50.0 : 59.94, rate_of(g_host_cadence.frame_period_ms),
        g_host_cadence.host_refresh_hz, g_host_cadence.video_vsync,
        present_effective_swap_interval(), present_vsync_owns_cadence(),
        g_host_turbo.presentation_fast_forward, hq.enabled, hq.proven,
        static_cast<unsigned long long>(hq.reverts), hq.correlation, hq.level_ratio, hq.gain,
        manual_fast_forward_multiplier(), g_host_turbo.fast_forward_toggle_mode, swaps);
}
