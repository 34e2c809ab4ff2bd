/* InitPAD2/StartPAD2/StopPAD2 with the program's own buffers: the first is given as 4 bytes
   long and must never be written past them. Prints "PADBUF:" lines. */
#include "kcalls.h"

#define BUF_BYTES 0x24
#define FILL 0x55

volatile unsigned char buf1[BUF_BYTES], buf2[BUF_BYTES];

static void fill(volatile unsigned char* b) {
    for (int i = 0; i < BUF_BYTES; ++i)
        b[i] = FILL;
}

static void wait_vblanks(unsigned ev, int n) {
    while (n-- > 0)
        k_wait_event(ev);
}

void calls_main(void) {
    unsigned ev = k_open_event(EV_VBLANK_CLASS, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
    k_enable_event(ev);
    fill(buf1);
    fill(buf2);
    k_init_pad2((void*)buf1, 4, (void*)buf2, 0x22);
    k_printf("PADBUF: init %02x %02x %02x %02x guard %02x last %02x guard %02x\n", buf1[0], buf1[1],
             buf1[2], buf1[3], buf1[4], buf2[0x21], buf2[0x22]);
    k_start_pad2();
    buf2[0] = FILL;
    while (buf2[0] == FILL) {
    }
    wait_vblanks(ev, 2);
    k_printf("PADBUF: read %02x %02x %02x %02x guard %02x pad2 %02x %02x\n", buf1[0], buf1[1],
             buf1[2], buf1[3], buf1[4], buf2[0], buf2[1]);
    k_stop_pad2();
    buf1[0] = FILL;
    buf2[0] = FILL;
    wait_vblanks(ev, 5);
    k_printf("PADBUF: stopped %02x %02x\n", buf1[0], buf2[0]);
}
