// Presentation: which path a presented frame takes (OpenGL straight from its VRAM image, a CPU
// image through OpenGL or Vulkan, or the SDL 2D renderer with a streaming texture), how the CPU
// image is built, the 24-bit display cut-over and the software path's objects. Main thread.
#pragma once

#include "platform/platform_sdl3.h"
#include "psx/gpu/gpu.h"

#include <cstdint>

// What a present leaves for the next: the forced present after a load, the slow-present count,
// the FMV timeline epoch and the last software present.
struct HostPresent {
    uint8_t force_present_after_load = 0;
    uint8_t disabled_frame_presented = 0;
    int32_t present_slow_count = 0;
    uint64_t fmv_timeline_epoch = 0;
    // The last software present (source and destination), for the pause presenter.
    SDL_Rect sw_hold_src{};
    SDL_Rect sw_hold_dst{};
    uint8_t sw_hold_valid = 0;
};
extern HostPresent g_host_present;

// Grows the CPU image buffer to at least `pixels`; false (old buffer kept) on failure.
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels);
// Keeps or grows the streaming texture; 0, or -1 (old texture kept) on failure.
int ensure_sdl_present_texture(int width, int height);
// True when an OpenGL renderer string names a rasteriser that runs on the CPU; such an OpenGL
// only adds a textured draw of the whole window to every software present.
bool present_gl_rasterises_on_cpu(const char* gl_renderer);
// The SDL renderer of the software path; a vsync mode of 2 or more turns vsync on.
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int vsync_mode);
void psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                         const SDL_Rect* dst);
// Creates the SDL renderer and present texture when missing; 0 when both exist.
int ensure_sw_sdl_present();
// Takes a pending screenshot, reports the output size, presents and reports the result.
void software_present_with_telemetry(SDL_Renderer* renderer);

void depth24_cutover_tick(int is24);
// After a restored state: the next frame presents even with the display disabled, and the 24-bit
// cut-over starts over (no blank frames, no gap seen, `prev_decode` as the previous decode flag).
void present_force_after_load(uint32_t prev_decode);
// Drops the 24-bit cut-over's pending blank frames.
void depth24_cutover_clear_blank();
int depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, unsigned width);

// Presents this frame (the host frame's presentation step).
void host_present_frame();
// Clears the presentation state of the host frame for a new session.
void present_session_reset();
// Gives the OpenGL renderer the host's latency stamps, video telemetry and vsync cadence
// question for its presents.
void host_present_install_gl_hooks();
