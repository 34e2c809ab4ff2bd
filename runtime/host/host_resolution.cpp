/*
 * Works out the internal render scale and changes it while the game runs. Requests from mods are
 * merged with the title's values into a ResolutionChoice, whose parts are stored in
 * g_host_resolution, and apply_internal_resolution turns the effective code into a scale from
 * there. session_internal_resolution stores the choice and starts from the title's scale, while
 * host_resolution_apply_live also asks the OpenGL renderer to switch at once. The choice must be
 * stored before the scale is computed, because the calculation reads the shared state.
 */
#include "host/host_resolution.h"

#include "config/config_ir_presets.h"
#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "mods/api/mod_host_enh.h"
#include "psx/ports/psx_netplay.h"

#include <cmath>
#include <cstdio>

HostResolution g_host_resolution;

namespace {

constexpr int kDefaultReferenceLines = 240;
constexpr int kCodeAutomatic = -2;
constexpr int kOpenGlScaleCap = 32;
constexpr int kSoftwareScaleCap = 4;
constexpr int kRendererOpenGl = 1;

int scale_cap() {
    return g_session_settings.renderer == kRendererOpenGl ? kOpenGlScaleCap : kSoftwareScaleCap;
}

// Falls back to the primary display when there is no window or its display is unknown. A result of
// 0 means the height could not be read.
int display_height(SDL_Window* window) {
    SDL_DisplayID display = window != nullptr ? SDL_GetDisplayForWindow(window) : 0;
    if (display == 0) display = SDL_GetPrimaryDisplay();
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(display);
    // SDL2 has no pixel density: a mode's height is its pixel height.
    return mode != nullptr ? mode->h : 0;
}

struct ResolutionChoice {
    int code;
    bool automatic;
    int floor;
    int supersample;
    // True only when a mod gave its own supersample value; it lets apply_internal_resolution
    // compute a scale even with code 0.
    bool mod_supersample;
};

// What the mods' request block asks for, the title's values filling what it leaves at 0.
ResolutionChoice choice_from_requests() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    const HostResolution& h = g_host_resolution;
    // Without a resolution request the result is code 1 with supersampling off; of the title's
    // values only the floor is used.
    ResolutionChoice c{1, false, h.title_floor, kSupersampleOff, false};
    if (!r.resolution_requested) return c;
    if (r.resolution == 0) {
        c.code = h.title_code;
        c.automatic = h.title_automatic;
    } else {
        c.code = r.resolution;
        c.automatic = r.resolution == kCodeAutomatic;
    }
    if (r.resolution_minimum != 0) c.floor = r.resolution_minimum;
    c.supersample = r.supersample_milli > 0 ? r.supersample_milli : h.title_supersample;
    // An explicit setting overrides what the code implied: 2 turns automatic on and any other
    // nonzero value turns it off, so code -2 with a setting of 1 is not automatic.
    if (r.dynamic_resolution != 0) c.automatic = r.dynamic_resolution == 2;
    c.mod_supersample = r.supersample_milli > 0;
    return c;
}

void take_choice(const ResolutionChoice& c) {
    HostResolution& h = g_host_resolution;
    h.code = c.code;
    h.automatic = c.automatic;
    h.floor = c.floor;
    h.supersample = c.supersample;
    h.mod_supersample = c.mod_supersample;
}

} // namespace

int resolution_reference_lines() {
    const int r = g_host_resolution.reference_lines;
    return r > 0 ? r : kDefaultReferenceLines;
}

int match_display_px_h(SDL_Window* window) {
    int h = display_height(window);
    const int cap = g_host_resolution.match_display_max_lines;
    // With a limit of 1440 a 2160-line display counts as 1440; an unknown height stays 0.
    if (h > 0 && cap > 0 && h > cap) h = cap;
    return h;
}

int display_supersample(SDL_Window* window) {
    const int at = g_host_resolution.supersample_disable_at_lines;
    // Compares the real display height, not the capped one: with a threshold of 2160, a 2160-line
    // display turns supersampling off and a 1440-line one keeps it.
    if (at > 0 && display_height(window) >= at) return kSupersampleOff;
    return g_host_resolution.supersample;
}

