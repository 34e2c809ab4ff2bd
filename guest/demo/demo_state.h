/* The demo's whole logical state, one block at a fixed address (see demo.ld). The host hashes
   it for --dump-state-digest, so it holds no pointers, timings or anything a run's speed moves. */
#ifndef DEMO_STATE_H
#define DEMO_STATE_H

#define DEMO_MAGIC 0x4F4D4544u /* "DEMO" */
#define SAVE_MAGIC 0x53445746u /* "FWDS" */

struct DemoState {
    uint32_t magic;
    uint32_t frame;   /* VBlanks handled since the first frame */
    uint32_t angle_x; /* 256 units per turn */
    uint32_t angle_y;
    uint32_t colour;  /* index into the cube colours, changed by Cross */
    uint32_t buttons; /* active-high, this frame */
    uint32_t buttons_prev;
    uint32_t saves;         /* saves written this run */
    uint32_t saved_value;   /* the last value saved on the card */
    uint32_t loaded_value;  /* the value read back from the card at start (0: none) */
    uint32_t card_status;   /* 0 ok, else the failing step of the last card load or save */
    uint32_t texture_bytes; /* TEXTURE.BIN as read from the disc */
    uint32_t texture_sum;
    uint32_t picture_words; /* MDEC words decoded */
    uint32_t melody_step;
    uint32_t pad_present;
    uint32_t reserved[48];
};

#endif
