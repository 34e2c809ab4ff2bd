// Stand-in declarations of the OpenGL renderer's statistics it does not keep yet, until they land.
#pragma once

#include <cstdint>

// The presents, the render thread, frame generation and the settings are the renderer's own.
#include "gl/gl_renderer.h"

// Whether the presenter holds the display rectangle marked dirty: never without a renderer.
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);

// ---- Statistics the renderer does not keep yet: all 0. ----
uint64_t gl_renderer_fmv_chroma_frames();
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
