// The wide display aspect the native-wide surface can hold at the current scale.
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

constexpr uint64_t kAspectNum = 4, kAspectDen = 3;
constexpr int kVramRows = 512;

// The native columns a `width`-pixel 4:3 picture needs at num:den: each side widened by the
// rounded half of the extra width.
uint64_t wide_need(int width, int num, int den) {
    const auto w = static_cast<uint64_t>(width);
    // An unusable ratio, like one no wider than 4:3 below, asks for no extra columns.
    if (num <= 0 || den <= 0) return w;
    const auto n = static_cast<uint64_t>(num), d = static_cast<uint64_t>(den);
    if (kAspectDen * n <= kAspectNum * d) return w;
    // For 320 columns at 16:9 this is (12 * 320 + 36) / 72 = 53 a side, so 426 in all.
    const uint64_t extra =
        ((kAspectDen * n - kAspectNum * d) * w + kAspectNum * d) / (2 * kAspectNum * d);
    return w + 2 * extra;
}

} // namespace

// Returns 1 if it replaced the aspect with a narrower one that fits, 0 if it left it alone.
int gl_fit_wide_aspect_within(int widest, int width, int* num, int* den) {
    if (width <= 0 || num == nullptr || den == nullptr) return 0;
    if (wide_need(width, *num, *den) <= static_cast<uint64_t>(std::max(widest, 1))) return 0;
    if (widest - 1 <= width) {
        *num = static_cast<int>(kAspectNum);
        *den = static_cast<int>(kAspectDen);
        return 1;
    }
    // Rounding both sides can add one column, hence widest - 1. For widest 400 and width 320,
    // 1596:960 reduces to 133:80, which needs exactly 400.
    const int64_t n = static_cast<int64_t>(kAspectNum) * (widest - 1);
    const int64_t d = static_cast<int64_t>(kAspectDen) * width;
    const int64_t g = std::gcd(n, d);
    *num = static_cast<int>(n / g);
    *den = static_cast<int>(d / g);
    return 1;
}

int gl_renderer_fit_wide_aspect(int width, int* num, int* den) {
    if (g_gl_context.s_gl_max_dim <= 0 || !g_gl_context.s_raster_ok) return 0;
    const int m = std::max({g_gl_context.s_out_scale, g_gl_dynres.s_alloc_scale, 1});
    // If the rows alone exceed the limit, a width of 1 forces 4:3.
    const int widest = static_cast<int64_t>(kVramRows) * m > g_gl_context.s_gl_max_dim
                           ? 1
                           : std::max(g_gl_context.s_gl_max_dim / m, 1);
    return gl_fit_wide_aspect_within(widest, width, num, den);
}
