// Stand-in declarations of the OpenGL renderer's frame generation and wide display aspect until
// they land.
#pragma once

#include <cstdint>

// The presents, the render thread and the presentation settings are the renderer's own.
#include "gl/gl_renderer.h"

// ---- What the host frame asks of the OpenGL renderer beyond what it has: frame generation
// stays off and no wide aspect is offered ----
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
