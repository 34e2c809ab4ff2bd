/* Socket 0 through the SIO0 registers, polled: a digital pad poll each frame. Every wait has a
   bound, so a missing pad costs a few microseconds instead of hanging the demo. The card in the
   same socket is the BIOS's (demo_card.c), which finds the port set up here. */
#include "demo.h"

#define JOY_DATA REG8(0x1F801040)
#define JOY_STAT REG32(0x1F801044)
#define JOY_MODE REG16(0x1F801048)
#define JOY_CTRL REG16(0x1F80104A)
#define JOY_BAUD REG16(0x1F80104E)

#define CTRL_SELECT 0x1003u /* TX enable, /JOY select, RX enable; socket 0 */
#define CTRL_ACK 0x0010u

static int port_ready;

void sio_port_init(void) {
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
    sio_port_init();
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
