// Stand-in declarations of the OpenGL renderer's live internal scale and dynamic resolution until
// they land.
#pragma once

#include <cstdint>

// The presents, the render thread, frame generation and the presentation settings are the
// renderer's own.
#include "gl/gl_renderer.h"

// Whether the presenter holds the display rectangle marked dirty: never without a renderer.
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);

// The renderer's dynamic-resolution statistics: current level and allocated scale first, then the
// steps it took or deferred, the last step's timings in ms and the target reallocations.
struct GlDynresStats {
    int32_t level;
    int32_t alloc_scale;
    uint64_t steps;
    uint64_t deferred;
    double last_interval_ms;
    double last_prep_ms;
    double last_seed_ms;
    double last_rects_ms;
    double last_wide_ms;
    uint64_t hr_reallocs;
    uint64_t wide_reallocs;
};
// The renderer's host ledger: running performance-counter tick totals of the interpolation
// source intervals, the render passes, the interpolated present pairs and the swaps, with the
// counts of pairs and swaps.
struct GlHostLedger {
    uint64_t interp_source_ticks;
    uint64_t render_pass_ticks;
    uint64_t pair_ticks;
    uint64_t swap_ticks;
    uint64_t pairs;
    uint64_t swaps;
};

// ---- Live internal scale and dynamic resolution: the absent renderer cannot change its scale
// while running (0), its dynamic-resolution ceiling is 0, it never steps and its ledger stays 0.
// Tests hand in a fake renderer's answers through gl_stub_set_live (null restores the absent
// renderer's). ----
struct GlStubLive {
    int (*internal_scale_live_capable)();
    // The scale the renderer took, 0 when it did not.
    int (*set_internal_scale_live)(int scale);
    int (*dynamic_resolution_ceiling)();
    // 1 when the renderer stepped to the level.
    int (*step_internal_scale_now)(int level);
    void (*dynres_stats)(GlDynresStats* out);
    void (*host_ledger)(GlHostLedger* out);
};
void gl_stub_set_live(const GlStubLive* live);
int gl_renderer_internal_scale_live_capable();
int gl_renderer_set_internal_scale_live(int scale);
int gl_renderer_dynamic_resolution_ceiling();
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(GlDynresStats* out);
void gl_renderer_host_ledger(GlHostLedger* out);
