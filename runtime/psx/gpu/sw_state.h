// Module state of the software rasteriser, shared by its state/transfer half and its drawing
// half. Only the rasteriser's own files (and its tests) include this.
#pragma once

#include "psx/gpu/sw_renderer.h"

#include <cstdint>

namespace swr {

extern uint16_t* g_vram; // the 1x VRAM image drawn into, not owned
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2; // drawing area, inclusive
extern int32_t g_semi_trans_enabled;
extern int32_t g_semi_trans_mode;
extern int32_t g_mask_set_bit;
extern int32_t g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y; // units of 8 texels
extern uint8_t g_mod_r, g_mod_g, g_mod_b;                        // 5-bit scale, 16 is neutral
extern int32_t g_raw_texture;
// The CLUT cache: the entries of the last CLUT a primitive loaded, kept between primitives and
// loaded again only for a different CLUT position or depth, or after GP0(01h). Only the software
// back end turns it on; the OpenGL back end's software copy reads CLUTs from VRAM as OpenGL does.
struct SwClutCache {
    bool on;
    int32_t key; // depth, row and column of the loaded CLUT; kSwClutNone when empty
    uint16_t entries[256];
};
inline constexpr int32_t kSwClutNone = -1;
extern SwClutCache g_clut_cache;
extern int32_t g_texture_filter_req;
extern int32_t g_texture_filter;
extern int32_t g_faithful_authority;
extern int32_t g_precise_valid;
extern int32_t g_precise_x16[3], g_precise_y16[3]; // 16.16 fixed point, 1x coordinates
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern int32_t g_perspective_triangles;
extern int32_t g_scale;
extern uint16_t* g_hr; // scaled copy of VRAM, owned; null at scale 1
extern int32_t g_hr_w, g_hr_h;
extern int32_t g_uv_lim[4]; // u min, v min, u max, v max for the bilinear filter

// Wide surfaces (1x units): surface width with both margins, one side margin, the current target
// and the key (VRAM x of the 4:3 buffer) it widens, and the packet's view inside it.
extern int32_t g_wide_w, g_wide_off;
extern uint16_t* g_wide_cur;
extern int32_t g_wide_cur_base;
extern int32_t g_wide_view_shift, g_wide_view_pad_left, g_wide_view_pad_right;

// The current wide target as a raster target, and the x shift from VRAM columns to its columns.
SwRasterTarget target_wide();
int32_t wide_shift();
// The textured pixel write of the raster rules (transparent texel 0, blending by bit 15).
void raster_put_textured(const SwRasterTarget& t, int x, int y, uint16_t texel, int mr, int mg,
                         int mb, int raw);

// A VRAM pixel as the display shows it: 0xAARRGGBB, alpha 0xFF.
inline uint32_t pixel_to_argb(uint16_t p) {
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    const uint32_t r8 = (r << 3) | (r >> 2), g8 = (g << 3) | (g >> 2), b8 = (b << 3) | (b >> 2);
    return 0xFF000000u | (r8 << 16) | (g8 << 8) | b8;
}

} // namespace swr
