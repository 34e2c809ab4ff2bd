// The drawing-time model behind GPUSTAT bits 25-28. The hardware notes give no figures, so the
// times are this model's own, counted in GPU clocks (11/7 of the CPU clock: 53.69 MHz against
// 33.87 MHz) and converted to CPU cycles:
// - set-up: 64 clocks for a triangle (edges and planes), 16 for any other command;
// - per pixel: 1 clock untextured, 2 textured (the texel fetch), 1/2 for a fill (rows are written
//   in 16-pixel bursts), 2 for a copy (a read and a write), 1 for a CPU-to-VRAM pixel (2 per data
//   word, counted from the transfer's first word), plus 1 when the pixel below is read for
//   blending or the mask test.
// Commands queue behind one another; the queue is capped at two frames' worth of time so that a
// guest clock moved backwards (a restore, a rerun pass) can never leave the GPU busy for good.
#include "psx/gpu/gpu_busy.h"

#include "psx/gpu/gpu_state.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint64_t kTriangleSetupClocks = 64;
constexpr uint64_t kCommandSetupClocks = 16;
// Per-pixel costs in half clocks, so that the fill's half clock is whole.
constexpr uint64_t kHalfClocksPerPixel[] = {2, 4, 1, 4, 2};
constexpr uint64_t kReadBackHalfClocks = 2;
constexpr uint64_t kGpuClocksPerCpu = 11, kCpuCyclesPerGpu = 7;

// A command's time in CPU cycles, rounded up.
uint64_t command_cycles(GpuBusyKind kind, bool triangle, uint64_t pixels, bool reads_back) {
    const uint64_t half_clocks =
        2 * (triangle ? kTriangleSetupClocks : kCommandSetupClocks) +
        pixels * (kHalfClocksPerPixel[kind] + (reads_back ? kReadBackHalfClocks : 0));
    return (half_clocks * kCpuCyclesPerGpu + 2 * kGpuClocksPerCpu - 1) / (2 * kGpuClocksPerCpu);
}

void queue_until(uint64_t from, uint64_t cycles) {
    const uint64_t now = psx_get_cycle_count();
    g_gpu.busy_until = std::min(from + cycles, now + kGpuBusyMaxQueuedCycles);
}

} // namespace

void gpu_busy_add(GpuBusyKind kind, bool triangle, uint64_t pixels, bool reads_back) {
    const uint64_t now = psx_get_cycle_count();
    queue_until(gpu_busy_drawing() ? g_gpu.busy_until : now,
                command_cycles(kind, triangle, pixels, reads_back));
}

void gpu_busy_add_upload(uint64_t started, uint64_t pixels) {
    const uint64_t now = psx_get_cycle_count();
    // A start after now means the guest clock has moved back since: the pixels start now.
    uint64_t from = std::min(started, now);
    if (gpu_busy_drawing()) from = std::max(from, g_gpu.busy_until);
    const uint64_t end = from + command_cycles(kGpuBusyUpload, false, pixels, false);
    if (end > now) queue_until(end, 0);
}

uint64_t gpu_busy_triangle_pixels(const int32_t xs[3], const int32_t ys[3]) {
    const int64_t twice_area =
        int64_t{xs[1] - xs[0]} * (ys[2] - ys[0]) - int64_t{xs[2] - xs[0]} * (ys[1] - ys[0]);
    const int32_t left = std::min({xs[0], xs[1], xs[2]}), top = std::min({ys[0], ys[1], ys[2]});
    const int32_t right = std::max({xs[0], xs[1], xs[2]}), bottom = std::max({ys[0], ys[1], ys[2]});
    return std::min(static_cast<uint64_t>(std::llabs(twice_area) / 2),
                    gpu_busy_rect_pixels(left, top, right - left, bottom - top));
}

uint64_t gpu_busy_rect_pixels(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t x0 = std::max(x, g_gpu.draw_area_left), y0 = std::max(y, g_gpu.draw_area_top);
    const int32_t x1 = std::min(x + w, g_gpu.draw_area_right + 1);
    const int32_t y1 = std::min(y + h, g_gpu.draw_area_bottom + 1);
    if (x1 <= x0 || y1 <= y0) return 0;
    return static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
}

void gpu_busy_add_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool semi) {
    const auto steps = static_cast<uint64_t>(std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
    gpu_busy_add(kGpuBusyPlain, false, steps + 1, semi || g_gpu.check_mask_bit != 0);
}
