// Projected triangles of the native-wide surfaces: the near plane keeps every division by w
// at or above 1, the drawing area bounds the rest, and each fan piece goes through the
// textured path with its sub-pixel positions, perspective weights and fractional texels.
#include "gl/gl_projected.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"

namespace {

// Plane 0 is the near plane and planes 1 to 4 are left, right, top and bottom. distance() sends an
// index above 3 to its default case, so a higher count needs a new case there as well.
constexpr int kPlanes = 5;
constexpr double kColourLevels = 255.0;
constexpr int kColourShift = 3;

struct Bounds {
    double left, right, top, bottom;
};

// Zero or more means the vertex is kept. The side tests multiply the bound by w instead of
// dividing x or y, which matches the divided test only for positive w, so the near plane has to
// stay first. With left 0, a vertex of x -3 and w 2 gives -3 + 2 = -1: it is outside, as its
// screen x of -1.5 lies beyond -1.
double distance(const ProjectedVertex& p, int plane, const Bounds& b) {
    switch (plane) {
    case 0:
        return p.w - 1.0;
    case 1:
        return p.x - (b.left - 1.0) * p.w;
    case 2:
        return (b.right + 1.0) * p.w - p.x;
    case 3:
        return p.y - (b.top - 1.0) * p.w;
    default:
        return (b.bottom + 1.0) * p.w - p.y;
    }
}

// Walks the vertex as an array of doubles starting at x, so ProjectedVertex must hold nothing but
// doubles, x first, with kProjectedValues equal to their number. Texels and colour are mixed
// linearly before the division by w, which keeps them right in perspective.
ProjectedVertex lerp(const ProjectedVertex& a, const ProjectedVertex& c, double t) {
    const double* pa = &a.x;
    const double* pc = &c.x;
    ProjectedVertex out{};
    double* po = &out.x;
    for (int i = 0; i < kProjectedValues; ++i)
        po[i] = pa[i] + (pc[i] - pa[i]) * t;
    return out;
}

// Every vertex of a clipped polygon plus the one cut point per crossing edge: a triangle cut by
// five planes gains at most one vertex per plane.
constexpr int kClipRoom = kProjectedMaxVertices + kPlanes;

// Queues the triangle unclipped; false means no room was given and nothing was queued, so the
// caller still has to draw it.
bool record(const double* vertices, int texpage, int clut_x, int clut_y, int raw, int semi,
            int perspective) {
    void* p = rt_cmd_begin(kRtProjectedTriangle, gl_wide_prim_tag(), kProjectedRecordBytes);
    if (p == nullptr) return false;
    // The 16-bit casts keep the low half of each value, the same bits the direct path keeps with
    // its 0xFFFF masks.
    const uint32_t words[kProjectedRecordWords] = {
        static_cast<uint16_t>(texpage), static_cast<uint16_t>(clut_x),
        static_cast<uint16_t>(clut_y),  static_cast<uint32_t>(raw),
        static_cast<uint32_t>(semi),    static_cast<uint32_t>(perspective)};
    auto* bytes = static_cast<uint8_t*>(p);
    std::memcpy(bytes, vertices, 3 * sizeof(ProjectedVertex));
    std::memcpy(bytes + 3 * sizeof(ProjectedVertex), words, sizeof words);
    rt_cmd_commit();
    return true;
}

// Rounds to 8 bits first and then drops the low three: 0.5 becomes 127.5, then 128, then 16, and
// 1.0 becomes 255 and then 31.
float colour5(double c) {
    const double level = std::clamp(c, 0.0, 1.0) * kColourLevels;
    return static_cast<float>(static_cast<int>(level + 0.5) >> kColourShift);
}

} // namespace

int projected_clip(const ProjectedVertex in[3], double left, double right, double top,
                   double bottom, ProjectedVertex out[kProjectedMaxVertices]) {
    const Bounds b{left, right, top, bottom};
    ProjectedVertex poly[kClipRoom], next[kClipRoom];
    int n = 3;
    std::copy(in, in + 3, poly);
    for (int plane = 0; plane < kPlanes && n > 0; ++plane) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            // For i = 0 the index wraps to the last vertex, so the closing edge is tested too.
            const ProjectedVertex& prev = poly[(i + n - 1) % n];
            const ProjectedVertex& cur = poly[i];
            const double dp = distance(prev, plane, b), dc = distance(cur, plane, b);
            // Different signs guarantee that dp - dc is not zero. With dp 3 and dc -1 the cut lies
            // at t = 0.75. The cut is stored before cur, which keeps the vertices in their order
            // around the polygon.
            if ((dp >= 0.0) != (dc >= 0.0) && m < kClipRoom)
                next[m++] = lerp(prev, cur, dp / (dp - dc));
            if (dc >= 0.0 && m < kClipRoom) next[m++] = cur;
        }
        n = std::min(m, kProjectedMaxVertices);
        std::copy(next, next + n, poly);
    }
    std::copy(poly, poly + n, out);
    return n;
}

