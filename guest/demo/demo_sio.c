/* Socket 0 through the SIO0 registers, polled: a digital pad poll each frame and raw 128-byte
   memory-card sector reads and writes. Every wait has a bound, so a missing device costs a few
   microseconds and reports -step instead of hanging the demo. */
#include "demo.h"

#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG32(0x1F801044)
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)

#define CTRL_SELECT 0x1003u /* TX enable, /JOY select, RX enable; socket 0 */
#define CTRL_ACK 0x0010u

static int port_ready;

static void port_init(void) {
    if (port_ready) return;
    JOY_CTRL = 0x0040; /* reset */
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = 0;
    port_ready = 1;
}

static void pause(int n) {
    for (volatile int i = 0; i < n; ++i) {
    }
}

/* One byte out and its answer in; -1 when nothing comes back in time. */
static int exchange(uint8_t out) {
    JOY_DATA = out;
    for (int i = 0; i < 2000; ++i) {
        if (JOY_STAT & 0x2u) {
            int in = JOY_DATA;
            JOY_CTRL = (uint16_t)(CTRL_SELECT | CTRL_ACK);
            return in;
        }
    }
    return -1;
}

static void select_socket(void) {
    port_init();
    JOY_CTRL = (uint16_t)(CTRL_SELECT | CTRL_ACK);
    pause(40);
}

static void deselect(void) {
    JOY_CTRL = 0;
    pause(40);
}

int pad_read(void) {
    select_socket();
    int r = exchange(0x01);
    int id = r < 0 ? -1 : exchange(0x42);
    int tap = id < 0 ? -1 : exchange(0x00);
    int lo = tap < 0 ? -1 : exchange(0x00);
    int hi = lo < 0 ? -1 : exchange(0x00);
    deselect();
    if (hi < 0 || tap != 0x5A) return -1;
    return lo | (hi << 8);
}

int card_write_sector(int sector, const uint8_t* data) {
    uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    uint8_t sum = (uint8_t)(msb ^ lsb);
    int step = 1;
    select_socket();
    if (exchange(0x81) < 0) goto fail;
    step = 2;
    if (exchange(0x57) < 0 || exchange(0x00) != 0x5A || exchange(0x00) != 0x5D) goto fail;
    step = 3;
    if (exchange(msb) < 0 || exchange(lsb) < 0) goto fail;
    step = 4;
    for (int i = 0; i < 128; ++i) {
        sum ^= data[i];
        if (exchange(data[i]) < 0) goto fail;
    }
    step = 5;
    if (exchange(sum) < 0 || exchange(0x00) != 0x5C || exchange(0x00) != 0x5D) goto fail;
    step = 6;
    if (exchange(0x00) != 0x47) goto fail;
    deselect();
    return 0;
fail:
    deselect();
    return -step;
}

int card_read_sector(int sector, uint8_t* data) {
    uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    int step = 1;
    select_socket();
    if (exchange(0x81) < 0) goto fail;
    step = 2;
    if (exchange(0x52) < 0 || exchange(0x00) != 0x5A || exchange(0x00) != 0x5D) goto fail;
    step = 3;
    if (exchange(msb) < 0 || exchange(lsb) < 0) goto fail;
    step = 4;
    if (exchange(0x00) != 0x5C || exchange(0x00) != 0x5D) goto fail;
    step = 5;
    if (exchange(0x00) != msb || exchange(0x00) != lsb) goto fail;
    step = 6;
    uint8_t sum = (uint8_t)(msb ^ lsb);
    for (int i = 0; i < 128; ++i) {
        int b = exchange(0x00);
        if (b < 0) goto fail;
        data[i] = (uint8_t)b;
        sum ^= (uint8_t)b;
    }
    step = 7;
    if (exchange(0x00) != sum) goto fail;
    step = 8;
    if (exchange(0x00) != 0x47) goto fail;
    deselect();
    return 0;
fail:
    deselect();
    return -step;
}
