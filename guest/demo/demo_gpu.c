/* Drawing: the GPU's display set-up, texture uploads, and each frame's ordering table (the cube,
   transformed and lit by the GTE) followed by a chain of 2D overlay packets (text and sprites). */
#include "demo.h"
#include "demo_font.h"
#include "demo_gte.h"

#define OT_LEN 256
#define POOL_WORDS 4096
#define HUD_POOL_WORDS 1024
#define CUBE 96
/* The text column is drawn through the drawing offset from this far right of its place, so that
   every one of its glyphs lies left of the screen's first third: a widened picture moves the
   whole column to its left edge as one (see game_widescreen.toml.in). The pixels are the same. */
#define TEXT_COLUMN_ORIGIN 160

static uint32_t ot[OT_LEN] __attribute__((aligned(4)));
static uint32_t pool[POOL_WORDS] __attribute__((aligned(4)));
static uint32_t pool_used;
/* The HUD's text packets live apart from the scene's, between the linker's _hud_pool_start and
   _hud_pool_end, so the game configuration can name them as the HUD (demo.ld). */
static uint32_t hud_pool[HUD_POOL_WORDS] __attribute__((aligned(4), section(".bss.hud_pool")));
static uint32_t hud_used;
static uint32_t* chain_last; /* the last packet of the overlay chain */
static uint32_t chain_head;

static const int16_t cube_vertices[8][3] = {
    {-CUBE, -CUBE, -CUBE}, {CUBE, -CUBE, -CUBE}, {-CUBE, CUBE, -CUBE}, {CUBE, CUBE, -CUBE},
    {-CUBE, -CUBE, CUBE},  {CUBE, -CUBE, CUBE},  {-CUBE, CUBE, CUBE},  {CUBE, CUBE, CUBE},
};

/* Each face: top-left, top-right, bottom-left, bottom-right seen from outside, and its normal. */
static const uint8_t cube_faces[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7},
};
static const int16_t cube_normals[6][3] = {
    {0, 0, -4096}, {0, 0, 4096}, {-4096, 0, 0}, {4096, 0, 0}, {0, -4096, 0}, {0, 4096, 0},
};

/* Base colours (blue, green, red bytes as the GPU takes them: 0xBBGGRR), changed by Cross. */
static const uint32_t cube_colours[4] = {0x808080, 0x4080C0, 0x60C060, 0xC07050};

/* Where the light comes from, in world space (a unit vector, 4096 = 1.0). */
static const int32_t light_dir[3] = {-1638, -2048, -3154};

static void gpu_wait_ready(void) {
    for (int i = 0; i < 100000 && !(GPUSTAT & 0x04000000u); ++i) {
    }
}

static void dma_wait(int ch) {
    for (int i = 0; i < 1000000 && (DMA_CHCR(ch) & 0x01000000u); ++i) {
    }
}

void gpu_init(void) {
    DPCR = DPCR | 0x08080800u; /* DMA2 (GPU), DMA4 (SPU), DMA6 (ordering-table clear) */
    GP1 = 0x00000000;          /* reset */
    GP1 = 0x03000001;          /* display off until the first frame is drawn */
    GP1 = 0x06C60260;          /* horizontal display range */
    GP1 = 0x07040010;          /* vertical display range, 240 lines */
    GP1 = 0x08000001;          /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000;          /* display from VRAM (0, 0) */
    GP1 = 0x04000002;          /* DMA: CPU to GP0 */
}

void gpu_upload(int x, int y, int w, int h, const void* pixels) {
    const uint32_t* p = (const uint32_t*)pixels;
    uint32_t words = (uint32_t)(w * h + 1) / 2;
    gpu_wait_ready();
    GP0 = 0x01000000; /* clear the texture cache: the texture may have been sampled before */
    GP0 = 0xA0000000;
    GP0 = ((uint32_t)y << 16) | (uint32_t)x;
    GP0 = ((uint32_t)h << 16) | (uint32_t)w;
    for (uint32_t i = 0; i < words; ++i)
        GP0 = p[i];
}

