/*
 * Measures the guest's frame rate over spans of at least a second and publishes it with the speed
 * relative to the console's video standard. The tick, called once per frame, keeps a baseline of
 * time and frame number; once a second has passed it computes the figures, hands them to the
 * display step and moves the baseline. The toggle and the two resets work on the same state, and
 * zeroing the clocks makes the next tick take a new baseline instead of reporting. The window
 * title is captured before the first readout is written over it, so that switching off can put it
 * back.
 */
#include "host/host_fps_telemetry.h"

#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_osd.h"
#include "host/host_video_telemetry.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_video_timing.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr double kNtscHz = 59.94;
constexpr double kPalHz = 50.0;
constexpr int kCadenceWindowMs = 1000;
constexpr double kUsPerMs = 1000.0;
constexpr int kToggleNoticeMs = 1500;
constexpr size_t kTitleCap = 256;
constexpr size_t kStatusCap = 96;

// The FPS readout: whether it is on, the last sample and the window title it extends.
struct HostFpsTelemetry {
    // -1 means the switch has not been read yet; after that it is 0 for off or 1 for on.
    int32_t telemetry_enabled = -1;
    // Performance-counter value at the start of the current span; 0 means no baseline, and the
    // next tick takes one.
    uint64_t last_time = 0;
    uint64_t last_frame = 0;
    char base_title[kTitleCap] = {};
};
HostFpsTelemetry g_host_fps_telemetry{};

// Reads the switch on first use and keeps the answer, so a later toggle is not overruled by it.
bool enabled() {
    if (g_host_fps_telemetry.telemetry_enabled < 0)
        g_host_fps_telemetry.telemetry_enabled = fenwarp_switch::PSX_FPS_TELEMETRY() ? 1 : 0;
    return g_host_fps_telemetry.telemetry_enabled != 0;
}

void restart_clocks() {
    g_host_fps_telemetry.last_time = 0;
    g_host_fps_telemetry.last_frame = 0;
}

// The display rate shown beside the game's: only with OpenGL frame interpolation; 0 for none.
double display_rate() {
    // An interpolation rate of 0 or less falls back to the host's refresh rate.
    if (!g_host_cadence.frame_interpolation || !g_host_session.gl_active) return 0.0;
    return g_host_cadence.frame_interpolation_fps > 0 ? g_host_cadence.frame_interpolation_fps
                                                      : g_host_cadence.host_refresh_hz;
}

void show(double fps, double speed) {
    // The tick still prints to standard error in a headless run; just the status line and the
    // title are left out.
    if (g_host_session.headless) return;
    const double display = display_rate();
    char status[kStatusCap];
    if (display > 0.0)
        std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed,
                      display);
    else
        std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
    host_osd_set_status(status);
    if (g_host_session.sdl_window == nullptr) return;
    VideoCadenceStats cadence{};
    psx_video_telemetry_cadence(kCadenceWindowMs, 0, &cadence);
    char title[kTitleCap];
    int n = 0;
    if (display > 0.0)
        n = std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                          g_host_fps_telemetry.base_title, fps, speed, display);
    else
        n = std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]",
                          g_host_fps_telemetry.base_title, fps, speed);
    // snprintf returns the length it wanted, not what it wrote. With a 256-byte buffer, an n of
    // 300 means the title was cut, and title + n would point past its end, so the suffix is then
    // dropped.
    if (n >= 0 && static_cast<size_t>(n) < sizeof title)
        std::snprintf(title + n, sizeof title - static_cast<size_t>(n),
                      " [Present %.1f fps, %u hitch, max %u ms]", cadence.fps, cadence.hitches,
                      static_cast<unsigned>(cadence.max_us / kUsPerMs));
    SDL_SetWindowTitle(g_host_session.sdl_window, title);
}

} // namespace

void fps_telemetry_tick(uint64_t frame) {
    if (!enabled()) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The first tick after a restart has nothing to compare with, so it records the baseline and
    // returns; the first figures follow a second later at the earliest.
    if (g_host_fps_telemetry.last_time == 0) {
        g_host_fps_telemetry.last_time = now;
        g_host_fps_telemetry.last_frame = frame;
        if (!g_host_session.headless && g_host_session.sdl_window != nullptr &&
            g_host_fps_telemetry.base_title[0] == '\0') {
            const char* title = SDL_GetWindowTitle(g_host_session.sdl_window);
            std::snprintf(g_host_fps_telemetry.base_title, sizeof g_host_fps_telemetry.base_title,
                          "%s", title ? title : "");
        }
        return;
    }
    const double seconds = static_cast<double>(now - g_host_fps_telemetry.last_time) /
                           static_cast<double>(SDL_GetPerformanceFrequency());
    // Frames arrive at their own pace, so the span is usually a little over a second; dividing by
    // the real length keeps the rate right.
    if (seconds < 1.0) return;
    const double fps = static_cast<double>(frame - g_host_fps_telemetry.last_frame) / seconds;
    // On NTSC, 120 frames in 2 seconds are 60 fps, or 60 / 59.94 = 1.00x; the same 60 fps on PAL
    // is 60 / 50 = 1.20x.
    const double speed = fps / (psx_video_timing_is_pal() ? kPalHz : kNtscHz);
    show(fps, speed);
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 static_cast<unsigned long long>(frame));
    g_host_fps_telemetry.last_time = now;
    g_host_fps_telemetry.last_frame = frame;
}

void fps_telemetry_toggle() {
    // Going through enabled() resolves an unread switch first, so the very first toggle flips the
    // configured state rather than the -1.
    const bool on = !enabled();
    g_host_fps_telemetry.telemetry_enabled = on ? 1 : 0;
    restart_clocks();
    if (!on) {
        if (g_host_session.sdl_window != nullptr && g_host_fps_telemetry.base_title[0] != '\0')
            SDL_SetWindowTitle(g_host_session.sdl_window, g_host_fps_telemetry.base_title);
        host_osd_set_status(nullptr);
    }
    // Cleared in both directions, after the restore above has used it, so the next baseline
    // captures whatever title the window has then.
    g_host_fps_telemetry.base_title[0] = '\0';
    host_osd_push(on ? "FPS readout on" : "FPS readout off", kToggleNoticeMs);
}

// The captured base title stays: the window's title now carries the readout, and capturing it
// again would stack a second readout onto the first.
void fps_counters_session_reset() {
    restart_clocks();
}

void fps_telemetry_reset() {
    restart_clocks();
    g_host_fps_telemetry.base_title[0] = '\0';
    g_host_fps_telemetry.telemetry_enabled = -1;
}
