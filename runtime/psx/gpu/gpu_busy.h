// The GPU's drawing time: each primitive, fill and VRAM copy keeps the GPU busy for a time
// modelled from its pixel count, and GPUSTAT's ready bits read that time against the guest clock.
#pragma once

#include "psx/core/psx_cycle_accounting.h"
#include "psx/gpu/gpu_state.h"

#include <cstdint>

// The cap on the queued drawing time: two NTSC frames of CPU cycles (564,480 each).
inline constexpr uint64_t kGpuBusyMaxQueuedCycles = 2 * 564480;

// What a drawing command does per pixel, which sets its cost.
enum GpuBusyKind : int32_t {
    kGpuBusyPlain,    // untextured triangle, rectangle or line pixel
    kGpuBusyTextured, // textured pixel (a texel fetch through the cache)
    kGpuBusyFill,     // fill-rectangle pixel
    kGpuBusyCopy,     // VRAM-to-VRAM pixel (a read and a write)
    kGpuBusyUpload,   // CPU-to-VRAM pixel (half a data word)
};

// Adds one command's time, from its set-up and its pixels; blended pixels (semi-transparency or
// the mask test) also read the pixel below.
void gpu_busy_add(GpuBusyKind kind, bool triangle, uint64_t pixels, bool reads_back);
// A CPU-to-VRAM transfer's time once its last word is in: its pixels are written from the
// guest cycle its first word came at, so only what is left of their time keeps the GPU busy.
void gpu_busy_add_upload(uint64_t started, uint64_t pixels);
// Whether the GPU is still drawing at the current guest time (inline: every GPUSTAT poll asks).
inline bool gpu_busy_drawing() {
    const uint64_t now = psx_full_cycle_count();
    return g_gpu.busy_until > now && g_gpu.busy_until - now <= kGpuBusyMaxQueuedCycles;
}
// The first guest cycle after `at` at which gpu_busy_drawing() answers otherwise than it does at
// `at`, while nothing more is queued (UINT64_MAX: never). Drawing, it stops at the queue's end; a
// queue beyond the cap counts as drawing once the guest time comes within the cap of its end.
inline uint64_t gpu_busy_drawing_turns(uint64_t at) {
    const uint64_t end = g_gpu.busy_until;
    if (end <= at) return UINT64_MAX;
    return end - at <= kGpuBusyMaxQueuedCycles ? end : end - kGpuBusyMaxQueuedCycles;
}
// The pixels a triangle covers (half the magnitude of twice its area) within the draw area's
// bounding box, and the same for a rectangle and a line.
uint64_t gpu_busy_triangle_pixels(const int32_t xs[3], const int32_t ys[3]);
uint64_t gpu_busy_rect_pixels(int32_t x, int32_t y, int32_t w, int32_t h);
// A line's time: one pixel per step along its longer axis, both ends drawn.
void gpu_busy_add_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool semi);
