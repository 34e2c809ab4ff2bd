// Stand-in declarations of the OpenGL renderer's frame generation, wide display aspect, live
// internal scale and dynamic resolution until they land.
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

// ---- Live internal scale and dynamic resolution: the absent renderer cannot change its scale
// while running (0), its dynamic-resolution ceiling is 0 and it never steps. Tests hand in a fake
// renderer's answers through gl_stub_set_live (null restores the absent renderer's). ----
struct GlStubLive {
    int (*internal_scale_live_capable)();
    // The scale the renderer took, 0 when it did not.
    int (*set_internal_scale_live)(int scale);
    int (*dynamic_resolution_ceiling)();
    // 1 when the renderer stepped to the level.
    int (*step_internal_scale_now)(int level);
    // The current level and the allocated scale.
    void (*dynres_stats)(int* level, int* alloc_scale);
};
void gl_stub_set_live(const GlStubLive* live);
int gl_renderer_internal_scale_live_capable();
int gl_renderer_set_internal_scale_live(int scale);
int gl_renderer_dynamic_resolution_ceiling();
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(int* level, int* alloc_scale);