int gl_renderer_projective_supported() {
    // Inside an open pass the raster flag alone decides; the target and authority tests below are
    // skipped.
    if (gl_pass_active()) return g_gl_context.s_raster_ok ? 1 : 0;
    if (!g_gl_context.s_raster_ok) return 0;
    // While calls are recorded the render thread's target lies ahead of the live one: ask the
    // recording side's prediction.
    if (!(rth_recording_side() ? g_gl_rth.s_rthm_cur != 0 : gl_wide_target_current() != 0))
        return 0;
    return g_gl_hd_draw.s_hd_native_authority || g_gl_vram.s_cpu_auth_dual ||
                   g_gl_vram.s_depth24_skip_up
               ? 0
               : 1;
}

void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x,
                                         int clut_y, int raw, int semi, int perspective) {
    if (rth_record_mode()) {
        if (record(vertices, texpage, clut_x, clut_y, raw, semi, perspective)) return;
        // Once the render thread has been acquired, the code falls through and draws the triangle
        // directly.
        gl_rth_acquire("projected_oversize");
    }
    if (!g_gl_context.s_raster_ok) return;
    ProjectedVertex tri[3];
    std::memcpy(tri, vertices, sizeof tri);
    int view_offset = 0, wide_w = 0;
    gl_wide_projection_span(&view_offset, &wide_w);
    // The horizontal bounds are the union of the drawing area and the wide span in native pixels.
    // With an area of 0 to 319, an offset of 53 and a width of 426, left is -53 and right is 373.
    const double left = std::min(g_gl_draw.s_area_x1, -view_offset);
    const double right = std::max(g_gl_draw.s_area_x2 + 1, wide_w - view_offset);
    ProjectedVertex poly[kProjectedMaxVertices];
    const int n = projected_clip(tri, left, right, g_gl_draw.s_area_y1, g_gl_draw.s_area_y2, poly);
    // Taken from the unclipped triangle, so the fan's pieces share one texel range wherever the
    // clipping cut them. The casts truncate: a u of 15.9 counts as 15.
    int32_t bounds[4] = {static_cast<int32_t>(tri[0].u), static_cast<int32_t>(tri[0].v),
                         static_cast<int32_t>(tri[0].u), static_cast<int32_t>(tri[0].v)};
    for (const ProjectedVertex& p : tri) {
        bounds[0] = std::min(bounds[0], static_cast<int32_t>(p.u));
        bounds[1] = std::min(bounds[1], static_cast<int32_t>(p.v));
        bounds[2] = std::max(bounds[2], static_cast<int32_t>(p.u));
        bounds[3] = std::max(bounds[3], static_cast<int32_t>(p.v));
    }
    // Fewer than three vertices draw nothing; five give the pieces (0,1,2), (0,2,3) and (0,3,4).
    for (int i = 1; i + 1 < n; ++i) {
        const ProjectedVertex* corner[3] = {&poly[0], &poly[i], &poly[i + 1]};
        GlTexPiece piece{};
        for (int k = 0; k < 3; ++k) {
            const ProjectedVertex& p = *corner[k];
            piece.x[k] = static_cast<float>(p.x / p.w);
            piece.y[k] = static_cast<float>(p.y / p.w);
            piece.u[k] = static_cast<float>(p.u);
            piece.v[k] = static_cast<float>(p.v);
            piece.q[k] = static_cast<float>(1.0 / p.w);
            piece.rgb[3 * k] = colour5(p.r);
            piece.rgb[3 * k + 1] = colour5(p.g);
            piece.rgb[3 * k + 2] = colour5(p.b);
        }
        piece.perspective = perspective != 0 ? 1 : 0;
        std::copy(bounds, bounds + 4, piece.bounds);
        gl_draw_tex_piece(piece, texpage & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, raw, semi);
    }
}