void font_upload(void) {
    /* 4-bit glyphs, 16 cells of 8x8 per row: 128 pixels = 32 halfwords per line, 3 rows. */
    static uint16_t image[24 * 32];
    for (int i = 0; i < 24 * 32; ++i)
        image[i] = 0;
    for (int g = 0; g < FONT_GLYPHS; ++g) {
        int cx = (g % 16) * 8;
        int cy = (g / 16) * 8;
        for (int row = 0; row < 7; ++row) {
            uint32_t bits = font_rows[g][row];
            for (int col = 0; col < 5; ++col) {
                if (!(bits & (0x10u >> col))) continue;
                int x = cx + col;
                int y = cy + row;
                image[y * 32 + x / 4] |= (uint16_t)(1u << ((x & 3) * 4));
            }
        }
    }
    gpu_upload(FONT_X, 0, 32, 24, image);
    static const uint16_t clut[16] = {0x0000, 0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gpu_upload(FONT_X, FONT_CLUT_Y, 16, 1, clut);
}

static uint32_t* take(uint32_t* base, uint32_t* used, uint32_t size, uint32_t words) {
    if (*used + words + 1 > size) return 0;
    uint32_t* p = &base[*used];
    *used += words + 1;
    p[0] = words << 24;
    return p;
}

static uint32_t* packet(uint32_t words) {
    return take(pool, &pool_used, POOL_WORDS, words);
}

static void ot_insert(uint32_t z, uint32_t* p) {
    p[0] = (p[0] & 0xFF000000u) | (ot[z] & 0x00FFFFFFu);
    ot[z] = (ot[z] & 0xFF000000u) | ((uint32_t)p & 0x00FFFFFFu);
}

static void chain_add(uint32_t* p) {
    p[0] |= 0x00FFFFFFu;
    if (chain_last)
        chain_last[0] = (chain_last[0] & 0xFF000000u) | ((uint32_t)p & 0x00FFFFFFu);
    else
        chain_head = (uint32_t)p & 0x00FFFFFFu;
    chain_last = p;
}

static int32_t mul12(int32_t a, int32_t b) {
    return (a * b) >> 12;
}

static void set_matrices(const struct DemoState* st) {
    int32_t sx = isin(st->angle_x), cx = icos(st->angle_x);
    int32_t sy = isin(st->angle_y), cy = icos(st->angle_y);
    /* R = Ry * Rx */
    int32_t r[3][3] = {
        {cy, mul12(sy, sx), mul12(sy, cx)},
        {0, cx, -sx},
        {-sy, mul12(cy, sx), mul12(cy, cx)},
    };
    GTE_SET_CTRL(0, (r[0][0] & 0xFFFF) | (r[0][1] << 16));
    GTE_SET_CTRL(1, (r[0][2] & 0xFFFF) | (r[1][0] << 16));
    GTE_SET_CTRL(2, (r[1][1] & 0xFFFF) | (r[1][2] << 16));
    GTE_SET_CTRL(3, (r[2][0] & 0xFFFF) | (r[2][1] << 16));
    GTE_SET_CTRL(4, r[2][2]);
    GTE_SET_CTRL(5, 0);
    GTE_SET_CTRL(6, 0);
    GTE_SET_CTRL(7, 640);
    /* Light matrix row 0 = light direction times R: the light stays put while the cube turns. */
    int32_t l[3];
    for (int j = 0; j < 3; ++j)
        l[j] = (light_dir[0] * r[0][j] + light_dir[1] * r[1][j] + light_dir[2] * r[2][j]) >> 12;
    GTE_SET_CTRL(8, (l[0] & 0xFFFF) | (l[1] << 16));
    GTE_SET_CTRL(9, l[2] & 0xFFFF);
    GTE_SET_CTRL(10, 0);
    GTE_SET_CTRL(11, 0);
    GTE_SET_CTRL(12, 0);
    GTE_SET_CTRL(13, 0x600); /* ambient light */
    GTE_SET_CTRL(14, 0x600);
    GTE_SET_CTRL(15, 0x600);
    GTE_SET_CTRL(16, 0x1000); /* white light colour from light 1 */
    GTE_SET_CTRL(17, 0x10000000);
    GTE_SET_CTRL(18, 0);
    GTE_SET_CTRL(19, 0x1000);
    GTE_SET_CTRL(20, 0);
    GTE_SET_CTRL(24, 160 << 16); /* screen centre */
    GTE_SET_CTRL(25, 120 << 16);
    GTE_SET_CTRL(26, 320); /* projection distance */
    GTE_SET_CTRL(30, 64);  /* Z scale for AVSZ4: four depths of ~640 give ~40 */
}

static uint32_t vxy(const int16_t* v) {
    return ((uint32_t)v[1] << 16) | ((uint32_t)v[0] & 0xFFFF);
}

static void draw_cube(const struct DemoState* st) {
    set_matrices(st);
    uint32_t base = cube_colours[st->colour & 3];
    for (int f = 0; f < 6; ++f) {
        const uint8_t* q = cube_faces[f];
        uint32_t v0 = vxy(cube_vertices[q[0]]), z0 = (uint32_t)cube_vertices[q[0]][2];
        uint32_t v1 = vxy(cube_vertices[q[1]]), z1 = (uint32_t)cube_vertices[q[1]][2];
        uint32_t v2 = vxy(cube_vertices[q[2]]), z2 = (uint32_t)cube_vertices[q[2]][2];
        GTE_SET(0, v0);
        GTE_SET(1, z0);
        GTE_SET(2, v1);
        GTE_SET(3, z1);
        GTE_SET(4, v2);
        GTE_SET(5, z2);
        GTE_RTPT();
        GTE_NCLIP();
        int32_t facing;
        GTE_GET(24, facing);
        if (facing <= 0) continue;
        uint32_t s0, s1, s2, s3;
        GTE_GET(12, s0);
        GTE_GET(13, s1);
        GTE_GET(14, s2);
        uint32_t v3 = vxy(cube_vertices[q[3]]), z3 = (uint32_t)cube_vertices[q[3]][2];
        GTE_SET(0, v3);
        GTE_SET(1, z3);
        GTE_RTPS();
        GTE_GET(14, s3);
        GTE_AVSZ4();
        uint32_t otz;
        GTE_GET(7, otz);
        const int16_t* n = cube_normals[f];
        GTE_SET(0, vxy(n));
        GTE_SET(1, (uint32_t)n[2]);
        GTE_SET(6, base | 0x2C000000u);
        GTE_NCCS();
        uint32_t colour;
        GTE_GET(22, colour);
        if (otz < 1) otz = 1;
        if (otz >= OT_LEN) otz = OT_LEN - 1;
        uint32_t* p = packet(9);
        if (!p) return;
        p[1] = 0x2C000000u | (colour & 0xFFFFFF); /* textured quad, blended with the light */
        p[2] = s0;
        p[3] = (0u << 16) | 0x0000; /* uv (0,0), no palette */
        p[4] = s1;
        p[5] = ((uint32_t)((TEX_X / 64) | (2 << 7)) << 16) | 0x003F; /* page, uv (63,0) */
        p[6] = s2;
        p[7] = 0x3F00; /* uv (0,63) */
        p[8] = s3;
        p[9] = 0x3F3F;
        ot_insert(otz, p);
    }
}

static void draw_mode(uint32_t page) {
    uint32_t* p = packet(1);
    if (!p) return;
    p[1] = 0xE1000000u | page | (1u << 9) | (1u << 10);
    chain_add(p);
}

static void draw_offset(int x, uint32_t y) {
    uint32_t* p = packet(1);
    if (!p) return;
    p[1] = 0xE5000000u | (y << 11) | ((uint32_t)x & 0x7FF);
    chain_add(p);
}

static void sprite(int x, int y, int w, int h, int u, int v, uint32_t colour) {
    uint32_t* p = packet(4);
    if (!p) return;
    p[1] = 0x64000000u | colour;
    p[2] = ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF);
    p[3] = ((uint32_t)v << 8) | (uint32_t)u;
    p[4] = ((uint32_t)h << 16) | (uint32_t)w;
    chain_add(p);
}

