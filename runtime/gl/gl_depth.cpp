/*
 * Decides for each triangle whether it is depth-tested, sets the GL state for that, and widens
 * triangles to close seams. glb_set_depth_triangle leaves three depths in the shared record;
 * depth_mode_for_triangle reads them, clears the buffer when due and returns a mode. The batch is
 * then drawn between depth_apply_ex and depth_restore_ex, called with the same mode and program.
 * Seam work is separate: seam_width gives the width, seam_expand moves the corners and yields
 * weights, and seam_attr applies these to the vertex attributes.
 */
#include "gl/gl_depth.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_switch_read.h"

constinit GlDepthRecord g_gl_depth{};

namespace {

constexpr float kMaxDirectDepth = 65535.0f;
constexpr float kPerspectiveColourBias = 65536.0f;
constexpr uint32_t kFarCodeLowBits = 7, kFarCodePerspective = 2;
constexpr float kFarCodeOffset = 2.0f;
constexpr float kDefaultNear = 1024.0f;
constexpr float kDefaultTolerance = 0.02f, kMaxTolerance = 0.5f;
constexpr float kDefaultSeamPx = 1.0f, kSeamHalfPixel = 0.5f;
constexpr int kSeamOutputScale = 1, kSeamHalf = 2;
constexpr float kThird = 0.33333334f;

// The setting's value, read by `read` on first use.
template <typename Read> float read_once(GlDepthSetting& setting, Read read) {
    if (!setting.read) {
        setting.value = read();
        setting.read = true;
    }
    return setting.value;
}

float near_threshold() {
    return read_once(g_gl_depth.process.near_threshold, [] {
        return static_cast<float>(
            std::clamp<double>(fenwarp_switch::PSX_PGXP_DEPTH_NEAR(), -FLT_MAX, FLT_MAX));
    });
}

// The relative near bias of the depth-tested colour pass.
float depth_tolerance() {
    return read_once(g_gl_depth.process.depth_tolerance, [] {
        return static_cast<float>(platform_switch_clamp<double>(
            fenwarp_switch::PSX_PGXP_DEPTH_TOL(), kDefaultTolerance, 0.0, kMaxTolerance));
    });
}

// glUniform writes to the program in use, so textured must match the bound program.
void set_zbias(bool textured, float bias) {
    g_gl_api.p_glUniform1f(
        textured ? g_gl_context.process.s_tex.u_zbias : g_gl_context.process.s_geo.u_zbias, bias);
}

float cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

} // namespace

// The sign separates the two ranges. Depth 100 becomes -100, or -65636 with perspective colour;
// 70000 becomes 70002, or 70002.015625 with the mark, where clearing three bits rounds down to
// steps of 1/16. The negated test also sends NaN to kDepthCodeNone.
float depth_code(float z, bool perspective_colour) {
    if (!(z > 0.0f)) return kDepthCodeNone;
    if (z <= kMaxDirectDepth) return -(z + (perspective_colour ? kPerspectiveColourBias : 0.0f));
    uint32_t bits = std::bit_cast<uint32_t>(z + kFarCodeOffset) & ~kFarCodeLowBits;
    if (perspective_colour) bits |= kFarCodePerspective;
    return std::bit_cast<float>(bits);
}

void glb_set_depth_triangle(int on, float z0, float z1, float z2) {
    g_gl_depth.s_pz_on = on != 0;
    g_gl_depth.s_pz[0] = z0;
    g_gl_depth.s_pz[1] = z1;
    g_gl_depth.s_pz[2] = z2;
}

void gl_depth_reset() {
    g_gl_depth.s_depth.used = g_gl_depth.s_depth.clean = 0;
    g_gl_depth.s_depth.reason = kDepthReasonStart;
    g_gl_depth.s_depth.last_avg = 0;
    g_gl_depth.s_pz_on = 0;
}

GlDepthState gl_depth_now() {
    return g_gl_depth.s_depth;
}

void gl_depth_restore(const GlDepthState& state) {
    g_gl_depth.s_depth = state;
}

void depth_invalidate(int reason) {
    // Before the first depth triangle there is nothing to spoil, and returning keeps
    // kDepthReasonStart as the reason of the first clear. Of several invalidations before one
    // clear, the last reason is the one counted.
    if (!g_gl_depth.s_depth.used) return;
    g_gl_depth.s_depth.clean = 0;
    g_gl_depth.s_depth.reason = reason;
}

