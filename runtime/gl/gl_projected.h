// Projected triangles: textured triangles from homogeneous vertices, clipped in homogeneous space
// and drawn as a fan of pieces with perspective-correct texturing.
#pragma once

#include <cstdint>

// One vertex: x and y multiplied by w, w, texel u and v, and the colour in 0..1.
struct ProjectedVertex {
    double x, y, w, u, v, r, g, b;
};
constexpr int kProjectedValues = 8;
constexpr int kProjectedMaxVertices = 8;
// The render thread's record: three vertices, then texture page, palette x and y, raw, semi and
// the perspective flag as 32-bit words.
constexpr unsigned kProjectedRecordWords = 6;
constexpr unsigned kProjectedRecordBytes =
    3 * sizeof(ProjectedVertex) + kProjectedRecordWords * sizeof(unsigned);

// The clip bounds in native pixels: the kept side is w >= 1 and left - 1 <= x <= right + 1,
// top - 1 <= y <= bottom + 1. Returns the vertices of the clipped polygon (0 when nothing is
// left).
int projected_clip(const ProjectedVertex in[3], double left, double right, double top,
                   double bottom, ProjectedVertex out[kProjectedMaxVertices]);
