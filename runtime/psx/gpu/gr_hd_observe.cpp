/*
 * Works out which texels of a page a draw reads, handling u and v as separate inclusive ranges.
 * Triangles may first lose one edge texel, and every range is then folded into 0 to 255. Trimming
 * has to come first, because folding can widen a range to the whole page. No state is kept between
 * calls.
 */
#include "psx/gpu/gr_hd_observe.h"

#include <algorithm>
#include <cstdint>

namespace {

struct Axis {
    int lo, hi;
};

// Bounds in different 256-texel blocks cover the whole page; else both wrap into it.
Axis fold_into_page(Axis a) {
    // 250 to 260 crosses a block and gives 0 to 255; 300 to 310 stays in one and gives 44 to 54.
    if (((a.lo ^ a.hi) >> 8) != 0) return {0, 255};
    return {a.lo & 0xFF, a.hi & 0xFF};
}

// The start is sampled and the end is not: 8 to 16 gives 8 to 15, and mirrored 15 to 7 gives the
// same. Equal ends still count as one texel.
Axis rect_axis(int a, int b) {
    if (b > a) return {a, b - 1};
    if (b < a) return {b + 1, a};
    return {a, a};
}

// The sign of the direction in which the coordinate grows across the screen, or 0 when the
// mapping is rotated (it changes along both axes).
int64_t growth_direction(const int xs[3], const int ys[3], const int c[3]) {
    // Both gradients are scaled by twice the signed area, so the caller must correct the sign for
    // the winding.
    const int64_t gx = int64_t{c[2]} * (ys[0] - ys[1]) -
                       (int64_t{c[0]} * (ys[2] - ys[1]) + int64_t{c[1]} * (ys[0] - ys[2]));
    const int64_t gy = int64_t{c[0]} * (xs[2] - xs[1]) + int64_t{c[1]} * (xs[0] - xs[2]) +
                       int64_t{c[2]} * (xs[1] - xs[0]);
    if (gx == 0) return gy;
    if (gy == 0) return gx;
    return 0;
}

Axis trim_far_texel(Axis a, int64_t direction) {
    if (a.hi > a.lo) {
        if (direction > 0) a.hi -= 1;
        if (direction < 0) a.lo += 1;
    }
    return a;
}

} // namespace

GrTexelRect gr_hd_rect_texels(int u_start, int u_end, int v_start, int v_end) {
    const Axis u = fold_into_page(rect_axis(u_start, u_end));
    const Axis v = fold_into_page(rect_axis(v_start, v_end));
    return {u.lo, v.lo, u.hi, v.hi};
}

GrTexelRect gr_hd_triangle_texels(const int xs[3], const int ys[3], const int us[3],
                                  const int vs[3], int perspective) {
    Axis u{std::min({us[0], us[1], us[2]}), std::max({us[0], us[1], us[2]})};
    Axis v{std::min({vs[0], vs[1], vs[2]}), std::max({vs[0], vs[1], vs[2]})};
    if (!perspective) {
        const int64_t area =
            int64_t{ys[2] - ys[0]} * (xs[1] - xs[0]) + int64_t{xs[0] - xs[2]} * (ys[1] - ys[0]);
        // A triangle without area has no direction, so its full range is kept.
        if (area != 0) {
            const int64_t flip = area < 0 ? -1 : 1;
            // For corners (0,0), (16,0), (0,16) with u 0, 16, 0, u grows rightward and 0 to 16
            // becomes 0 to 15.
            u = trim_far_texel(u, flip * growth_direction(xs, ys, us));
            v = trim_far_texel(v, flip * growth_direction(xs, ys, vs));
        }
    }
    u = fold_into_page(u);
    v = fold_into_page(v);
    return {u.lo, v.lo, u.hi, v.hi};
}
