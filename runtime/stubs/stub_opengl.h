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

// ---- Renderer settings that the renderer does not use yet: the setters store the value mapped
// as the renderer will (a debug client reads back what is in force), nothing draws with them. ----
// Texture level of detail 0 or 1 and anisotropy 1..16; returns the stored switch.
int gl_renderer_set_texture_lod(int lod_on, int anisotropy);
int gl_renderer_texture_lod();
int gl_renderer_anisotropy();
// Accurate blending 0 or 1 (1 at start); returns the stored flag.
int gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending();
// The native-wide ablation switch 0..3, anything else 0; returns the stored mode.
int gl_renderer_set_ws_ablate(unsigned mode);
int gl_renderer_get_ws_ablate();
// Texture windows sharing a textured batch, 0 or 1; returns the stored flag.
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching();

// ---- Statistics the renderer does not keep yet: all 0. ----
uint64_t gl_renderer_fmv_chroma_frames();
// Depth-tested triangles, depth clears and seam-expanded triangles (each pointer may be null).
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears,
                                   uint64_t* seam_tris);
// Depth clears by reason: config, area, fill, threshold, present.
inline constexpr int kGlDepthClearReasons = 5;
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[kGlDepthClearReasons]);
// GPU frame-time aggregates over the newest frames: kind -1 all, 0 presented 4:3, 1 presented
// wide. No GPU timing runs, so the record stays 0 and the count is 0.
struct GlPerfAggregate {
    double count;
    double total_ms_avg, total_ms_max;
    double emu_cpu_ms_avg;
    double present_wall_ms_avg;
    double scene_gpu_ms_avg, scene_gpu_ms_max;
    double present_gpu_ms_avg, present_gpu_ms_max;
    double prims_avg;
    double mirror_gpu_ms_avg, mirror_gpu_ms_max;
    double mirror_passes_avg;
    double cpu_flush_ms_avg;
    double cpu_wide_ms_avg;
    double batches_avg;
    double wide_sets_avg;
    double fbo_creates_avg;
};
int gl_renderer_perf_aggregate(int kind, GlPerfAggregate* out);
// The textured share of primitives through `fraction` (optional); returns all primitives.
uint64_t gl_renderer_perf_prim_split(double* fraction);

// The renderers' last backdrop-stretch result (applied, primitives, wide current, base, wide
// width, offset): no renderer stretches a backdrop yet.
extern int32_t g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off;
