// The session's window, audio stream and SDL presentation path, and the hidden OpenGL
// validation window.
#include "config/config_ir_presets.h"
#include "gl/gl_renderer.h"
#include "gl/gl_window.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host/host_input_map.h"
#include "host/host_latency.h"
#include "host/host_look.h"
#include "host/host_mod_present.h"
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_players.h"
#include "host/host_present.h"
#include "host/host_resolution.h"
#include "host/host_window.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "host_base/host_volume.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/gr_backend.h"
#include "psx/spu/sdl_audio.h"
#include "startup/startup_config.h"
#include "startup/startup_icon.h"
#include "startup/startup_paths.h"
#include "startup/startup_session.h"
#include "startup/startup_sw_present.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLogicalHeight = 480;
constexpr int kHiddenWindowWidth = 640;
constexpr int kHiddenWindowHeight = 480;
constexpr int kCodeDisplay = -1;
constexpr int kCodeAutomatic = -2;
constexpr int kOpenGlScaleCap = 32;
constexpr double kMilli = 1000.0;
constexpr double kNtscFieldRate = 59.94;

// A resolution that depends on the display (match the display, or supersampling that switches off
// on tall displays) is measured again on the game window's own display.
void rescale_for_window() {
    const HostResolution& h = g_host_resolution;
    const int code = effective_resolution_code();
    if (code == 0 || !h.scale_applies) return;
    if (code != kCodeDisplay && code != kCodeAutomatic && h.supersample_disable_at_lines <= 0)
        return;
    const int display_h = match_display_px_h(g_host_session.sdl_window);
    const int supersample = display_supersample(g_host_session.sdl_window);
    const int factor = psx_host_enh_render_scale(
        code, h.reference_lines, display_h, kOpenGlScaleCap, supersample, h.match_display_max_lines,
        h.title_scale, h.mod_supersample ? 1 : 0);
    gr_set_scale(factor);
    const char* label = psx_ir_label_for(code);
    std::printf("fenwarp: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                label != nullptr ? label : "custom", display_h, factor, supersample / kMilli);
}

// The configured post effects are in place before the first frame; later changes come through
// the live look.
void set_post_effects() {
    gl_renderer_set_post_aa(static_cast<unsigned>(g_host_look.aa_mode));
    gl_renderer_set_bloom(g_host_look.bloom);
    gl_renderer_set_post_shader(g_host_look.post_shader.c_str());
}

// The factor a started context chose; a match (or a dual raster) keeps the one it set up.
void read_back_scale(bool pinned) {
    if (pinned) return;
    g_host_session.video_scale = std::max(1, gr_scale());
    g_host_resolution.scale = g_host_session.video_scale;
}

// The OpenGL context on the game window; false when it cannot start, and the session then draws
// and presents in software. `pinned`: netplay or a dual raster holds the output scale.
bool open_opengl_presentation(bool netplay, bool pinned) {
    rescale_for_window();
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    // Before the context exists, so that its start prepares the steps at the scale it takes.
    if (g_host_resolution.scale_applies)
        gl_renderer_set_dynamic_resolution(dynres_wanted() ? 1 : 0);
    set_post_effects();
    if (gl_renderer_init_context(g_host_session.sdl_window) != 0) {
        g_host_session.gl_active = true;
        read_back_scale(pinned);
        host_osd_install_gl_overlay();
        host_present_install_gl_hooks();
        dynres_setup();
        const double guest_fps = g_host_cadence.frame_period_ms > 0
                                     ? kMilli / g_host_cadence.frame_period_ms
                                     : kNtscFieldRate;
        gl_renderer_set_interpolation(g_host_cadence.frame_interpolation,
                                      g_host_cadence.host_refresh_hz,
                                      g_host_cadence.frame_interpolation_fps, guest_fps,
                                      g_host_cadence.frame_interpolation_blend);
        gl_renderer_set_interpolation_source(g_host_mod_present_choice.frame_interpolation_source);
        latency_ring_set_backend("opengl");
        latency_ring_set_present_mode(present_effective_swap_interval());
        log_present_cadence();
        return true;
    }
    gl_renderer_shutdown();
    std::printf("fenwarp: OpenGL context unavailable; the window uses the software rasteriser\n");
    // The software rasteriser owns VRAM and its pictures go through the CPU present.
    gr_set_backend(0);
    gl_renderer_set_cpu_auth_dual(0);
    g_host_session.gl_fbo_present = 1;
    if (netplay) {
        gr_set_scale(1);
        g_host_session.video_scale = 1;
        g_host_resolution.scale = 1;
    }
    read_back_scale(pinned);
    return false;
}

// The bezel artwork a mod chose, found from the program's folder and drawn around the picture; a
// file that cannot be read or decoded, or a renderer that cannot take it, leaves none.
void load_bezel(const char* argv0) {
    const std::string& chosen = host_mod_load_requests().bezel_path;
    if (chosen.empty()) return;
    const std::string path = anchor_on_exe_dir(argv0, chosen).string();
    int width = 0, height = 0;
    const std::vector<uint8_t> pixels = load_rgba_image(path, width, height);
    if (!pixels.empty() && gl_renderer_set_bezel(pixels.data(), width, height) != 0)
        std::printf("fenwarp: bezel artwork %dx%d from %s\n", width, height, path.c_str());
    else
        std::printf("fenwarp: bezel artwork not loaded: %s\n", path.c_str());
}

} // namespace