int effective_resolution_code() {
    // The environment wins over a mod's request, which wins over the stored code; 0 means no
    // override.
    if (g_host_resolution.env_code != 0) return g_host_resolution.env_code;
    const int mod = static_cast<int>(psx_mod_internal_resolution_request());
    return mod != 0 ? mod : g_host_resolution.code;
}

void apply_internal_resolution(int display_px_h) {
    HostResolution& h = g_host_resolution;
    const int code = effective_resolution_code();
    // Leaves the scale as it was, so a caller that wants the title's scale must set it first.
    if (code == 0 && !h.mod_supersample) return;
    const int ss = display_supersample(nullptr);
    h.scale = psx_host_enh_render_scale(code, h.reference_lines, display_px_h, scale_cap(), ss,
                                        h.match_display_max_lines, h.title_scale,
                                        h.mod_supersample ? 1 : 0);
}

void session_internal_resolution() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    take_choice(choice_from_requests());
    g_host_resolution.scale = g_host_resolution.title_scale;
    if (r.resolution_requested && r.resolution != 0) {
        const char* label = psx_ir_label_for(r.resolution);
        std::printf("fenwarp: host enhancements: Internal Resolution %s\n", label ? label : "?");
    }
}

bool resolution_live_possible() {
    const bool possible = g_host_session.gl_active && g_host_resolution.scale_applies &&
                          gl_renderer_internal_scale_live_capable() != 0;
    int failed = 0;
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &failed);
    // Besides answering, this publishes the flags, carrying over the earlier failure flag.
    video_resolution_set_live_flags(possible, failed != 0);
    return possible;
}

int video_resolution_apply_live(int code, int automatic, int supersample) {
    HostResolution& h = g_host_resolution;
    const bool was_automatic = h.automatic;
    h.code = code;
    h.automatic = automatic != 0;
    if (supersample >= kSupersampleOff && supersample <= kSupersampleMax)
        h.supersample = supersample;
    const int reported = h.automatic ? kCodeAutomatic : code;
    const int kept_scale = h.scale;
    int result = 0;
    const bool possible = resolution_live_possible();
    if (possible) {
        // With code 0 the next call may return early, so the title's scale is put in place
        // beforehand.
        if (h.env_code == 0 && psx_mod_internal_resolution_request() == 0 && h.code == 0)
            h.scale = h.title_scale;
        apply_internal_resolution(match_display_px_h(g_host_session.sdl_window));
        const int took = gl_renderer_set_internal_scale_live(h.scale);
        if (took != 0) {
            std::printf("fenwarp: internal scale %dx (live)\n", took);
            // The renderer's answer is kept, as it may differ from the scale asked for.
            h.scale = took;
            video_resolution_set_applied(reported, h.supersample);
            video_resolution_set_live_flags(true, false);
            dynres_setup();
            result = 1;
        }
    }
    if (result == 0) {
        // Only the scale is restored; the new code, automatic flag and supersample stay stored.
        h.scale = kept_scale;
        video_resolution_set_live_flags(possible, true);
        std::printf("fenwarp: internal resolution change needs a relaunch (live change "
                    "unavailable)\n");
    }
    const bool wanted = h.env_dynres >= 0 ? h.env_dynres != 0 : h.automatic;
    if (!wanted) {
        g_dynres.active = false;
    } else if (!(was_automatic && g_dynres.active)) {
        // Set up afresh unless it was already running in automatic mode. A ceiling of 1 leaves no
        // range to move in, so it stays inactive.
        dynres_setup();
        g_dynres.active = gl_renderer_dynamic_resolution_ceiling() >= 2;
    }
    return result;
}

int host_resolution_apply_live() {
    if (psx_netplay_active() || !resolution_live_possible()) return 0;
    const ResolutionChoice c = choice_from_requests();
    g_host_resolution.floor = c.floor;
    // Stored first because the scale calculation reads it and the call below does not take it as
    // an argument.
    g_host_resolution.mod_supersample = c.mod_supersample;
    return video_resolution_apply_live(c.code, c.automatic ? 1 : 0, c.supersample);
}
