// The software rasteriser: draws the GPU's decoded commands into the 1x VRAM image by the
// console's raster rules, optionally mirrored into a scaled copy that only the display reads.
#pragma once

#include <cstdint>

// One image a primitive is drawn into; clip is inclusive, in the target's own pixels.
struct SwRasterTarget {
    uint16_t* pixels;
    int32_t width;
    int32_t height;
    int32_t scale;
    int32_t clip_x1;
    int32_t clip_y1;
    int32_t clip_x2;
    int32_t clip_y2;
};

// State, scale and transfers.
void sw_renderer_init(uint16_t* image);
void sw_renderer_rebind_vram(uint16_t* image);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale();
void sw_set_texture_filter(int on);
int sw_texture_filter();
int sw_set_faithful_authority(int on);
int sw_faithful_authority();
int sw_perspective_triangle_count();
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// Scan-out to 0xAARRGGBB; return the number of pixels written.
int sw_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h);

// The CLUT cache (sw_state.h): on for the software back end, off after every init; GP0(01h)
// empties it.
void sw_clut_cache_enable();
void sw_clut_cache_invalidate();

// Texel bounds a filtered primitive may sample (lo u, lo v, hi u, hi v): a rectangle from its
// first texel corner to its exclusive end, a triangle trimmed on the side its coordinates grow.
void sw_rect_uv_bounds(int u0, int v0, int u1, int v1, int32_t out[4]);
void sw_triangle_uv_bounds(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                           int perspective, int32_t out[4]);

// An attribute's plane over a triangle in 32.32 fixed point: at(x, y) = at0 + dx·(x − x0) +
// dy·(y − y0), its gradients rounded to nearest and 2^-21 added. Over a 1x triangle (twice its
// area below 2^20, its pixels within 1023 columns and 511 rows of vertex 0) the gradients' error
// stays below that bias, and the bias below the distance 1/(twice the area) that separates the
// exact value from the next integer, so the value's floor is the floor of the exact affine value
// at every pixel: an exact mapping such as u = x + 24 gives exact texels.
inline constexpr int kSwPlaneFracBits = 32;
inline constexpr int64_t kSwPlaneBias = int64_t{1} << 11;
struct SwPlane {
    int64_t at0, dx, dy;
    int x0, y0;
    int64_t at(int x, int y) const { return at0 + dx * (x - x0) + dy * (y - y0); }
};
// From the attribute's values a at the vertices; a triangle without area gets a0 everywhere.
SwPlane sw_plane(const int xs[3], const int ys[3], const int a[3]);
inline int sw_plane_floor(int64_t value) {
    return static_cast<int>(value >> kSwPlaneFracBits);
}
inline float sw_plane_float_value(int64_t value) {
    return static_cast<float>(value) * (1.0f / 4294967296.0f);
}
// The same plane in single precision, for perspective weights: a0 + dx·(x − x0) + dy·(y − y0).
struct SwPlaneF {
    float at0, dx, dy;
    int x0, y0;
    float at(int x, int y) const {
        return at0 + dx * static_cast<float>(x - x0) + dy * static_cast<float>(y - y0);
    }
};
SwPlaneF sw_plane_float(const int xs[3], const int ys[3], const float a[3]);

// Primitives. Positions include the draw offset; untextured colours are BGR555, the shaded
// textured triangle's colours 24-bit 0xBBGGRR; page uses the console's texture-page layout.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
