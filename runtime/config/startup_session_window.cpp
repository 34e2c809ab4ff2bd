// The session's window, audio stream and SDL presentation path, and the hidden OpenGL
// validation window.
#include "config/startup_config.h"
#include "config/startup_icon.h"
#include "config/startup_session.h"
#include "config/startup_sw_present.h"
#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host/host_input_map.h"
#include "host/host_menu_host.h"
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_players.h"
#include "host/host_session.h"
#include "host/host_video.h"
#include "host/host_window.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/gr_backend.h"
#include "psx/spu/sdl_audio.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kLogicalHeight = 480;
constexpr int kHiddenWindowWidth = 640;
constexpr int kHiddenWindowHeight = 480;

// The OpenGL context on the game window; false when it cannot start, and the session then draws
// and presents in software.
bool open_opengl_presentation() {
    // The swap interval goes to the renderer before its context exists, so the context starts with
    // the interval in effect.
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    // Nonzero means success here, unlike the zero-on-success convention of many C calls. The
    // overlay and dynamic resolution are set up after g_gl_active is on.
    if (gl_renderer_init_context(sdl_window) != 0) {
        g_gl_active = true;
        host_osd_install_gl_overlay();
        dynres_setup();
        return true;
    }
    // The failed start is shut down before the backend goes back to 0, so the session carries on
    // with the software rasteriser rather than ending.
    gl_renderer_shutdown();
    std::printf("fenwarp: OpenGL context unavailable; the window uses the software rasteriser\n");
    gr_set_backend(0);
    return false;
}

} // namespace

// Window, audio and the SDL presentation path; false after a failure line.
bool session_open_window(const StartupOptions& o, const StartupValues& v, const std::string& title,
                         int renderer, const char* argv0) {
    // Hints come before SDL_Init because SDL reads the joystick driver hints when the joystick
    // subsystem starts. The two rumble hints use override priority, so an environment variable
    // cannot replace them.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "1");
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "1");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    // Player slot 1 from the settings: device text, pad mode (a mod's override first) and the
    // configured dead zone, for the slot and as the global threshold.
    const int32_t deadzone = std::clamp(v.deadzone, 0, kAxisMax);
    // An override of -1 means that no mod asked for a pad mode, and the configured mode is used.
    const int32_t override_mode = g_mod_controller_mode_override[0];
    player_input_fill(g_players[0], v.controller, override_mode != -1 ? override_mode : v.pad_mode,
                      -1, deadzone);
    load_input_config(argv0);
    // Written again after load_input_config, so the clamped setting stands whatever that call
    // stored. A configured -5 becomes 0.
    g_players[0].dead_zone = deadzone;
    controller_deadzone = deadzone;
    push_controller_locks(v);
    g_local_digital_reader_enabled = 1;
    refresh_player_devices();
    sdl_audio_startup(false, v.audio_buffer_ms);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (renderer == 1 ? SDL_WINDOW_OPENGL : 0);
    // A hidden window also drops fullscreen, which would otherwise still be requested in
    // g_fullscreen.
    if (o.hidden_window) {
        flags |= SDL_WINDOW_HIDDEN;
        g_fullscreen = 0;
    }
    // The height goes in as 0 and is filled in from the width and the aspect ratio.
    int width = g_video_win_w, height = 0;
    clamp_window_aspect(&width, &height, g_video_aspect_num, g_video_aspect_den);
    sdl_window = SDL_CreateWindow(title.c_str(), width, height, flags);
    if (sdl_window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    psx_apply_window_icon(sdl_window, argv0);
    refresh_host_display_cadence(1, 1);
    // With another renderer the context is not tried at all. After a failed try the same window is
    // kept and goes on to the software path below.
    const bool opengl = renderer == 1 && open_opengl_presentation();
    psx_video_current(&g_video_boot);
    recomp_overlay_setup(argv0, title.c_str());
    // The OpenGL path presents through its own context, so no SDL renderer or staging texture is
    // made for it.
    if (opengl) return true;
    // Multiplying before dividing keeps the integer ratio: 4:3 gives 4 * 480 / 3 = 640 and 16:9
    // gives 853, while 4 / 3 first would give 1.
    return open_software_presentation(sdl_window,
                                      g_video_aspect_num * kLogicalHeight / g_video_aspect_den);
}

// The hidden OpenGL validation run needs a context, which this build cannot make.
bool session_open_hidden_gl() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "fenwarp: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return false;
    }
    s_headless_gl_window =
        SDL_CreateWindow("fenwarp hidden OpenGL validation", kHiddenWindowWidth,
                         kHiddenWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (s_headless_gl_window == nullptr) {
        std::fprintf(stderr, "fenwarp: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    // On success the window stays open in s_headless_gl_window, since the context needs it for the
    // whole run.
    if (gl_renderer_init_context(s_headless_gl_window) != 0) {
        g_gl_active = true;
        std::printf("fenwarp: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                    "controllers=0)\n");
        return true;
    }
    // No software fallback, as a validation run that drew in software would not test OpenGL.
    // Teardown goes renderer, window, then SDL, and the pointer is cleared so that nothing uses
    // the destroyed window.
    std::fprintf(stderr, "fenwarp: hidden OpenGL validation unavailable; refusing fallback\n");
    gl_renderer_shutdown();
    SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
    SDL_Quit();
    return false;
}
