#include "startup/startup_sw_present.h"

#include "host/host_cadence.h"
#include "host/host_latency.h"
#include "host/host_present.h"
#include "host_base/host_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLogicalHeight = 480;
constexpr int kStagingWidth = 640;
constexpr int kStagingHeight = 576;
constexpr int kVsyncOnMode = 3;
constexpr int kVsyncOffMode = 1;
constexpr int kMaxStagingScale = 4;
constexpr unsigned kGlRendererString = 0x1F01; // GL_RENDERER

SDL_Renderer* create_renderer(SDL_Window* window) {
    return psx_sdl_create_renderer(window, present_effective_swap_interval() ? kVsyncOnMode
                                                                             : kVsyncOffMode);
}

// The OpenGL renderer string behind SDL's OpenGL driver, whose context is current right after
// its creation; null for another driver.
const char* opengl_renderer_string(SDL_Renderer* renderer) {
    const char* driver = SDL_GetRendererName(renderer);
    if (driver == nullptr || std::strcmp(driver, "opengl") != 0) return nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    return get != nullptr ? reinterpret_cast<const char*>(get(kGlRendererString)) : nullptr;
}

// SDL's OpenGL driver pays off when a GPU scales the picture. Over a rasteriser that runs on the
// CPU (a machine without a GPU) every present becomes a textured draw of the whole window on the
// rasteriser's threads, several times what SDL's own software renderer spends drawing straight
// into the window's framebuffer. Both take the texture with the same scale mode, so a picture
// scaled by whole pixels comes out the same; SDL's blitter rounds translucent overlays to within
// two steps of OpenGL's blend. Keeps the OpenGL driver when the software renderer cannot start.
void leave_cpu_opengl(SDL_Window* window) {
    const char* gl = opengl_renderer_string(g_host_session.sdl_renderer);
    if (!present_gl_rasterises_on_cpu(gl)) return;
    const std::string name = gl;
    SDL_DestroyRenderer(g_host_session.sdl_renderer);
    // The window's own framebuffer, not one more texture drawn through OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    g_host_session.sdl_renderer = create_renderer(window);
    // SDL_RENDER_DRIVER in the environment outranks the hint: the player's choice stands.
    const char* taken = SDL_GetRendererName(g_host_session.sdl_renderer);
    if (taken != nullptr && std::strcmp(taken, "software") == 0) {
        std::printf("fenwarp: OpenGL here rasterises on the CPU (%s); the window presents through "
                    "SDL's software renderer\n",
                    name.c_str());
        return;
    }
    if (g_host_session.sdl_renderer != nullptr) return;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    g_host_session.sdl_renderer = create_renderer(window);
}

} // namespace

bool open_software_presentation(SDL_Window* window, int logical_width) {
    const int scale = std::clamp(g_host_session.video_scale, 1, kMaxStagingScale);
    g_host_session.logical_w = logical_width * scale;
    // SDL's OpenGL driver first; a system without it takes whichever driver SDL finds.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    g_host_session.sdl_renderer = create_renderer(window);
    if (g_host_session.sdl_renderer != nullptr) leave_cpu_opengl(window);
    if (g_host_session.sdl_renderer == nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, nullptr);
        g_host_session.sdl_renderer = SDL_CreateRenderer(window, nullptr);
    }
    if (g_host_session.sdl_renderer == nullptr) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetRenderLogicalPresentation(g_host_session.sdl_renderer, g_host_session.logical_w,
                                     kLogicalHeight * scale, SDL_LOGICAL_PRESENTATION_LETTERBOX);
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
