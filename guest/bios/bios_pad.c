/* The pads through SIO0, read by the kernel on every VBlank while started, the way a program
   would poll them: select, 01h, 42h, then the data bytes. Kernel code (the interrupt handler
   runs it); every wait has a bound, so a missing pad costs a short timeout and status FFh. */
#include "bios_kernel.h"

#define CTRL_SELECT 0x1003u /* TX enable, /JOY select, RX enable */
#define CTRL_SLOT2 0x2000u
#define CTRL_ACK 0x0010u
#define CTRL_RESET 0x0040u
#define MODE_8N1_X1 0x000Du
#define BAUD_250K 0x0088u
#define SELECT_SETTLE 40u

#define PAD_OK 0x00u
#define PAD_NONE 0xFFu
#define PAD_ID2 0x5Au
#define ID_DIGITAL 0x41u
#define ID_NONSTANDARD 0x23u
#define NO_BUTTONS 0xFFFFu
#define ANALOGUE_PRESSED 0x10u

static void settle(void) {
    for (volatile unsigned n = 0; n < SELECT_SETTLE; ++n) {
    }
}

/* Reads one pad into buf, never past size: status, ID1, then the data bytes. On a timeout or a
   wrong ID2 only the status (FFh) is written. */
static void read_pad(unsigned slot, unsigned char* buf, unsigned size) {
    if (!buf || size == 0) return;
    unsigned ctrl = CTRL_SELECT | (slot ? CTRL_SLOT2 : 0);
    W16(JOY_CTRL) = (unsigned short)(ctrl | CTRL_ACK);
    settle();
    unsigned status = PAD_NONE;
    int id = pad_exchange(ctrl, 0x01) < 0 ? -1 : pad_exchange(ctrl, 0x42);
    if (id >= 0 && pad_exchange(ctrl, 0x00) == PAD_ID2) {
        unsigned halfwords = (unsigned)id & 15;
        unsigned count = (halfwords ? halfwords : 16) * 2;
        status = PAD_OK;
        if (size > 1) buf[1] = (unsigned char)id;
        for (unsigned i = 0; i < count; ++i) {
            int b = pad_exchange(ctrl, 0x00);
            if (b < 0) {
                status = PAD_NONE;
                break;
            }
            if (2 + i < size) buf[2 + i] = (unsigned char)b;
        }
    }
    buf[0] = (unsigned char)status;
    W16(JOY_CTRL) = 0;
    settle();
}

/* B(12h): remembers both buffers and zero-fills them; the pads are read again (InitCARD2's
   pad_enable). */
unsigned bios_init_pad2(unsigned char* buf1, unsigned size1, unsigned char* buf2, unsigned size2) {
    KV->pad_enable = 1;
    KV->pad_buf[0] = buf1;
    KV->pad_size[0] = buf1 ? size1 : 0;
    KV->pad_buf[1] = buf2;
    KV->pad_size[1] = buf2 ? size2 : 0;
    if (buf1) memset(buf1, 0, size1);
    if (buf2) memset(buf2, 0, size2);
    return 1;
}

static void port_reset(void) {
    W16(JOY_CTRL) = CTRL_RESET;
    W16(JOY_MODE) = MODE_8N1_X1;
    W16(JOY_BAUD) = BAUD_250K;
    W16(JOY_CTRL) = 0;
}

/* B(13h) and B(4Bh) StartCARD2: the pad and card handler joins priority chain 2, and VBlank
   interrupts are enabled for it. */
unsigned bios_start_pad2(void) {
    W32(I_MASK) = W32(I_MASK) | IRQ_VBLANK;
    if (!KV->pad_started) {
        port_reset();
        sys_enq_int_rp(2, &KV->pad_element);
        KV->pad_started = 1;
    }
    return 1;
}

/* B(14h). */
unsigned bios_stop_pad2(void) {
    if (KV->pad_started) {
        sys_deq_int_rp(2, &KV->pad_element);
        KV->pad_started = 0;
    }
    return 1;
}

/* One pad's buttons for PAD_dr: the two button bytes reversed (the first in bits 8-15). */
static unsigned pad_buttons(const unsigned char* b) {
    if (b[0] != PAD_OK) return NO_BUTTONS;
    unsigned v = (unsigned)b[2] << 8 | b[3];
    if (b[1] == ID_DIGITAL) return v;
    if (b[1] != ID_NONSTANDARD) return NO_BUTTONS;
    /* Only the first button byte's Select/L3/R3 and the second's L2/R2/L1 come through; the
       analogue buttons I and II (data bytes 3 and 4) count as pressed beyond 10h. */
    v |= 0x07C7u;
    if (b[5] > ANALOGUE_PRESSED) v &= ~0x40u;
    if (b[6] > ANALOGUE_PRESSED) v &= ~0x80u;
    return v;
}

/* B(16h): pad 1 in the low halfword, pad 2 in the high one, from PAD_init2's buffers. */
unsigned bios_pad_dr(void) {
    return pad_buttons(KV->pad_own[0]) | pad_buttons(KV->pad_own[1]) << 16;
}

/* B(15h). */
unsigned bios_pad_init2(unsigned type, unsigned button_dest) {
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    bios_init_pad2(KV->pad_own[0], PAD_BUF_BYTES, KV->pad_own[1], PAD_BUF_BYTES);
    bios_start_pad2();
    KV->button_dest = button_dest;
    return 2;
}

/* B(5Bh): with the flag set (as it starts) the pad handler acknowledges VBlank and leaves the
   exception; with 0 it leaves VBlank pending for the handlers after it and the hook. */
unsigned bios_change_clear_pad(unsigned flag) {
    KV->clear_pad = flag;
    return 1;
}

/* Priority 2, on VBlank: both pads into their buffers and PAD_dr's word to button_dest (while
   pad_enable is set), then the sector transfer a program started with _card_read or
   _card_write. */
unsigned pad_irq(void) {
    if (!(W32(I_STAT) & W32(I_MASK) & IRQ_VBLANK)) return 0;
    if (KV->pad_enable) {
        for (unsigned slot = 0; slot < 2; ++slot)
            read_pad(slot, KV->pad_buf[slot], KV->pad_size[slot]);
        if (KV->button_dest) W32(KV->button_dest) = bios_pad_dr();
    }
    if (KV->card_request.pending) card_transfer_pending();
    if (KV->clear_pad) {
        W32(I_STAT) = ~IRQ_VBLANK;
        exc_return();
    }
    return 0;
}
