// The host video settings the in-game menu, the debug server and the pause service read and
// change while the game runs: read into one record, applied live as far as the session allows,
// persisted to settings.toml, with bits for what still needs a relaunch.
#pragma once

#include <cstdint>
#include <string>

// Nine 32-bit fields in this order (shared with the in-game menu and the debug server).
struct PsxHostVideoSettings {
    int32_t fullscreen;          // 0 windowed, 1 borderless, 2 exclusive
    int32_t frame_generation;    // 0 or 1
    int32_t renderer;            // 0 software, 1 OpenGL, 2 Vulkan
    int32_t internal_resolution; // a resolution code; 0 in a request keeps the current one
    int32_t scale;               // the session's integer internal scale
    int32_t render_thread;       // 0 or 1
    int32_t present_thread;      // 0 or 1
    int32_t supersample;         // thousandths, 1000..4000
    int32_t vsync;               // 0 off, 1 on, -1 adaptive, 2 variable refresh
};
static_assert(sizeof(PsxHostVideoSettings) == 9 * sizeof(int32_t));

// Live-change bits.
inline constexpr uint32_t kVideoLiveFullscreen = 0x1;
inline constexpr uint32_t kVideoLiveFrameGeneration = 0x40;
inline constexpr uint32_t kVideoLiveResolution = 0x80;
inline constexpr uint32_t kVideoLiveVsync = 0x100;
// Restart bits.
inline constexpr uint32_t kVideoRestartRenderer = 0x1;
inline constexpr uint32_t kVideoRestartScale = 0x2;
inline constexpr uint32_t kVideoRestartThreads = 0x4;
inline constexpr uint32_t kVideoRestartNetplayRefused = 0x8;
inline constexpr uint32_t kVideoRestartNetplayMenu = 0x80000000u;

// The session's video settings as it started and where the live apply persists them.
struct HostVideo {
    // The settings as the session started (taken at the first psx_video_current), and whether
    // taken.
    PsxHostVideoSettings video_boot{};
    bool video_boot_valid = false;
    // The game window was created high-density (the drawable has the display's own pixels).
    bool video_hidpi_window = false;
    // The settings.toml the live apply persists to (empty: nothing is written); start-up sets it.
    std::string video_settings_path;
    // The mod-owned vsync baseline (taken at the first session start) and whether it exists.
    int32_t video_vsync_baseline = 1;
    bool video_vsync_baseline_valid = false;
};
extern HostVideo g_host_video;

void psx_video_current(PsxHostVideoSettings* out);
// The master volume (percent) into settings.toml, as the live apply persists the video values.
void psx_settings_persist_volume(int pct);
uint32_t psx_video_apply_live(const PsxHostVideoSettings* requested);
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b);
uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a,
                                             const PsxHostVideoSettings* b, int resolution_live);
void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed);
// The effective requested resolution code (-2 reported as -1), the reference lines, the scale
// requested at start-up, whether the window is high-density, and the window's size in points and
// pixels (0 without a window); every pointer may be null.
void psx_video_resolution_info(int* requested_ir, int* reference_lines, int* requested_scale,
                               int* hidpi_window, int* window_w, int* window_h, int* drawable_w,
                               int* drawable_h);
// Back-end kind (0 headless, 1 software, 2 OpenGL, 3 Vulkan), the requested resolution code, the
// display aspect and whether it is wide while the widescreen boot hold is over.
void psx_video_config_telemetry(int32_t out[5]);
// Sets the applied pair (a live resolution change the renderer took).
void video_resolution_set_applied(int ir, int ss);
// The flags of the last live resolution change.
void video_resolution_set_live_flags(bool capable, bool failed);
// Forgets the boot copy and the applied pair (a new session takes them anew).
void psx_video_state_reset();
