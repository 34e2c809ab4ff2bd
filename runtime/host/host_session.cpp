#include "host/host_session.h"

#include "host/host_player.h"

namespace {
constexpr int32_t kAspect43Num = 4;
constexpr int32_t kAspect43Den = 3;
constexpr int32_t kNativeLogicalWidth = 640;
constexpr int32_t kDepth24TrailingMargin = 8;
constexpr int32_t kDefaultWindowWidth = 1280;
} // namespace

uint64_t s_frame_count = 0;

bool g_headless = false;
SDL_Window* sdl_window = nullptr;
SDL_Renderer* sdl_renderer = nullptr;
SDL_Texture* sdl_texture = nullptr;
int32_t sdl_texture_width = 0;
int32_t sdl_texture_height = 0;
uint32_t* sdl_pixel_buf = nullptr;
size_t sdl_pixel_buf_capacity = 0;

SessionSettings g_session_settings{};

int32_t g_gl_active = 0;
int32_t g_vk_active = 0;
int32_t g_gl_fbo_present = 0;

int32_t g_video_scale = 1;
int32_t g_video_aa = 0;
int32_t g_logical_w = kNativeLogicalWidth;
int32_t g_video_aspect_num = kAspect43Num;
int32_t g_video_aspect_den = kAspect43Den;
int32_t g_video_fmv_filter = 0;
int32_t g_video_depth24_trailing_margin = kDepth24TrailingMargin;

int32_t g_ws_anchor_addr = 0;
int32_t g_ws_hud_sprt = 0;
int32_t g_ws_auto_ui_proportional_cfg = 0;
int32_t g_ws_adaptive_view = 0;
int32_t g_ws_adaptive_max_num = 0;
int32_t g_ws_adaptive_max_den = 0;
int32_t g_ws_native_wide = 0;
int32_t g_ws_engaged = 0;
int32_t g_ws_projection_mode = 0;

int32_t g_low_latency_input = 0;

bool g_hidden_window = false;
SDL_Window* s_headless_gl_window = nullptr;
int32_t g_netplay_from_lobby = 0;
int g_main_argc = 0;
char** g_main_argv = nullptr;
const char* g_active_config_path = nullptr;
int32_t g_video_win_w = kDefaultWindowWidth;
int32_t g_fullscreen = 0;
double g_fov_scale = 1.0;
int32_t g_smooth_60fps = 0;
int32_t g_video_screen = 0;
bool g_audio_spu_hq = false;
int32_t g_title_select_shortcuts = 1;
int32_t g_title_direct_shortcut = -1;
int32_t g_title_direct_button = -1;
uint64_t audio_host_closes = 0;
PlayerInput g_players[kPlayerCount];
