// Module state of the software rasteriser, shared by its state/transfer half and its drawing
// half. Only the rasteriser's own files (and its tests) include this.
#pragma once

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"

#include <cstdint>

namespace swr {

// The CLUT cache: the entries of the last CLUT a primitive loaded, kept between primitives and
// loaded again only for a different CLUT position or depth, or after GP0(01h). Only the software
// back end turns it on; the OpenGL back end's software copy reads CLUTs from VRAM as OpenGL does.
struct SwClutCache {
    bool on;
    int32_t key; // depth, row and column of the loaded CLUT; kSwClutNone when empty
    uint16_t entries[256];
};
inline constexpr int32_t kSwClutNone = -1;

// A modulation's colour for every texel word, so that a textured pixel takes one lookup: the
// last few modulations a primitive used are kept, as a scene draws many primitives under few of
// them. Derived data only: an entry is a pure function of its key.
struct SwModLookup {
    uint32_t key;  // the modulation and mask-set bit it was built for; 0 while empty
    uint32_t used; // when a primitive last used it, in primitives
    uint16_t colour[1 << 16];
    uint16_t after_last = 0; // read, never used, by loops that gather an entry with the next one
};
inline constexpr int kSwModLookups = 4;
inline constexpr int kSwWideSlots = 4;
inline constexpr int32_t kSwWideNoKey = -1;

// The rasteriser's whole state, on the main thread.
struct SwRasterRecord {
    uint16_t* g_vram = nullptr; // the 1x VRAM image drawn into, not owned
    // Drawing area, inclusive.
    int32_t g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = kVramWidth - 1, g_clip_y2 = kVramHeight - 1;
    int32_t g_semi_trans_enabled = 0;
    int32_t g_semi_trans_mode = 0;
    int32_t g_mask_set_bit = 0;
    int32_t g_mask_check_bit = 0;
    uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0; // units of 8 texels
    uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16; // 5-bit scale, 16 is neutral
    int32_t g_raw_texture = 0;
    SwClutCache g_clut_cache = {false, kSwClutNone, {}};
    SwModLookup* g_mod_lookups = nullptr; // kSwModLookups of them, owned; made on first use
    uint32_t g_mod_lookup_clock = 0;
    int32_t g_texture_filter_req = 0;
    int32_t g_texture_filter = 0;
    int32_t g_faithful_authority = 0;
    int32_t g_precise_valid = 0;
    int32_t g_precise_x16[3] = {}, g_precise_y16[3] = {}; // 16.16 fixed point, 1x coordinates
    int32_t g_perspective_valid = 0;
    float g_perspective_q[3] = {};
    int32_t g_perspective_triangles = 0;
    int32_t g_scale = 1;
    uint16_t* g_hr = nullptr; // scaled copy of VRAM, owned; null at scale 1
    int32_t g_hr_w = kVramWidth, g_hr_h = kVramHeight;
    int32_t g_uv_lim[4] = {0, 0, 255, 255}; // u min, v min, u max, v max for the bilinear filter

    // Wide surfaces (1x units): surface width with both margins, one side margin, the current
    // target and the key (VRAM x of the 4:3 buffer) it widens, and the packet's view inside it.
    int32_t g_wide_w = 0, g_wide_off = 0;
    uint16_t* g_wide_cur = nullptr;
    int32_t g_wide_cur_base = 0;
    int32_t g_wide_view_shift = 0, g_wide_view_pad_left = 0, g_wide_view_pad_right = 0;
    // The surfaces themselves (owned) and the key of each.
    uint16_t* g_wide_surf[kSwWideSlots] = {};
    int32_t g_wide_base[kSwWideSlots] = {kSwWideNoKey, kSwWideNoKey, kSwWideNoKey, kSwWideNoKey};
    int32_t g_view_enabled = 0;
};
extern SwRasterRecord g_sw;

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
