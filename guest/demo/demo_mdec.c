/* The picture: PICTURE.MDC (made by tools/demo-assets) is linked into the EXE; its tables and
   run-length data go to the MDEC through the data register, the 15-bit macroblocks come back
   through the same register, each as its four 8x8 blocks (Y1, Y2, Y3, Y4) that are put in place
   here, and go to VRAM one 16x16 block at a time. */
#include "demo.h"

#define MDEC_DATA REG32(0x1F801820)
#define MDEC_CTRL REG32(0x1F801824)

extern const uint32_t demo_picture[];

static uint32_t block[128];

uint32_t mdec_show_picture(void) {
    const uint32_t* p = demo_picture;
    if (p[0] != 0x444D5746u) return 0; /* "FWMD" */
    uint32_t w = p[1] & 0xFFFF, h = p[1] >> 16, words = p[2];
    MDEC_CTRL = 0x80000000u; /* reset */
    MDEC_DATA = 0x40000001u; /* luma and colour quantisation tables */
    for (int i = 0; i < 32; ++i)
        MDEC_DATA = p[3 + i];
    MDEC_DATA = 0x60000000u; /* transform table */
    for (int i = 0; i < 32; ++i)
        MDEC_DATA = p[35 + i];
    MDEC_DATA = 0x38000000u | words; /* decode to 15-bit pixels */
    for (uint32_t i = 0; i < words; ++i)
        MDEC_DATA = p[67 + i];
    for (uint32_t my = 0; my < h; my += 16) {
        for (uint32_t mx = 0; mx < w; mx += 16) {
            /* Word i of 8x8 block b: two pixels of row i / 4 from column 2 (i % 4). */
            for (int b = 0; b < 4; ++b)
                for (int i = 0; i < 32; ++i) {
                    for (int t = 0; t < 1000 && (MDEC_CTRL & 0x80000000u); ++t) {
                    }
                    block[(i / 4 + 8 * (b >> 1)) * 8 + i % 4 + 4 * (b & 1)] = MDEC_DATA;
                }
            gpu_upload(PIC_X + (int)mx, (int)my, 16, 16, block);
        }
    }
    return words;
}
