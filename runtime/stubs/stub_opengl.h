// Stand-in declarations of the OpenGL renderer's presentation, render thread and display
// settings until they land.
#pragma once

#include <cstdint>

// The presents and the presentation settings are the renderer's own.
#include "gl/gl_renderer.h"

// ---- What the host frame asks of the OpenGL renderer: it never starts here (g_gl_active stays
// 0), so these are called only behind that flag and answer as an absent renderer would ----
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