// Window, audio and the SDL presentation path; false after a failure line.
bool session_open_window(const StartupOptions& o, const StartupValues& v, const std::string& title,
                         int renderer, int requested_scale, const char* argv0) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, v.antialiasing ? "1" : "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // Player 1's own dead zone, else the configured one, for the slot and as the global
    // threshold.
    load_input_config(argv0);
    const int32_t own = g_players[0].dead_zone;
    const int32_t deadzone = std::min(own >= 0                  ? own
                                      : v.session.deadzone >= 0 ? v.session.deadzone
                                                                : kDefaultDeadzone,
                                      kAxisMax);
    g_players[0].dead_zone = deadzone;
    controller_deadzone = deadzone;
    std::printf("fenwarp: volume %d%%, stick deadzone %d\n", host_volume_get(),
                static_cast<int>(deadzone));
    push_controller_locks(v);
    g_local_digital_reader_enabled = 1;
    refresh_player_devices();
    sdl_audio_startup(false, v.audio_buffer_ms);
    if (renderer == 1) configure_core_gl_context_attributes();
    Uint32 flags = SDL_WINDOW_RESIZABLE | (renderer == 1 ? SDL_WINDOW_OPENGL : 0);
    // A picture drawn at 2x or more, or matched to the display, wants the display's own pixels.
    const HostResolution& h = g_host_resolution;
    g_host_video.video_hidpi_window =
        renderer == 1 && h.scale_applies &&
        (requested_scale >= 2 || effective_resolution_code() == kCodeDisplay);
    if (g_host_video.video_hidpi_window) flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (o.hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        g_host_session.fullscreen = 0;
    }
    int width = g_host_session.video_win_w, height = 0;
    clamp_window_aspect(&width, &height, g_host_session.video_aspect_num,
                        g_host_session.video_aspect_den);
    g_host_session.sdl_window = SDL_CreateWindow(title.c_str(), width, height, flags);
    if (g_host_session.sdl_window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    psx_apply_window_icon(g_host_session.sdl_window, argv0);
    if (psx_window_fullscreen_set(g_host_session.sdl_window, &s_window_fullscreen,
                                  g_host_session.fullscreen) != 0)
        std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
    refresh_host_display_cadence(1, 1);
    const bool netplay = o.netplay.enabled != 0;
    const bool opengl =
        renderer == 1 && open_opengl_presentation(netplay, netplay || gl_renderer_cpu_auth_dual());
    psx_video_current(&g_host_video.video_boot);
    recomp_overlay_setup(argv0, title.c_str());
    if (renderer == 1) load_bezel(argv0);
    if (opengl) return true;
    return open_software_presentation(g_host_session.sdl_window,
                                      g_host_session.video_aspect_num * kLogicalHeight /
                                          g_host_session.video_aspect_den);
}

// The hidden OpenGL validation run: a hidden window whose context must start.
bool session_open_hidden_gl(bool pinned) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "fenwarp: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return false;
    }
    configure_core_gl_context_attributes();
    g_host_session.headless_gl_window =
        SDL_CreateWindow("fenwarp hidden OpenGL validation", kHiddenWindowWidth,
                         kHiddenWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (g_host_session.headless_gl_window == nullptr) {
        std::fprintf(stderr, "fenwarp: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    gl_renderer_set_swap_interval(0);
    set_post_effects();
    if (gl_renderer_init_context(g_host_session.headless_gl_window) != 0) {
        g_host_session.gl_active = true;
        read_back_scale(pinned);
        gl_renderer_set_interpolation(0, 0, 0, kNtscFieldRate, 0);
        latency_ring_set_backend("opengl");
        latency_ring_set_present_mode(0);
        std::printf("fenwarp: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                    "controllers=0)\n");
        return true;
    }
    std::fprintf(stderr, "fenwarp: hidden OpenGL validation unavailable; refusing fallback\n");
    gl_renderer_shutdown();
    SDL_DestroyWindow(g_host_session.headless_gl_window);
    g_host_session.headless_gl_window = nullptr;
    SDL_Quit();
    return false;
}