namespace {

// Decides whether the depth buffer must be cleared before a depth triangle, and clears it.
void depth_before_tri(const float z[3]) {
    const float avg = (z[0] + z[1] + z[2]) * kThird;
    const float threshold = gl_renderer_get_pgxp_depth_threshold();
    bool clear = !g_gl_depth.s_depth.clean;
    // Only a step away from the viewer counts, measured against the previous depth triangle: with
    // a threshold of 1000, going from 3000 to 4200 clears, but 4200 to 3000 or a gradual 3000,
    // 3900, 4800 does not. A threshold of 0 or less turns this off.
    if (g_gl_depth.s_depth.used && threshold > 0.0f &&
        avg - g_gl_depth.s_depth.last_avg >= threshold) {
        g_gl_depth.s_depth.reason = kDepthReasonJump;
        clear = true;
    }
    g_gl_depth.s_depth.last_avg = avg;
    if (clear) {
        g_gl_depth.s_depth.clean = 1;
        gl_draw_depth_clear();
        ++g_gl_depth.s_depth.clears;
        ++g_gl_depth.s_depth.reasons[g_gl_depth.s_depth.reason];
    }
    g_gl_depth.s_depth.used = 1;
    ++g_gl_depth.s_depth.triangles;
}

} // namespace

// Has side effects: when it answers kDepthTest it may have drawn a clear and has moved last_avg
// and the counters, so ask once per triangle, right before batching it.
int depth_mode_for_triangle(bool opaque, bool precise) {
    if (!opaque || !gl_renderer_get_pgxp_depth() || !precise || !g_gl_depth.s_pz_on)
        return kDepthNone;
    // One near vertex is enough to refuse: with a limit of 1024, depths 900, 2000 and 3000 give
    // kDepthNone.
    if (std::min({g_gl_depth.s_pz[0], g_gl_depth.s_pz[1], g_gl_depth.s_pz[2]}) < near_threshold())
        return kDepthNone;
    depth_before_tri(g_gl_depth.s_pz);
    return kDepthTest;
}

void depth_apply_ex(int mode, bool textured) {
    if (mode == kDepthNone) return;
    g_gl_api.p_glEnable(GL_DEPTH_TEST);
    if (mode == kDepthClear) {
        g_gl_api.p_glDepthMask(GL_TRUE);
        g_gl_api.p_glDepthFunc(GL_ALWAYS);
        g_gl_api.p_glDisable(GL_STENCIL_TEST);
        g_gl_api.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        return;
    }
    // Depth writes stay off, because this pass tests with biased depths that must not reach the
    // buffer. GL_LEQUAL lets a later triangle at equal depth draw over an earlier one.
    g_gl_api.p_glDepthMask(GL_FALSE);
    g_gl_api.p_glDepthFunc(GL_LEQUAL);
    set_zbias(textured, depth_tolerance());
}

void depth_restore_ex(int mode, bool textured, int n) {
    if (mode == kDepthNone) return;
    // Draws the same n vertices again, so the program, vertex array and data of the colour pass
    // must still be bound. Stencil and blend are read back from GL and restored, while the colour
    // mask is simply set to all on.
    if (mode == kDepthTest) {
        // The colour pass tested against biased depths; the buffer takes the true ones.
        set_zbias(textured, 0.0f);
        const bool stencil = g_gl_api.p_glIsEnabled(GL_STENCIL_TEST),
                   blend = g_gl_api.p_glIsEnabled(GL_BLEND);
        g_gl_api.p_glDisable(GL_STENCIL_TEST);
        g_gl_api.p_glDisable(GL_BLEND);
        g_gl_api.p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        g_gl_api.p_glDepthMask(GL_TRUE);
        if (textured) g_gl_api.p_glUniform1i(g_gl_context.process.s_tex.u_semipass, 0);
        g_gl_api.p_glDrawArrays(GL_TRIANGLES, 0, n);
        g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) g_gl_api.p_glEnable(GL_STENCIL_TEST);
        if (blend) g_gl_api.p_glEnable(GL_BLEND);
    }
    g_gl_api.p_glDepthMask(GL_TRUE);
    g_gl_api.p_glDisable(GL_DEPTH_TEST);
    if (mode == kDepthClear) g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A 1-pixel setting at output scale 4 gives 0.25; kSeamHalf gives 0.5 at any scale from 2 up.
