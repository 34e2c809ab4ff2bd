// Stand-in declarations of the OpenGL renderer's presentation, render thread and display
// settings until they land.
#pragma once

#include <cstdint>

// The presents and the presentation settings are the renderer's own.
#include "gl/gl_renderer.h"

// ---- What the host frame asks of the OpenGL renderer: it never starts here (g_gl_active stays
// 0), so these are called only behind that flag and answer as an absent renderer would ----
int gl_renderer_render_thread_start(int frames);
int gl_renderer_render_thread_active();
void gl_renderer_render_thread_frame_boundary();
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
void gl_renderer_set_interpolation(int on, double host_hz, double present_fps, double guest_fps,
                                   int blend);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence();
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
