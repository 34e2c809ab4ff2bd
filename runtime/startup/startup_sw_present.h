// The SDL 2D presentation path of a game window: what start-up and the psxcore driver both set up
// before the host frame presents in software.
#pragma once

#include "platform/platform_sdl3.h"

// The renderer (vsync as the present cadence decides; SDL's OpenGL driver, or its software
// renderer in the window's own framebuffer when that OpenGL rasterises on the CPU), a letterboxed
// logical size of `logical_width` x 480, both times the output scale g_host_session.video_scale (at
// most 4), the CPU image buffer and the streaming texture of the largest display (640 x 576) at
// that scale; then the cadence line and the latency ring's back end. False after
// "SDL_CreateRenderer failed", "failed to allocate Nx staging buffer" or "SDL_CreateTexture failed"
// on standard error.
bool open_software_presentation(SDL_Window* window, int logical_width);
