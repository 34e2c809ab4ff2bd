#include "host/host_fps_telemetry.h"

#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_osd.h"
#include "host/host_session.h"
#include "host/host_video_telemetry.h"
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

int32_t s_fps_telemetry_enabled = -1;
uint64_t s_fps_last_time = 0;
uint64_t s_fps_last_frame = 0;
char s_fps_base_title[kTitleCap] = {};

bool enabled() {
    if (s_fps_telemetry_enabled < 0)
        s_fps_telemetry_enabled = fenwarp_switch::PSX_FPS_TELEMETRY() ? 1 : 0;
    return s_fps_telemetry_enabled != 0;
}

void restart_clocks() {
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
}

// The display rate shown beside the game's: only with OpenGL frame interpolation; 0 for none.
double display_rate() {
    if (!g_frame_interpolation || !g_gl_active) return 0.0;
    return g_frame_interpolation_fps > 0 ? g_frame_interpolation_fps : g_host_refresh_hz;
}

void show(double fps, double speed) {
    if (g_headless) return;
    const double display = display_rate();
    char status[kStatusCap];
    if (display > 0.0)
        std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", fps, speed,
                      display);
    else
        std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, speed);
    host_osd_set_status(status);
    if (sdl_window == nullptr) return;
    VideoCadenceStats cadence{};
    psx_video_telemetry_cadence(kCadenceWindowMs, 0, &cadence);
    char title[kTitleCap];
    int n = 0;
    if (display > 0.0)
        n = std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                          s_fps_base_title, fps, speed, display);
    else
        n = std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, fps,
                          speed);
    if (n >= 0 && static_cast<size_t>(n) < sizeof title)
        std::snprintf(title + n, sizeof title - static_cast<size_t>(n),
                      " [Present %.1f fps, %u hitch, max %u ms]", cadence.fps, cadence.hitches,
                      static_cast<unsigned>(cadence.max_us / kUsPerMs));
    SDL_SetWindowTitle(sdl_window, title);
}

} // namespace

void fps_telemetry_tick(uint64_t frame) {
    if (!enabled()) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = frame;
        if (!g_headless && sdl_window != nullptr && s_fps_base_title[0] == '\0') {
            const char* title = SDL_GetWindowTitle(sdl_window);
            std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%s", title ? title : "");
        }
        return;
    }
    const double seconds = static_cast<double>(now - s_fps_last_time) /
                           static_cast<double>(SDL_GetPerformanceFrequency());
    if (seconds < 1.0) return;
    const double fps = static_cast<double>(frame - s_fps_last_frame) / seconds;
    const double speed = fps / (psx_video_timing_is_pal() ? kPalHz : kNtscHz);
    show(fps, speed);
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, speed,
                 static_cast<unsigned long long>(frame));
    s_fps_last_time = now;
    s_fps_last_frame = frame;
}

void fps_telemetry_toggle() {
    const bool on = !enabled();
    s_fps_telemetry_enabled = on ? 1 : 0;
    restart_clocks();
    if (!on) {
        if (sdl_window != nullptr && s_fps_base_title[0] != '\0')
            SDL_SetWindowTitle(sdl_window, s_fps_base_title);
        host_osd_set_status(nullptr);
    }
    s_fps_base_title[0] = '\0';
    host_osd_push(on ? "FPS readout on" : "FPS readout off", kToggleNoticeMs);
}

// The captured base title stays: the window's title now carries the readout, and capturing it
// again would stack a second readout onto the first.
void fps_counters_session_reset() {
    restart_clocks();
}

void fps_telemetry_reset() {
    restart_clocks();
    s_fps_base_title[0] = '\0';
    s_fps_telemetry_enabled = -1;
}