/* A full-width Shift-JIS character (lead byte 0x81 or 0x82, then its trail byte) as the font's
   character: digits, letters (small ones as capitals), space and the font's marks; 0 for any other.
   Translated texts arrive in this form. */
static char full_width(uint32_t lead, uint32_t trail) {
    if (lead == 0x82) {
        if (trail >= 0x4F && trail <= 0x58) return (char)('0' + trail - 0x4F);
        if (trail >= 0x60 && trail <= 0x79) return (char)('A' + trail - 0x60);
        if (trail >= 0x81 && trail <= 0x9A) return (char)('A' + trail - 0x81);
        return 0;
    }
    if (trail == 0x40) return ' ';
    if (trail == 0x46) return ':';
    if (trail == 0x7C) return '-';
    if (trail == 0x44) return '.';
    return 0;
}

/* Kept a function of its own (never inlined or specialised) with the text in a2, so the host's
   translation sees every text the demo writes on screen; the x after the text. */
static __attribute__((noipa)) int text(int x, int y, const char* s) {
    const uint32_t clut = (FONT_X / 16) | (FONT_CLUT_Y << 6);
    for (; *s; ++s, x += 6) {
        char c = *s;
        uint32_t lead = (uint8_t)c;
        if ((lead == 0x81 || lead == 0x82) && s[1]) {
            ++s;
            c = full_width(lead, (uint8_t)s[0]);
        }
        int g = 0;
        while (g < FONT_GLYPHS && font_chars[g] != c)
            ++g;
        if (g == 0 || g == FONT_GLYPHS) continue; /* space or a character the font lacks */
        uint32_t* p = take(hud_pool, &hud_used, HUD_POOL_WORDS, 3);
        if (!p) return x;
        p[1] = 0x74808080u;
        p[2] = ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF);
        p[3] = (clut << 16) | ((uint32_t)((g / 16) * 8) << 8) | (uint32_t)((g % 16) * 8);
        chain_add(p);
    }
    return x;
}

