// The objects of one game session that start-up creates and the host frame uses: the window, the
// SDL 2D presentation objects, which renderer context is live and the presentation geometry.
// Defined once here; start-up fills them, the host frame reads them.
#pragma once

#include "host/host_frame_count.h"
#include "platform/platform_sdl3.h"

#include <cstddef>
#include <cstdint>

// The run has no window and presents nothing.
extern bool g_headless;
extern SDL_Window* sdl_window;
// The software presentation path: renderer, ARGB8888 streaming texture (its allocated size) and
// the CPU image buffer (capacity in pixels).
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern int32_t sdl_texture_width;
extern int32_t sdl_texture_height;
extern uint32_t* sdl_pixel_buf;
extern size_t sdl_pixel_buf_capacity;

// The session's settings as start-up merged them and handed to the host frame, whose readers
// read them here: the renderer (0 software, 1 OpenGL; a mod's artwork or interpolation asks for
// OpenGL and sets it).
struct SessionSettings {
    int32_t renderer = 0;
};
extern SessionSettings g_session_settings;

// Which renderer context is live (the OpenGL renderer sets the first; Vulkan never starts), and
// whether OpenGL presents through the CPU image.
extern int32_t g_gl_active;
extern int32_t g_vk_active;
extern int32_t g_gl_fbo_present;

// Presentation geometry: output scale (supersampling factor), linear filtering, the logical
// width of the window (height 480 × scale) and the display aspect.
extern int32_t g_video_scale;
extern int32_t g_video_aa;
extern int32_t g_logical_w;
extern int32_t g_video_aspect_num;
extern int32_t g_video_aspect_den;
extern int32_t g_video_fmv_filter;
extern int32_t g_video_depth24_trailing_margin;

// Widescreen presentation switches pushed by start-up: the sprite anchor address and the HUD
// sprite squash that the projection refresh hands the engine, and the title's proportional HUD
// choice that each session starts from.
extern int32_t g_ws_anchor_addr;
extern int32_t g_ws_hud_sprt;
extern int32_t g_ws_auto_ui_proportional_cfg;
extern int32_t g_ws_adaptive_view;
extern int32_t g_ws_adaptive_max_num;
extern int32_t g_ws_adaptive_max_den;
extern int32_t g_ws_native_wide;
extern int32_t g_ws_engaged;
extern int32_t g_ws_projection_mode;

// Input is sampled a second time right after the pacing wait.
extern int32_t g_low_latency_input;

// Start-up's run values: the hidden window and the hidden OpenGL validation window, whether the
// session came from the lobby, main's arguments (for a relaunch), the game.toml in use (null for
// none), and the configured window width, fullscreen mode, field-of-view scale, 60 FPS smoothing,
// screen-colour model (0 raw, 1 crt, 2 composite, 3 trinitron) and SPU float shadow.
extern bool g_hidden_window;
extern SDL_Window* s_headless_gl_window;
extern int32_t g_netplay_from_lobby;
extern int g_main_argc;
extern char** g_main_argv;
extern const char* g_active_config_path;
extern int32_t g_video_win_w;
extern int32_t g_fullscreen;
extern double g_fov_scale;
extern int32_t g_smooth_60fps;
extern int32_t g_video_screen;
extern bool g_audio_spu_hq;
// The title's pad shortcuts from game.toml: select shortcuts on, and the direct shortcut's action
// (0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward toggle; -1 none) and button.
extern int32_t g_title_select_shortcuts;
extern int32_t g_title_direct_shortcut;
extern int32_t g_title_direct_button;
// Audio telemetry: closes of the audio device by the runtime shutdown.
extern uint64_t audio_host_closes;
