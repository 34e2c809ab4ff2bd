// The replay over a reprojected picture adds only what the picture cannot show moved: cars that
// move on their own, after their view's first world triangle and within a small box, and small
// moving screen elements at the positions matched in the other real frame.
#include <algorithm>

#include "gl/framegen/fg_reproject.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"

namespace {

constexpr float kHudLerpTolerance = 24.0f;
constexpr float kCarBoxW = 64.0f, kCarBoxH = 96.0f;
// Valid views are 0 to 3, so 4 stands for none and its bit still fits in view_mask beside theirs.
constexpr int kNoView = 4;
constexpr float kLeastCarZ = 1.0f;

struct ObjectsPass {
    double f;
    bool needles;
    uint32_t view_mask;
};
ObjectsPass s_objects{};

bool textured(uint16_t op) {
    return op == kRtTexturedTriangle || op == kRtShadedTexturedTriangle ||
           op == kRtProjectedTriangle;
}

} // namespace

void rp_objects_begin(const FgFrameList* other, const FgFrameList& b, double f) {
    // Reset before the early return, so that leaving there keeps needles off and no view counts as
    // opened by the last replay.
    s_objects = ObjectsPass{f, false, 0};
    const uint64_t need = uint64_t{3} * b.prims.count;
    if (other == nullptr || g_gl_fg_reproject.s_rp_needle == nullptr ||
        g_gl_fg_reproject.s_rp_needle_n != b.prims.count || !fg_positions_grow(need))
        return;
    for (uint32_t i = 0; i < b.prims.count; ++i)
        for (int k = 0; k < 3; ++k) {
            g_gl_fg_capture.s_fg_px[3 * i + k] = b.prims.items[i].sx[k];
            g_gl_fg_capture.s_fg_py[3 * i + k] = b.prims.items[i].sy[k];
        }
    // The arrays start at b's own corners. Since f is 0 at the previous frame and 1 at b, the lerp
    // away from b takes 1 - f.
    fg_hud_lerp(&b.prims, &other->prims, 1.0 - f, g_gl_fg_capture.s_fg_px, g_gl_fg_capture.s_fg_py,
                kHudLerpTolerance);
    s_objects.needles = true;
}

// Call it in draw order and for world triangles too, since those open their view for later prims.
// On false, x and y may be partly written and must not be used.
bool rp_object_positions(uint16_t op, const FgFrameList& b, uint32_t prim, float x[3], float y[3]) {
    if (s_objects.needles && rp_is_needle(prim)) {
        for (int k = 0; k < 3; ++k) {
            x[k] = g_gl_fg_capture.s_fg_px[3 * prim + k];
            y[k] = g_gl_fg_capture.s_fg_py[3 * prim + k];
        }
        return true;
    }
    if (g_gl_fg_capture.s_fg_verts == nullptr ||
        g_gl_fg_capture.s_fg_verts_cap < uint64_t{3} * b.prims.count)
        return false;
    const FgVertexState* st = g_gl_fg_capture.s_fg_verts + 3 * uint64_t{prim};
    int view = kNoView;
    for (int k = 0; k < 3 && view == kNoView; ++k)
        if (st[k].view >= 0 && st[k].view < kNoView) view = st[k].view;
    const uint32_t bit = 1u << view;
    // The triangle that opens a view returns false as well. Triangles without a valid view share
    // bit 4.
    if ((s_objects.view_mask & bit) == 0) {
        // Nothing of a view is added before its first world triangle.
        for (int k = 0; k < 3; ++k)
            if (st[k].status == FG_VERTEX_CAMERA) s_objects.view_mask |= bit;
        return false;
    }
    const FgPrim& p = b.prims.items[prim];
    if (!textured(op) || !rp_is_car(b.prims.items, g_gl_fg_capture.s_fg_verts, &s_fg_fit, prim))
        return false;
    float w = 0.0f, h = 0.0f;
    rp_box(&p, &w, &h);
    if (w > kCarBoxW || h > kCarBoxH) return false;
    const auto f = static_cast<float>(s_objects.f);
    for (int k = 0; k < 3; ++k) {
        const float* bp = p.pos[k];
        const float* pp = st[k].prev;
        const float z = pp[2] + (bp[2] - pp[2]) * f;
        // Both depths are divisors below, so a corner too near or behind the eye rejects the whole
        // triangle.
        if (bp[2] < kLeastCarZ || z < kLeastCarZ) return false;
        const float hk = p.h[k];
        // Adds the projected shift to the drawn corner, so f = 1 gives sx back. With hk 256, depth
        // 1000, x going from 0 to 100 and f 0.5, the shift is 12.8 - 25.6 = -12.8.
        x[k] = p.sx[k] + hk * (pp[0] + (bp[0] - pp[0]) * f) / z - hk * bp[0] / bp[2];
        y[k] = p.sy[k] + hk * (pp[1] + (bp[1] - pp[1]) * f) / z - hk * bp[1] / bp[2];
    }
    return true;
}
