// Internal resolution and supersampling: the player and mods choose a code (a multiple, a line
// count, match the display, automatic) and a supersampling factor; the host turns them into the
// OpenGL renderer's integer internal scale, at session start and while the game runs. Main thread.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

inline constexpr int kSupersampleOff = 1000;
inline constexpr int kSupersampleMax = 4000;

struct HostResolution {
    // The title's values (game.toml), restored when a mod's request asks for the default.
    int32_t title_code = 1;
    bool title_automatic = false;
    int32_t title_floor = 0;
    int32_t title_supersample = kSupersampleOff;
    int32_t title_scale = 1;
    // The effective choice.
    int32_t code = 1;
    bool automatic = false;
    int32_t floor = 0;
    int32_t supersample = kSupersampleOff;
    int32_t scale = 1;
    int32_t reference_lines = 240;       // 0 or less counts as 240
    int32_t match_display_max_lines = 0; // 0: no cap
    int32_t supersample_disable_at_lines = 0;
    // PSX_INTERNAL_RESOLUTION and PSX_DYNRES_MIN (0 when unset); PSX_DYNRES (-1 when unset).
    int32_t env_code = 0;
    int32_t env_floor = 0;
    int32_t env_dynres = -1;
    // A mod's resolution request carried its own supersampling factor.
    bool mod_supersample = false;
    // False while netplay holds the software authority at 1x: nothing may change the scale.
    bool scale_applies = true;
};
// Start-up fills it from game.toml and the environment before the first frame.
extern HostResolution g_host_resolution;

// The reference line count (240 when not positive).
int resolution_reference_lines();
// The pixel height of the window's display (the primary one without a window), capped by the
// match-display cap; 0 when no display mode is known.
int match_display_px_h(SDL_Window* window);
// The supersampling factor, or 1000 on a display at least `supersample_disable_at_lines` tall.
int display_supersample(SDL_Window* window);
// The code in force: the environment's, else a mod's request, else the setting.
int effective_resolution_code();
void apply_internal_resolution(int display_px_h);
// The mods' resolution request at session start (after the plugins activated).
void session_internal_resolution();
// 1 when the renderer took the new scale, else 0 (a relaunch is needed).
int video_resolution_apply_live(int code, int automatic, int supersample);
// The mods' live re-apply (registered with the mod runtime); 0 under netplay or when impossible.
int host_resolution_apply_live();
// Whether the renderer can change its scale while the game runs (refreshes the flag).
bool resolution_live_possible();
