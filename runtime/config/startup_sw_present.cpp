/*
 * Builds the software presentation path on an existing window: an SDL renderer, a letterboxed
 * logical size, a staging buffer and a streaming texture. One clamped scale sizes them all, so
 * they agree with each other. Each step needs the one before it, and the first failure prints a
 * line and returns false. The latency ring is told the backend and present mode once everything is
 * in place.
 */
#include "config/startup_sw_present.h"

#include "host/host_cadence.h"
#include "host/host_latency.h"
#include "host/host_present.h"
#include "host/host_session.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kLogicalHeight = 480;
constexpr int kStagingWidth = 640;
constexpr int kStagingHeight = 576;
constexpr int kVsyncOnMode = 3;
constexpr int kVsyncOffMode = 1;
constexpr int kMaxStagingScale = 4;

} // namespace

bool open_software_presentation(SDL_Window* window, int logical_width) {
    const int scale = std::clamp(g_video_scale, 1, kMaxStagingScale);
    // A 640-wide picture at scale 2 gives a logical size of 1280x960.
    g_logical_w = logical_width * scale;
    // SDL's OpenGL driver first; a system without it takes whichever driver SDL finds.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    sdl_renderer = psx_sdl_create_renderer(
        window, present_effective_swap_interval() ? kVsyncOnMode : kVsyncOffMode);
    if (sdl_renderer == nullptr) {
        // Clearing the hint lifts the OpenGL preference, otherwise the second try would ask for
        // the same driver.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, nullptr);
        sdl_renderer = SDL_CreateRenderer(window, nullptr);
    }
    if (sdl_renderer == nullptr) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, kLogicalHeight * scale,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // At scale 4 this is 640 * 576 * 16 = 5,898,240 pixels.
    const uint64_t pixels = static_cast<uint64_t>(kStagingWidth) * kStagingHeight * scale * scale;
    if (!ensure_sdl_pixel_buf_capacity(pixels)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", scale);
        return false;
    }
    if (ensure_sdl_present_texture(kStagingWidth * scale, kStagingHeight * scale) != 0) {
        std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
        return false;
    }
    log_present_cadence();
    latency_ring_set_backend("software");
    latency_ring_set_present_mode(present_effective_swap_interval());
    return true;
}
