// A plain per-pixel model of the software rasteriser's 1x drawing: every pixel goes through one
// general write that asks each rule (mask, blending, modulation, texture depth and window) anew.
// The rasteriser decides those once per primitive; tests draw the same primitive both ways and
// compare every word.
#pragma once

#include <cstdint>

namespace swref {

// Draws into `image` (a 1024 x 512 VRAM copy that also holds the textures), by the rasteriser's
// current state: draw area, semi-transparency, mask bits, texture window, modulation, filter.
void flat_triangle(uint16_t* image, const int xs[3], const int ys[3], uint16_t colour);
void gouraud_triangle(uint16_t* image, const int xs[3], const int ys[3], const uint16_t cs[3]);
// colours: 24-bit vertex colours (shaded) or null (the modulation colour); q: perspective
// weights or null.
void textured_triangle(uint16_t* image, const int xs[3], const int ys[3], const int us[3],
                       const int vs[3], const uint32_t* colours, const float* q, int clut_x,
                       int clut_y, int page, int raw);
void flat_rect(uint16_t* image, int x, int y, int w, int h, uint16_t colour);
void textured_rect(uint16_t* image, int x, int y, int w, int h, int u, int v, int clut_x,
                   int clut_y, int page);
void textured_rect_scaled(uint16_t* image, int x, int y, int w, int h, int u0, int v0, int u1,
                          int v1, int clut_x, int clut_y, int page);
void fill_rect(uint16_t* image, int x, int y, int w, int h, uint16_t colour);

} // namespace swref
