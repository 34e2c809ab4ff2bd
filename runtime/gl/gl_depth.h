// PGXP depth testing and seam expansion of the OpenGL back end. With PGXP precision the GPU core
// hands each triangle its sub-pixel positions and GTE depths; depth-tested triangles hide what
// lies behind them even when drawn out of order, while coplanar and 2D drawing keep the
// console's painter's order, and seam expansion widens them so that neighbours leave no cracks.
#pragma once

#include <cstdint>

#include "gl/gl_renderer.h"

// Depth modes of a batch: none, the depth-tested colour pass, the depth clear.
inline constexpr int kDepthNone = 0, kDepthTest = 1, kDepthClear = 2;

// Why the depth buffer was last invalidated (the reasons of its clears).
inline constexpr int kDepthReasonStart = 0, kDepthReasonArea = 1, kDepthReasonFill = 2,
                     kDepthReasonJump = 3, kDepthReasonPresent = 4;

// The fourth colour float of a vertex: 1 without a depth, the far plane for a depth-clear vertex,
// -(z + 65,536 when perspective-correct colour is on) for depths up to 65,535, and above that
// the bits of z + 2 with the low three cleared (bit 1 marking perspective-correct colour).
inline constexpr float kDepthCodeNone = 1.0f, kDepthCodeClear = 0.75f;
float depth_code(float z, bool perspective_colour);

void glb_set_depth_triangle(int on, float z0, float z1, float z2);

// The depth mode of a triangle about to be batched: depth-tested when it is opaque, PGXP depth is
// on, its precise positions and depths are pending and its nearest depth reaches
// "PSX_PGXP_DEPTH_NEAR" (1024 by default). A depth-tested triangle first clears the depth buffer
// when it is not clean or the average depth jumped by the threshold or more.
int depth_mode_for_triangle(bool opaque, bool precise);
// The depth buffer's state and the counters of the debug getters: whether depth was drawn,
// whether the buffer is clean (no clear due before the next depth triangle), why it was last
// invalidated, and the average depth of the last depth triangle.
struct GlDepthState {
    int used = 0, clean = 0, reason = kDepthReasonStart;
    float last_avg = 0;
    uint64_t triangles = 0, clears = 0, seams = 0;
    uint64_t reasons[kGlDepthClearReasons] = {};
};
// A setting read from the environment once.
struct GlDepthSetting {
    bool read = false;
    float value = 0.0f;
};
// The depth's record (gl_depth.cpp): the side band of the next triangle (its three depths, valid
// while s_pz_on; cleared once the triangle is drawn), the buffer's state (it belongs to the
// internal-resolution surface; it is not clean at start, so the first depth triangle clears it),
// and the settings read once (the near threshold, the tolerance and the seam width px).
struct GlDepthRecord {
    int s_pz_on = 0;
    float s_pz[3] = {0, 0, 0};
    GlDepthState s_depth;
    struct {
        GlDepthSetting near_threshold, depth_tolerance, px;
    } process;
};
extern GlDepthRecord g_gl_depth;
// Taken and put back around drawing that must leave no trace in the depth bookkeeping.
GlDepthState gl_depth_now();
void gl_depth_restore(const GlDepthState& state);
// Forgets the depth buffer's contents (a new VRAM image or context); the counters stay.
void gl_depth_reset();
// Draws the depth-clear quad over the drawing area's rows, and 1,024 columns beyond each side of
// it for the native-wide margins, at once (both batches are drawn first).
void gl_draw_depth_clear();
// Marks the depth buffer not clean (a drawing-area change, a fill, a present) once depth was used.
void depth_invalidate(int reason);
// Sets the GL depth state for drawing a batch of `mode` with the textured or untextured program.
void depth_apply_ex(int mode, bool textured);
// Finishes a batch of `mode` with n vertices: the depth-tested colour pass is followed by a
// depth-only pass writing the true depths; the depth test ends.
void depth_restore_ex(int mode, bool textured, int n);

// The seam width in native pixels for the current setting and output scale (0: no expansion).
float seam_width();
// Widens triangle xs, ys outward by `width` (the miter at each corner, twice the width at most
// for sharp corners). Returns 1 when it did, with the barycentric weights of each new corner in
// the old triangle (three per corner); 0 for a degenerate triangle or width <= 0.
int seam_expand(float xs[3], float ys[3], float width, float weights[9]);
// Re-derives `components` attributes of three records `stride` floats apart at the widened
// corners; with reciprocal depths q the weights are perspective-correct.
void seam_attr(const float weights[9], float* attrs, int stride, int components, const float* q);