/* A number of `digits` hexadecimal digits drawn at x; the x after it. */
static int hex(int x, int y, uint32_t v, int digits) {
    char digits_text[9];
    char* d = digits_text;
    for (int i = digits - 1; i >= 0; --i) {
        uint32_t n = (v >> (4 * i)) & 15;
        *d++ = (char)(n < 10 ? '0' + n : 'A' + n - 10);
    }
    *d = 0;
    return text(x, y, digits_text);
}

static void draw_overlay(const struct DemoState* st, uint32_t y0) {
    const int x = 8 - TEXT_COLUMN_ORIGIN;
    draw_mode((FONT_X / 64) | (0 << 7));
    draw_offset(TEXT_COLUMN_ORIGIN, y0);
    /* The title sits low on the left: the host's frame-rate readout covers the top-left corner. */
    text(x, 200, "FENWARP DEMO");
    /* Each label is a text of its own, so a translated label moves the value after it. */
    hex(text(x, 20, "FRAME "), 20, st->frame, 6);
    int at = hex(text(x, 212, "COLOUR "), 212, st->colour, 1);
    hex(text(at, 212, "  PAD "), 212, st->buttons, 4);
    at = hex(text(x, 224, "SAVE "), 224, st->saved_value, 8);
    hex(text(at, 224, " LOAD "), 224, st->loaded_value, 8);
    draw_offset(0, y0);
    /* The MDEC picture in the top-right corner, and the texture as a sprite circling it. */
    draw_mode((PIC_X / 64) | (2 << 7));
    sprite(248, 8, 64, 48, 0, 0, 0x808080);
    draw_mode((TEX_X / 64) | (2 << 7));
    int32_t a = (int32_t)(st->frame * 2);
    sprite(272 + (isin((uint32_t)a) * 40 >> 12), 120 + (icos((uint32_t)a) * 40 >> 12), 16, 16, 24,
           24, 0x808080);
}

void gpu_frame(const struct DemoState* st) {
    uint32_t buffer = st->frame & 1;
    uint32_t y0 = buffer ? 240 : 0;
    dma_wait(2);
    dma_wait(6);
    pool_used = 0;
    hud_used = 0;
    chain_last = 0;
    chain_head = 0x00FFFFFF;
    DMA_MADR(6) = (uint32_t)&ot[OT_LEN - 1] & 0x00FFFFFFu;
    DMA_BCR(6) = OT_LEN;
    DMA_CHCR(6) = 0x11000002;
    dma_wait(6);
    draw_cube(st);
    draw_overlay(st, y0);
    ot[0] = chain_head; /* the overlay is drawn after every depth of the ordering table */

    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 9) | (1u << 10);
    GP0 = 0xE2000000u;
    GP0 = 0xE3000000u | (y0 << 10);
    GP0 = 0xE4000000u | ((y0 + 239) << 10) | 319;
    GP0 = 0xE5000000u | (y0 << 11);
    GP0 = 0xE6000000u;
    GP0 = 0x02302018u; /* clear to a dark blue */
    GP0 = y0 << 16;
    GP0 = (240u << 16) | 320;
    gpu_wait_ready();
    DMA_MADR(2) = (uint32_t)&ot[OT_LEN - 1] & 0x00FFFFFFu;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;
    dma_wait(2);
    /* Show the buffer just drawn. */
    GP1 = 0x05000000u | (y0 << 10);
    GP1 = 0x03000000;
}
