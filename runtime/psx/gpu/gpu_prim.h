// Checks and side bands between decoding a GP0 primitive and drawing it: the console's size limit,
// the draw-area miss test and the precise/perspective data set just before each triangle.
#pragma once

#include <cstdint>

// 1 when the triangle of vertices a, 1 and b (of the decoded coordinates) must not be drawn.
int gpu_triangle_rejected(const int32_t* xs, const int32_t* ys, int a, int b);
// 1 when the bounding box of the first n vertices lies wholly outside the draw area.
int draw_area_out_bbox(const int32_t* xs, const int32_t* ys, int n);
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* xs, const int32_t* ys);
void prepare_texture_triangle(int i0, int i1, int i2);
