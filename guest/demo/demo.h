/* The demo's shared declarations: hardware registers, BIOS calls and the parts' entry points. */
#ifndef DEMO_H
#define DEMO_H

typedef unsigned char uint8_t;
typedef signed char int8_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned int uint32_t;
typedef int int32_t;

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

#define I_MASK REG32(0x1F801074)
#define DPCR REG32(0x1F8010F0)
#define DMA_MADR(ch) REG32(0x1F801080 + 16 * (ch))
#define DMA_BCR(ch) REG32(0x1F801084 + 16 * (ch))
#define DMA_CHCR(ch) REG32(0x1F801088 + 16 * (ch))
#define GP0 REG32(0x1F801810)
#define GP1 REG32(0x1F801814)
#define GPUSTAT REG32(0x1F801814)

/* BIOS services (demo_bios.S). */
int bios_open(const char* name, int mode);
int bios_read(int fd, void* dst, int len);
int bios_write(int fd, const void* src, int len);
int bios_close(int fd);
void* bios_memset(void* dst, int byte, int len);
int bios_printf(const char* fmt, ...);
int bios_open_event(uint32_t cls, uint32_t kind, uint32_t mode, void* func);
int bios_close_event(int event);
int bios_wait_event(int event);
int bios_test_event(int event);
int bios_enable_event(int event);
int bios_disable_event(int event);
void enter_critical_section(void);
void exit_critical_section(void);

/* Pad bits of the active-high button word (the pad sends them active-low). */
#define BTN_START 0x0008u
#define BTN_UP 0x0010u
#define BTN_RIGHT 0x0020u
#define BTN_DOWN 0x0040u
#define BTN_LEFT 0x0080u
#define BTN_CROSS 0x4000u

/* Where things live in VRAM: two 320x240 display buffers, then textures right of them. */
#define TEX_X 640       /* cube texture, 64x64, 15-bit */
#define PIC_X 704       /* the MDEC picture, 64x48, 15-bit */
#define FONT_X 768      /* the font, 4-bit, 128x24 */
#define FONT_CLUT_Y 256 /* the font's palette row, at x = FONT_X */

#include "demo_state.h"

/* demo_gpu.c */
void gpu_init(void);
void gpu_upload(int x, int y, int w, int h, const void* pixels);
void gpu_frame(const struct DemoState* st);
void font_upload(void);

/* demo_spu.c */
void spu_init(void);
void spu_frame(struct DemoState* st);

/* demo_sio.c: -1 when no device answers */
void sio_port_init(void);
int pad_read(void);

/* demo_card.c: 0, or minus the step that failed */
#define CARD_STEP_OPEN 1
#define CARD_STEP_TRANSFER 2
#define CARD_STEP_CONTENT 3
int card_save(uint32_t value);
int card_load(uint32_t* value);

/* demo_mdec.c: decodes the built-in picture into VRAM; returns the words decoded */
uint32_t mdec_show_picture(void);

/* demo_math.c */
int32_t isin(uint32_t angle);
int32_t icos(uint32_t angle);

#endif
