// The objects of one game session that start-up creates and the host frame uses: the window, the
// SDL 2D presentation objects, which renderer context is live and the presentation geometry.
// Defined once here; start-up fills them, the host frame reads them.
#pragma once

#include "host_base/host_frame_count.h"
#include "host_base/host_player.h"
#include "platform/platform_sdl3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The session's starting values.
inline constexpr int32_t kSessionAspect43Num = 4;
inline constexpr int32_t kSessionAspect43Den = 3;
inline constexpr int32_t kSessionNativeLogicalWidth = 640;
inline constexpr int32_t kSessionDepth24TrailingMargin = 8;
inline constexpr int32_t kSessionDefaultWindowWidth = 1280;
inline constexpr int32_t kSessionDefaultDebugPort = 4370;
inline constexpr const char* kSessionDefaultWindowTitle = "Marrowline Radavidevu";
inline constexpr const char* kSessionDefaultController = "keyboard";
inline constexpr const char* kSessionDefaultLanguage = "en";
inline constexpr double kSessionDefaultFastForwardSpeed = 4.0;
inline constexpr int32_t kSessionDefaultRewindDepth = 50;
inline constexpr int32_t kSessionDefaultRewindInterval = 15;
// The pad hotkeys, in the order of the direct shortcut's action words.
inline constexpr size_t kSessionHotkeyCount = 4;

// The objects of the session: what start-up creates and pushes, the host frame reads.
struct HostSession {
    // The run has no window and presents nothing.
    bool headless = false;
    SDL_Window* sdl_window = nullptr;
    // The software presentation path: renderer, ARGB8888 streaming texture (its allocated size) and
    // the CPU image buffer (capacity in pixels).
    SDL_Renderer* sdl_renderer = nullptr;
    SDL_Texture* sdl_texture = nullptr;
    int32_t sdl_texture_width = 0;
    int32_t sdl_texture_height = 0;
    uint32_t* sdl_pixel_buf = nullptr;
    size_t sdl_pixel_buf_capacity = 0;

    // Which renderer context is live (the OpenGL renderer sets the first; Vulkan never starts), and
    // whether OpenGL presents through the CPU image.
    int32_t gl_active = 0;
    int32_t vk_active = 0;
    int32_t gl_fbo_present = 0;

    // Presentation geometry: output scale (supersampling factor), linear filtering, the logical
    // width of the window (height 480 × scale) and the display aspect.
    int32_t video_scale = 1;
    int32_t video_aa = 0;
    int32_t logical_w = kSessionNativeLogicalWidth;
    int32_t video_aspect_num = kSessionAspect43Num;
    int32_t video_aspect_den = kSessionAspect43Den;
    int32_t video_fmv_filter = 0;
    int32_t video_depth24_trailing_margin = kSessionDepth24TrailingMargin;

    // Widescreen presentation switches pushed by start-up: the sprite anchor address and the HUD
    // sprite squash that the projection refresh hands the engine, and the title's proportional HUD
    // choice that each session starts from.
    int32_t ws_anchor_addr = 0;
    int32_t ws_hud_sprt = 0;
    int32_t ws_auto_ui_proportional_cfg = 0;
    int32_t ws_adaptive_view = 0;
    int32_t ws_adaptive_max_num = 0;
    int32_t ws_adaptive_max_den = 0;
    int32_t ws_native_wide = 0;
    int32_t ws_engaged = 0;
    int32_t ws_projection_mode = 0;

    // Input is sampled a second time right after the pacing wait.
    int32_t low_latency_input = 0;

    // Start-up's run values: the hidden window and the hidden OpenGL validation window, whether the
    // session came from the lobby, main's arguments (for a relaunch), the game.toml in use (null
    // for none), and the configured window width, fullscreen mode, field-of-view scale, 60 FPS
    // smoothing, screen-colour model (0 raw, 1 crt, 2 composite, 3 trinitron) and SPU float shadow.
    bool hidden_window = false;
    SDL_Window* headless_gl_window = nullptr;
    int32_t netplay_from_lobby = 0;
    int main_argc = 0;
    char** main_argv = nullptr;
    const char* active_config_path = nullptr;
    int32_t video_win_w = kSessionDefaultWindowWidth;
    int32_t fullscreen = 0;
    double fov_scale = 1.0;
    int32_t smooth_60fps = 0;
    int32_t video_screen = 0;
    bool audio_spu_hq = false;
    // The title's pad shortcuts from game.toml: select shortcuts on, and the direct shortcut's
    // action (0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward toggle; -1 none) and
    // button.
    int32_t title_select_shortcuts = 1;
    int32_t title_direct_shortcut = -1;
    int32_t title_direct_button = -1;
    // Audio telemetry: closes of the audio device by the runtime shutdown.
    uint64_t audio_host_closes = 0;
};
extern HostSession g_host_session;

// The run's settings (presentation, the BIOS start, the debug port and title, the first player's
// pad, the language, the hotkeys, fast forward and rewind) as start-up merged them, once, from the
// built-in defaults, game.toml, settings.toml, the environment, game mode, the launcher and the
// command line (startup/startup_session_settings.h), and handed to the host frame, which starts
// each session's live values from them. The renderer (0 software, 1 OpenGL) stays live here: a
// mod's artwork or interpolation asks for OpenGL and sets it, and the command line's choice is kept
// over a mod's.
struct SessionSettings {
    int32_t renderer = 0;
    int32_t window_width = kSessionDefaultWindowWidth;
    int32_t fullscreen = 0; // 0 windowed, 1 borderless, 2 exclusive
    int32_t aspect_num = kSessionAspect43Num;
    int32_t aspect_den = kSessionAspect43Den;
    double fov_scale = 1.0;
    int32_t vsync = 1; // 0 off, 1 on, -1 adaptive, 2 variable refresh
    bool low_latency_input = false;
    bool smooth_60fps = false;
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;
    bool render_thread = false;
    bool present_thread = false;
    bool frame_generation = false;
    // The BIOS start: fast boot, high-level emulation and, under it, the kept intro.
    bool fast_boot = false;
    bool bios_hle = false;
    bool bios_hle_keep_intro = false;
    // The debug server's port and the game window's title.
    int32_t debug_port = kSessionDefaultDebugPort;
    std::string window_title = kSessionDefaultWindowTitle;
    // The first player's pad (its device text, pad mode and stick deadzone) and the text language.
    std::string controller = kSessionDefaultController;
    int32_t pad_mode = kPlayerDefaultPadMode;
    int32_t deadzone = kDefaultDeadzone;
    std::string language = kSessionDefaultLanguage;
    // The pad hotkeys (rewind, save-state menu, fast forward and its toggle; 0 for none), fast
    // forward's speed and whether its key toggles.
    std::array<int32_t, kSessionHotkeyCount> hotkey_pads{};
    double fast_forward_speed = kSessionDefaultFastForwardSpeed;
    bool fast_forward_toggle = false;
    // Rewind: on, how many snapshots it keeps and how many frames apart.
    bool rewind = false;
    int32_t rewind_depth = kSessionDefaultRewindDepth;
    int32_t rewind_interval = kSessionDefaultRewindInterval;
};
extern SessionSettings g_session_settings;
