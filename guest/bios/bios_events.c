/* Kernel tables, events, threads and the C half of the exception handler. */
#include "bios_kernel.h"

#define TCB_WORD(t, off) W32((t) + (off))
#define EV_WORD(e, off) W32((e) + (off))

static unsigned evcb_count(void) {
    return bios_udiv(W32(K_EVCB_SIZE), EVCB_BYTES, 0);
}

static unsigned evcb_at(unsigned index) {
    return W32(K_EVCB_PTR) + index * EVCB_BYTES;
}

/* The block a handle names, or 0 when the handle lies outside the table (a failed OpenEvent's
   0xFFFFFFFF, for one): such calls change nothing instead of writing past the table. */
static unsigned evcb_of(unsigned handle) {
    unsigned index = handle & 0xFFFF;
    return index < evcb_count() ? evcb_at(index) : 0;
}

/* Fresh tables: thread 0 (the running one) open and current, every event free. */
void kernel_tables_init(unsigned tcbs, unsigned events) {
    if (tcbs == 0 || tcbs > K_MAX_TCBS) tcbs = 4;
    if (events == 0 || events > K_MAX_EVCBS) events = 16;
    memset((void*)K_TCBS, 0, tcbs * TCB_BYTES);
    memset((void*)K_EVCBS, 0, events * EVCB_BYTES);
    W32(K_TCB_PTR) = K_TCBS;
    W32(K_TCB_SIZE) = tcbs * TCB_BYTES;
    W32(K_EVCB_PTR) = K_EVCBS;
    W32(K_EVCB_SIZE) = events * EVCB_BYTES;
    W32(K_PCB) = K_TCBS;
    W32(K_PCB_PTR) = K_PCB;
    W32(K_PCB_SIZE) = 4;
    TCB_WORD(K_TCBS, 0) = TCB_OPEN;
}

/* B0 0x07. */
int bios_deliver_event(unsigned cls, unsigned spec) {
    unsigned n = evcb_count();
    for (unsigned i = 0; i < n; ++i) {
        unsigned e = evcb_at(i);
        if (EV_WORD(e, 4) != EV_ENABLED || EV_WORD(e, 0) != cls || EV_WORD(e, 8) != spec) continue;
        if (EV_WORD(e, 0x0C) == EV_MODE_CALL) {
            unsigned handler = EV_WORD(e, 0x10);
            if (handler != 0) call_event_handler(handler);
        } else if (EV_WORD(e, 0x0C) == EV_MODE_MARK) {
            EV_WORD(e, 4) = EV_READY;
        }
    }
    return 0;
}

