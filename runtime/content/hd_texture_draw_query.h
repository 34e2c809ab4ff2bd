// What a textured draw asks of the texture packs: its texture page, colour depth, the texel range
// it samples (after the texture window), its palette position and the VRAM image it reads.
#pragma once

#include <cstdint>

struct HdTextureDrawQuery {
    uint16_t page_x = 0; // VRAM word column of the texture page (multiple of 64)
    uint16_t page_y = 0; // VRAM row of the texture page (0 or 256)
    uint8_t mode = 0;    // 0 4-bit palette, 1 8-bit palette, 2 15-bit direct
    uint8_t u_min = 0;
    uint8_t u_max = 0;
    uint8_t v_min = 0;
    uint8_t v_max = 0;
    uint16_t clut_x = 0; // VRAM word column of the palette
    uint16_t clut_y = 0; // VRAM row of the palette
    const uint16_t* vram = nullptr;
    uint64_t vram_words = 0; // always the whole VRAM image, 0x80000 words
};
