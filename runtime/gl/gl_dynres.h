// The OpenGL renderer's dynamic resolution and live internal scale: switching it on, stepping the
// internal scale while the game runs, and the statistics of the steps.
#pragma once

#include <cstdint>

// The statistics of the steps: the live scale, the ceiling and the pending step first (filled at
// the read), then what the steps did; the phase times of the last step are in milliseconds.
struct GlDynresStats {
    int32_t level;
    int32_t alloc_scale;
    int32_t pending;
    uint64_t steps;
    uint64_t deferred;
    uint64_t refused;
    int32_t prev_scale;
    int32_t new_scale;
    double last_interval_ms;
    double last_drain_ms;
    double last_prep_ms;
    double last_seed_ms;
    double last_rects_ms;
    double last_wide_ms;
    int32_t rects;
    uint64_t hr_reallocs;
    uint64_t wide_reallocs;
};

// Switches dynamic resolution on or off; the ceiling it fixed (0 when it cannot run), or
// (on != 0) before the context exists.
int gl_renderer_set_dynamic_resolution(int on);
// The highest scale a step may take while dynamic resolution is on, else 0.
int gl_renderer_dynamic_resolution_ceiling();
// 1 when the internal scale can change without a restart.
int gl_renderer_internal_scale_live_capable();
// Moves to `scale` (clamped and fitted to the limits) at once; the new scale, 0 when unchanged.
int gl_renderer_set_internal_scale_live(int scale);
// Asks for a step to `scale` at the next opportunity; 0 without a ceiling.
int gl_renderer_request_internal_scale(int scale);
// Steps to `level` (clamped to 1 .. ceiling) now or hands it to the render thread; 1 when done.
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(GlDynresStats* out);
