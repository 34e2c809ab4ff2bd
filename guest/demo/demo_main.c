/* The demo's start-up and frame loop: the state moves on once per VBlank event and each frame is
   drawn from the state alone, so any CPU speed that finishes a frame in time draws the same. */
#include "demo.h"

struct DemoState demo_state __attribute__((section(".demo_state")));

static uint8_t texture_file[8192] __attribute__((aligned(4)));

/* Root counter 1 counts scanlines: the demo reports its busiest frame once, so tests can see
   that a frame's work fits well inside one frame (263 lines). Not state: it depends on speed.
   The counter wraps at 65536 lines, so a save that takes longer would not be seen anyway. */
#define T1_COUNT REG32(0x1F801110)
#define T1_MODE REG32(0x1F801114)
#define REPORT_FRAME 120

static uint32_t busiest_lines;

static const char texture_name[] = "cdrom:\\TEXTURE.BIN;1";

static void load_texture(struct DemoState* st) {
    int fd = bios_open(texture_name, 1);
    if (fd < 0) {
        bios_printf("DEMO: cannot open %s\n", texture_name);
        return;
    }
    int n = bios_read(fd, texture_file, sizeof(texture_file));
    bios_close(fd);
    if (n != (int)sizeof(texture_file)) {
        bios_printf("DEMO: TEXTURE.BIN read %d bytes\n", n);
        return;
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < sizeof(texture_file); ++i)
        sum = sum * 31u + texture_file[i];
    st->texture_bytes = (uint32_t)n;
    st->texture_sum = sum;
    gpu_upload(TEX_X, 0, 64, 64, texture_file);
}

static void load_save(struct DemoState* st) {
    uint32_t value = 0;
    int r = card_load(&value);
    st->card_status = (uint32_t)(r < 0 ? -r : 0);
    if (r < 0) return;
    st->loaded_value = value;
    st->colour = (value >> 16) & 3;
    bios_printf("DEMO: loaded save %08x\n", value);
}

static void write_save(struct DemoState* st) {
    uint32_t value = (st->colour << 16) | (st->frame & 0xFFFF);
    int r = card_save(value);
    st->card_status = (uint32_t)(r < 0 ? -r : 0);
    if (r < 0) {
        bios_printf("DEMO: save failed at step %d\n", -r);
        return;
    }
    st->saved_value = value;
    ++st->saves;
    bios_printf("DEMO: saved %08x\n", value);
}

static void update(struct DemoState* st) {
    int pad = pad_read();
    st->pad_present = pad >= 0;
    st->buttons_prev = st->buttons;
    st->buttons = pad >= 0 ? (~(uint32_t)pad & 0xFFFFu) : 0;
    uint32_t pressed = st->buttons & ~st->buttons_prev;
    st->angle_y += 1;
    if (st->buttons & BTN_LEFT) st->angle_y -= 3;
    if (st->buttons & BTN_RIGHT) st->angle_y += 3;
    if (st->buttons & BTN_UP) st->angle_x -= 2;
    if (st->buttons & BTN_DOWN) st->angle_x += 2;
    st->angle_x &= 0xFF;
    st->angle_y &= 0xFF;
    if (pressed & BTN_CROSS) st->colour = (st->colour + 1) & 3;
    if (pressed & BTN_START) write_save(st);
    spu_frame(st);
    ++st->frame;
}

int main(void) {
    struct DemoState* st = &demo_state;
    bios_memset(st, 0, sizeof(*st));
    st->magic = DEMO_MAGIC;

    enter_critical_section();
    gpu_init();
    int vblank = bios_open_event(0xF2000003u, 0x0002, 0x2000, 0);
    bios_enable_event(vblank);
    /* A software event is opened and closed again: the demo checks the event table's life cycle. */
    int probe = bios_open_event(0xF4000001u, 0x0002, 0x2000, 0);
    bios_enable_event(probe);
    bios_disable_event(probe);
    bios_close_event(probe);
    I_MASK = I_MASK | 1u;
    exit_critical_section();
    bios_printf("DEMO: start, vblank event %x\n", vblank);

    load_texture(st);
    bios_printf("DEMO: texture %d bytes, sum %08x\n", st->texture_bytes, st->texture_sum);
    sio_port_init();
    load_save(st);
    bios_wait_event(vblank);
    font_upload();
    st->picture_words = mdec_show_picture();
    spu_init();
    bios_printf("DEMO: picture %d words, running\n", st->picture_words);
    T1_MODE = 0x0100; /* clocked by HBlank, free-running */

    for (;;) {
        while (bios_test_event(vblank) == 0) {
        }
        uint32_t start = T1_COUNT, saves = st->saves;
        update(st);
        gpu_frame(st);
        uint32_t lines = (T1_COUNT - start) & 0xFFFF;
        /* A frame that saves waits for the card, as a game's does, so it is not a frame's work. */
        if (st->saves == saves && lines > busiest_lines) busiest_lines = lines;
        if (st->frame == REPORT_FRAME) bios_printf("DEMO: busiest frame %d lines\n", busiest_lines);
    }
}
