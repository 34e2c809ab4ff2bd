/* Sound: the instrument sample goes to SPU RAM by DMA4 at start; voice 1 plays a tone for the
   first half second and voice 0 plays a short melody that repeats, one note per 16 frames. */
#include "demo.h"

#define SPU_VOICE(v, r) REG16(0x1F801C00 + 16 * (v) + (r))
#define SPU_MAIN_VOL_L REG16(0x1F801D80)
#define SPU_MAIN_VOL_R REG16(0x1F801D82)
#define SPU_KEY_ON REG16(0x1F801D88)
#define SPU_KEY_OFF REG16(0x1F801D8C)
#define SPU_TRANSFER_ADDR REG16(0x1F801DA6)
#define SPU_CTRL REG16(0x1F801DAA)
#define SPU_TRANSFER_CTRL REG16(0x1F801DAC)
#define SPU_STAT REG16(0x1F801DAE)

#define SAMPLE_ADDR 0x1000 /* bytes into SPU RAM, past the capture buffers */
#define NOTE_FRAMES 16
#define TONE_FRAMES 30

extern const uint8_t demo_sample[];
extern const uint8_t demo_sample_end[];

/* Pitches for the sample's 787.5 Hz at 0x1000: C5 D5 E5 F5 G5 A5 B5 C6. */
static const uint16_t note_pitch[8] = {0x0AA0, 0x0BEF, 0x0D65, 0x0E2E,
                                       0x0FEE, 0x1202, 0x1412, 0x1541};
static const uint8_t melody[8] = {0, 2, 4, 2, 3, 1, 6, 7};

static void spu_wait_mode(uint16_t mode) {
    for (int i = 0; i < 100000 && (SPU_STAT & 0x30) != mode; ++i) {
    }
}

static void voice_setup(int v, uint16_t pitch) {
    SPU_VOICE(v, 0x0) = 0x2000;
    SPU_VOICE(v, 0x2) = 0x2000;
    SPU_VOICE(v, 0x4) = pitch;
    SPU_VOICE(v, 0x6) = SAMPLE_ADDR / 8;
    SPU_VOICE(v, 0x8) = 0x00FF; /* fast attack, no decay below full */
    SPU_VOICE(v, 0xA) = 0x5FC8; /* slow sustain fall, short release */
}

void spu_init(void) {
    uint32_t bytes = (uint32_t)(demo_sample_end - demo_sample);
    SPU_CTRL = 0x0000;
    spu_wait_mode(0x00);
    SPU_CTRL = 0xC000; /* on, unmuted */
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_KEY_OFF = 0xFFFF;
    SPU_TRANSFER_CTRL = 0x0004;
    SPU_TRANSFER_ADDR = SAMPLE_ADDR / 8;
    SPU_CTRL = 0xC020; /* DMA write */
    spu_wait_mode(0x20);
    DMA_MADR(4) = (uint32_t)demo_sample & 0x00FFFFFFu;
    DMA_BCR(4) = ((bytes / 64) << 16) | 16;
    DMA_CHCR(4) = 0x01000201;
    for (int i = 0; i < 1000000 && (DMA_CHCR(4) & 0x01000000u); ++i) {
    }
    SPU_CTRL = 0xC000;
    spu_wait_mode(0x00);
    voice_setup(0, note_pitch[0]);
    voice_setup(1, 0x1000);
}

void spu_frame(struct DemoState* st) {
    if (st->frame == 0) SPU_KEY_ON = 0x0002;
    if (st->frame == TONE_FRAMES) SPU_KEY_OFF = 0x0002;
    if (st->frame % NOTE_FRAMES == 0) {
        SPU_VOICE(0, 0x4) = note_pitch[melody[st->melody_step & 7]];
        SPU_KEY_ON = 0x0001;
        st->melody_step = (st->melody_step + 1) & 7;
    } else if (st->frame % NOTE_FRAMES == NOTE_FRAMES - 3) {
        SPU_KEY_OFF = 0x0001;
    }
}
