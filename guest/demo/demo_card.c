/* The demo's save: one save file on the card in socket 0, written and read through the BIOS's
   card file functions as a game does, so that card managers list it with its title and icon.
   The file's first frame is the title frame, the second its icon, the third the demo's data. */
#include "demo.h"

#define SAVE_NAME "bu00:BASLUS-00001DEMO"
#define OPEN_READ 0x001
#define OPEN_WRITE 0x002
#define OPEN_CREATE 0x200
#define SAVE_BLOCKS 1
#define FRAME_BYTES 128
#define SAVE_FRAMES 3
#define DATA_FRAME 2

/* Title frame: "SC", the icon's frame count (11h: one frame, no animation), the blocks the
   file uses, the title in Shift-JIS and the icon's 16-colour palette. */
#define ICON_ONE_FRAME 0x11
#define TITLE_AT 4
#define TITLE_BYTES 64
#define PALETTE_AT 0x60
#define ICON_SIDE 16

/* Shift-JIS full-width forms, as titles are stored. */
#define SJIS_SPACE 0x8140u
#define SJIS_DIGIT_0 0x824Fu
#define SJIS_LETTER_A 0x8260u

static const char save_title[] = "FENWARP DEMO";

/* Black (transparent), the cube's blue, its light face and white, as 15-bit colours. */
static const uint16_t icon_palette[] = {0x0000, 0x5400, 0x7E73, 0x7FFF};

static uint8_t save_file[SAVE_FRAMES * FRAME_BYTES] __attribute__((aligned(4)));

static void put_sjis(uint8_t* at, uint32_t code) {
    at[0] = (uint8_t)(code >> 8);
    at[1] = (uint8_t)code;
}

static void write_title(uint8_t* frame) {
    uint8_t* at = frame + TITLE_AT;
    for (const char* c = save_title; *c && at + 2 <= frame + TITLE_AT + TITLE_BYTES; ++c, at += 2) {
        if (*c >= 'A' && *c <= 'Z')
            put_sjis(at, SJIS_LETTER_A + (uint32_t)(*c - 'A'));
        else if (*c >= '0' && *c <= '9')
            put_sjis(at, SJIS_DIGIT_0 + (uint32_t)(*c - '0'));
        else
            put_sjis(at, SJIS_SPACE);
    }
}

/* A cube seen corner-on: a light top face over a blue body, with a white outline. */
static uint32_t icon_index(int x, int y) {
    if (x < 2 || x > 13 || y < 2 || y > 13) return 0;
    if (x == 2 || x == 13 || y == 2 || y == 13) return 3;
    return y < 6 ? 2 : 1;
}

static void write_icon(uint8_t* palette, uint8_t* pixels) {
    for (uint32_t i = 0; i < sizeof(icon_palette) / sizeof(icon_palette[0]); ++i) {
        palette[2 * i] = (uint8_t)icon_palette[i];
        palette[2 * i + 1] = (uint8_t)(icon_palette[i] >> 8);
    }
    for (int y = 0; y < ICON_SIDE; ++y)
        for (int x = 0; x < ICON_SIDE; x += 2)
            pixels[(y * ICON_SIDE + x) / 2] =
                (uint8_t)(icon_index(x, y) | icon_index(x + 1, y) << 4);
}

static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int card_save(uint32_t value) {
    bios_memset(save_file, 0, sizeof(save_file));
    uint8_t* title = save_file;
    title[0] = 'S';
    title[1] = 'C';
    title[2] = ICON_ONE_FRAME;
    title[3] = SAVE_BLOCKS;
    write_title(title);
    write_icon(title + PALETTE_AT, save_file + FRAME_BYTES);
    uint8_t* data = save_file + DATA_FRAME * FRAME_BYTES;
    put32(data, SAVE_MAGIC);
    put32(data + 4, value);
    /* The file is made on the first save and written over on the next ones. */
    int fd = bios_open(SAVE_NAME, OPEN_WRITE);
    if (fd < 0) fd = bios_open(SAVE_NAME, OPEN_CREATE | SAVE_BLOCKS << 16);
    if (fd < 0) return -CARD_STEP_OPEN;
    int n = bios_write(fd, save_file, sizeof(save_file));
    bios_close(fd);
    return n == (int)sizeof(save_file) ? 0 : -CARD_STEP_TRANSFER;
}

int card_load(uint32_t* value) {
    int fd = bios_open(SAVE_NAME, OPEN_READ);
    if (fd < 0) return -CARD_STEP_OPEN;
    int n = bios_read(fd, save_file, sizeof(save_file));
    bios_close(fd);
    if (n != (int)sizeof(save_file)) return -CARD_STEP_TRANSFER;
    const uint8_t* data = save_file + DATA_FRAME * FRAME_BYTES;
    if (save_file[0] != 'S' || save_file[1] != 'C' || get32(data) != SAVE_MAGIC)
        return -CARD_STEP_CONTENT;
    *value = get32(data + 4);
    return 0;
}
