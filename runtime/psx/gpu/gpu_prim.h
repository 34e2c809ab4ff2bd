// Checks and side bands between decoding a GP0 primitive and drawing it: the console's size limit,
// the draw-area miss test and the precise/perspective data set just before each triangle.
#pragma once

#include <cstdint>

#include "psx/geometry/gte_precision.h"

// 1 when the triangle of vertices a, 1 and b (of the decoded coordinates) must not be drawn.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b);
// 1 when the bounding box of the first n vertices lies wholly outside the draw area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n);
// The frame-generation source record of each vertex from its 0 to 2 candidates: one candidate is
// taken; of two, the one whose identity (call site) matches another vertex's single candidate,
// else the one nearer in camera depth to the first vertex with a single candidate (the first on
// a tie). A vertex without candidates, or with two and no single-candidate vertex, stays zero.
void gpu_resolve_fg_sources(const int count[3], const GteFgSource candidates[3][2],
                            GteFgSource chosen[3]);
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
void prepare_texture_triangle(int i0, int i1, int i2);