/* B0 0x08. */
unsigned bios_open_event(unsigned cls, unsigned spec, unsigned mode, unsigned handler) {
    unsigned n = evcb_count();
    for (unsigned i = 0; i < n; ++i) {
        unsigned e = evcb_at(i);
        if (EV_WORD(e, 4) != EV_FREE) continue;
        EV_WORD(e, 0) = cls;
        EV_WORD(e, 8) = spec;
        EV_WORD(e, 0x0C) = mode;
        EV_WORD(e, 0x10) = handler;
        EV_WORD(e, 4) = EV_DISABLED;
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

/* B0 0x09. */
int bios_close_event(unsigned handle) {
    unsigned e = evcb_of(handle);
    if (e) EV_WORD(e, 4) = EV_FREE;
    return 1;
}

/* B0 0x0B: a ready event goes back to waiting and reports 1. */
int bios_test_event(unsigned handle) {
    unsigned e = evcb_of(handle);
    if (!e || EV_WORD(e, 4) != EV_READY) return 0;
    EV_WORD(e, 4) = EV_ENABLED;
    return 1;
}

/* B0 0x0A: waits (with interrupts as the caller has them) until an enabled event occurs. */
int bios_wait_event(unsigned handle) {
    unsigned e = evcb_of(handle);
    if (!e) return 0;
    for (;;) {
        unsigned status = EV_WORD(e, 4);
        if (status == EV_READY) {
            EV_WORD(e, 4) = EV_ENABLED;
            return 1;
        }
        if (status != EV_ENABLED) return 0;
    }
}

static int set_event_status(unsigned handle, unsigned status) {
    unsigned e = evcb_of(handle);
    if (e && EV_WORD(e, 4) != 0) EV_WORD(e, 4) = status;
    return 1;
}

/* B0 0x0C and 0x0D. */
int bios_enable_event(unsigned handle) {
    return set_event_status(handle, EV_ENABLED);
}
int bios_disable_event(unsigned handle) {
    return set_event_status(handle, EV_DISABLED);
}

/* B0 0x20: a ready event of that class and spec goes back to waiting. */
int bios_undeliver_event(unsigned cls, unsigned spec) {
    unsigned n = evcb_count();
    for (unsigned i = 0; i < n; ++i) {
        unsigned e = evcb_at(i);
        if (EV_WORD(e, 4) == EV_READY && EV_WORD(e, 0) == cls && EV_WORD(e, 8) == spec)
            EV_WORD(e, 4) = EV_ENABLED;
    }
    return 0;
}

/* B0 0x0E: a thread that starts at pc with the given sp and gp, interrupts enabled on entry. */
unsigned bios_open_thread(unsigned pc, unsigned sp, unsigned gp) {
    unsigned n = bios_udiv(W32(K_TCB_SIZE), TCB_BYTES, 0);
    for (unsigned i = 0; i < n; ++i) {
        unsigned t = W32(K_TCB_PTR) + i * TCB_BYTES;
        if (TCB_WORD(t, 0) == TCB_OPEN) continue;
        memset((void*)t, 0, TCB_BYTES);
        TCB_WORD(t, 0) = TCB_OPEN;
        TCB_WORD(t, 0x08 + 4 * 28) = gp;
        TCB_WORD(t, 0x08 + 4 * 29) = sp;
        TCB_WORD(t, 0x08 + 4 * 30) = sp;
        TCB_WORD(t, 0x88) = pc;
        TCB_WORD(t, 0x94) = 0x404; /* IEp set: the return from exception enables interrupts */
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

/* B0 0x0F. */
int bios_close_thread(unsigned handle) {
    unsigned index = handle & 0xFFFF;
    if (index * TCB_BYTES < W32(K_TCB_SIZE))
        TCB_WORD(W32(K_TCB_PTR) + index * TCB_BYTES, 0) = TCB_CLOSED;
    return 1;
}

/* Interrupt sources whose events the kernel delivers: VBlank and the three root counters. */
static void deliver_interrupts(void) {
    unsigned pending = W32(I_STAT) & W32(I_MASK);
    if (pending & 1) {
        W32(I_STAT) = ~1u;
        kernel_deliver_event(0xF2000003u, 2);
    }
    for (unsigned n = 0; n < 3; ++n) {
        unsigned bit = 0x10u << n;
        if (pending & bit) {
            W32(I_STAT) = ~bit;
            kernel_deliver_event(0xF2000000u + n, 2);
        }
    }
    /* Anything else enabled and pending is acknowledged so that it cannot fire forever, except
       SIO0 (bit 7): programs that drive the pad and card ports poll that bit themselves. */
    pending = W32(I_STAT) & W32(I_MASK) & ~0x80u;
    if (pending) W32(I_STAT) = ~pending;
}

/* Called by exc_handler with the current TCB, which holds the interrupted context. */
void bios_exception(unsigned tcb) {
    unsigned code = (TCB_WORD(tcb, 0x98) >> 2) & 0x1F;
    if (code == 8) {
        TCB_WORD(tcb, 0x88) = TCB_WORD(tcb, 0x88) + 4; /* resume after the SYSCALL */
        return;
    }
    if (code == 0) deliver_interrupts();
}