float seam_width() {
    const float px = read_once(g_gl_depth.process.px, [] {
        return static_cast<float>(platform_switch_clamp<double>(fenwarp_switch::PSX_PGXP_SEAM_PX(),
                                                                kDefaultSeamPx, 0.0, FLT_MAX));
    });
    const int level = gl_renderer_get_pgxp_seam();
    if (g_gl_context.s_out_scale < 2) return 0.0f;
    if (level == kSeamHalf) return kSeamHalfPixel;
    if (level == kSeamOutputScale) return px / static_cast<float>(g_gl_context.s_out_scale);
    return 0.0f;
}

int seam_expand(float xs[3], float ys[3], float width, float weights[9]) {
    constexpr float kMinArea = 1e-4f, kMinEdge = 1e-5f, kMiterMin = 0.25f, kSharpLength = 2.0f,
                    kMinLength = 1e-6f;
    if (!(width > 0.0f)) return 0;
    // Twice the signed area; its sign gives the winding, which side uses below to turn the normals
    // outward.
    const float area = cross(xs[1] - xs[0], ys[1] - ys[0], xs[2] - xs[0], ys[2] - ys[0]);
    if (std::fabs(area) < kMinArea) return 0;
    // Outward unit normal of edge i (from vertex i to vertex i + 1).
    float nx[3], ny[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        const float len = std::hypot(ex, ey);
        if (len < kMinEdge) return 0;
        const float side = area > 0.0f ? 1.0f : -1.0f;
        nx[i] = side * ey / len;
        ny[i] = -side * ex / len;
    }
    const float ox[3] = {xs[0], xs[1], xs[2]}, oy[3] = {ys[0], ys[1], ys[2]};
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 2) % 3, b = i; // the edges ending and starting at vertex i
        const float sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        // d is 1 plus the cosine between the two normals. Dividing their sum by d gives the miter,
        // which moves both edges out by exactly width; at a right angle d is 1. As d nears 0 the
        // miter would grow without bound, so sharp corners move twice the width along the
        // bisector.
        const float d = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
        float dx = sx, dy = sy;
        if (d >= kMiterMin) {
            dx = sx / d;
            dy = sy / d;
        } else if (const float len = std::hypot(sx, sy); len > kMinLength) {
            dx = sx / len * kSharpLength;
            dy = sy / len * kSharpLength;
        }
        xs[i] = ox[i] + width * dx;
        ys[i] = oy[i] + width * dy;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int k = (j + 1) % 3, l = (j + 2) % 3;
            // Each weight is the signed area opposite old corner j over the whole, so a row sums
            // to 1 but may leave the range 0 to 1. For (0,0), (8,0), (0,8) and width 1, corner 0
            // moves to (-1,-1) with weights 1.25, -0.125 and -0.125.
            weights[3 * i + j] =
                cross(ox[k] - xs[i], oy[k] - ys[i], ox[l] - xs[i], oy[l] - ys[i]) / area;
        }
    ++g_gl_depth.s_depth.seams;
    return 1;
}

void seam_attr(const float weights[9], float* attrs, int stride, int components, const float* q) {
    constexpr double kMinDenominator = 1e-12;
    // Keeps the old values, since the results go back into attrs; its size limits components to 4.
    float old[3][4] = {};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < components; ++k)
            old[j][k] = attrs[j * stride + k];
    for (int i = 0; i < 3; ++i) {
        const float* w = weights + 3 * i;
        double den = 0;
        if (q != nullptr)
            for (int j = 0; j < 3; ++j)
                den += static_cast<double>(w[j]) * q[j];
        // Outside the old triangle the extrapolated reciprocal depth can reach 0 or below, where
        // the division would fail; such a corner falls back to plain weights.
        const bool perspective = q != nullptr && den > kMinDenominator;
        for (int k = 0; k < components; ++k) {
            double sum = 0;
            for (int j = 0; j < 3; ++j)
                sum += static_cast<double>(w[j]) * (perspective ? q[j] : 1.0f) * old[j][k];
            attrs[i * stride + k] = static_cast<float>(perspective ? sum / den : sum);
        }
    }
}

void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears,
                                   uint64_t* seam_tris) {
    gl_rth_acquire("pgxp_render_stats");
    if (depth_tris != nullptr) *depth_tris = g_gl_depth.s_depth.triangles;
    if (depth_clears != nullptr) *depth_clears = g_gl_depth.s_depth.clears;
    if (seam_tris != nullptr) *seam_tris = g_gl_depth.s_depth.seams;
}

void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[kGlDepthClearReasons]) {
    gl_rth_acquire("pgxp_depth_clear_reasons");
    std::copy(std::begin(g_gl_depth.s_depth.reasons), std::end(g_gl_depth.s_depth.reasons), out);
}
