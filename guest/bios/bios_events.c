/* Kernel tables, events, threads and the C half of the exception handler. */
#include "bios_kernel.h"

#define TCB_WORD(t, off) W32((t) + (off))
#define EV_WORD(e, off) W32((e) + (off))
#define VBLANK_SOURCE 3u

static unsigned evcb_at(unsigned index) {
    return W32(K_EVCB_PTR) + index * EVCB_BYTES;
}

/* Whether block `index` lies wholly inside the table: the table's size need not be a whole
   number of blocks. Compared by multiplication: a program waiting for an event calls TestEvent in
   a tight loop, and a division there would be the loop's largest cost. */
static int evcb_fits(unsigned index) {
    return (index + 1) * EVCB_BYTES <= W32(K_EVCB_SIZE);
}

/* The block a handle names, or 0 when the handle lies outside the table (a failed OpenEvent's
   0xFFFFFFFF, for one): such calls change nothing instead of writing past the table. */
static unsigned evcb_of(unsigned handle) {
    unsigned index = handle & 0xFFFF;
    return evcb_fits(index) ? evcb_at(index) : 0;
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
    for (unsigned i = 0; evcb_fits(i); ++i) {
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
    for (unsigned i = 0; evcb_fits(i); ++i) {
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
    for (unsigned i = 0; evcb_fits(i); ++i) {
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

/* C(03h): removes the element wherever it is in its chain; 1 when it was there. */
unsigned sys_deq_int_rp(unsigned priority, struct int_element* e) {
    if (priority >= K_EXCB_COUNT || !e) return 0;
    struct int_element** link = (struct int_element**)(K_EXCB + priority * 8);
    for (; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            return 1;
        }
    }
    return 0;
}

/* C(02h): a new element goes first in its chain. An element already there moves to the front
   instead of linking to itself, which would make the chain endless. */
unsigned sys_enq_int_rp(unsigned priority, struct int_element* e) {
    if (priority >= K_EXCB_COUNT || !e) return 0;
    sys_deq_int_rp(priority, e);
    struct int_element** head = (struct int_element**)(K_EXCB + priority * 8);
    e->next = *head;
    *head = e;
    return 1;
}

/* C(0Ah): t 0-2 the timers, 3 VBlank; returns the old flag. */
unsigned bios_change_clear_rcnt(unsigned t, unsigned flag) {
    if (t > VBLANK_SOURCE) return 0;
    unsigned old = KV->clear_rcnt[t];
    KV->clear_rcnt[t] = flag;
    return old;
}

/* B(18h): the default continuation, straight back into the interrupted context. */
struct hook_regs* bios_reset_entry_int(void) {
    struct hook_regs* h = &KV->hook_reset;
    memset(h, 0, sizeof *h);
    h->pc = (unsigned)exc_return;
    h->sp = K_EXC_STACK - 4;
    W32(K_HOOK_PTR) = (unsigned)h;
    return h;
}

/* B(19h). */
void bios_hook_entry_int(struct hook_regs* h) {
    W32(K_HOOK_PTR) = (unsigned)h;
}

/* The timer and VBlank handlers' class of source n (3: VBlank) and their spec. */
#define EV_RCNT_CLASS 0xF2000000u
#define EV_RCNT_SPEC 2u
/* The default handler's events: class F0000001h and up, spec 1000h. */
#define EV_DEFAULT_CLASS 0xF0000000u
#define EV_DEFAULT_SPEC 0x1000u
#define IRQ_SOURCES 11u
#define IRQ_SIO 8u
/* The drive's events (class F0000003h) and what raises them. */
#define EV_CD_CLASS 0xF0000003u
#define EV_CD_DMA 0x10u
#define EV_CD_SECTOR 0x20u
#define EV_CD_END 0x80u
#define EV_CD_ERROR 0x8000u
#define CD_BANK_MASK 3u
#define CD_BANK_STATUS 1u /* HINTSTS at CD_REG3 */
#define CD_INT_MASK 7u
#define CD_INT_DATA 1u
#define CD_INT_END 4u
#define CD_INT_ERROR 5u
#define DICR 0xBF8010F4u
#define DICR_CD_DONE (1u << 27) /* channel 3's interrupt flag */
#define KERNEL_ELEMENTS 5u      /* rcnt_element to cd_dma_element, side by side in kvars */

/* Delivers source t's event when its interrupt is pending; with the source's clear flag set (and
   `may_leave`) also acknowledges it and leaves the exception at once, so lower priorities and the
   hook do not see it. Each source reads I_STAT afresh. */
static void rcnt_source(unsigned bit, unsigned t, unsigned may_leave) {
    if (!(W32(I_STAT) & W32(I_MASK) & bit)) return;
    kernel_deliver_event(EV_RCNT_CLASS + t, EV_RCNT_SPEC);
    if (may_leave && KV->clear_rcnt[t]) {
        W32(I_STAT) = ~bit;
        exc_return();
    }
}

/* Priority 1: VBlank, then the root counters 2, 1 and 0. While the pad handler is started it reads
   the pads on this VBlank after us and acknowledges it as ChangeClearPAD says, so then VBlank is
   only reported here. */
static unsigned rcnt_irq(void) {
    rcnt_source(IRQ_VBLANK, VBLANK_SOURCE, !KV->pad_started);
    for (unsigned n = 3; n-- > 0;)
        rcnt_source(IRQ_TIMER0 << n, n, 1);
    return 0;
}

/* Priority 0: the drive and its DMA channel. The kernel reads the disc itself only with the
   drive's interrupt masked (bios_cd.c), so whatever raises these belongs to the program: the
   handlers report it (F0000003h with 20h for a sector (INT1), 80h for the disc's end (INT4), 8000h
   for an error (INT5), 10h for a finished transfer on channel 3) and acknowledge nothing, neither
   the drive nor I_STAT, so that the program's own handler finds its response. The drive's bank
   register is put back as it was. */
static unsigned cd_io_irq(void) {
    if (!(W32(I_STAT) & W32(I_MASK) & IRQ_CDROM)) return 0;
    unsigned bank = W8(CD_REG0) & CD_BANK_MASK;
    W8(CD_REG0) = CD_BANK_STATUS;
    unsigned type = W8(CD_REG3) & CD_INT_MASK;
    W8(CD_REG0) = bank;
    unsigned spec = type == CD_INT_DATA    ? EV_CD_SECTOR
                    : type == CD_INT_END   ? EV_CD_END
                    : type == CD_INT_ERROR ? EV_CD_ERROR
                                           : 0;
    if (spec) kernel_deliver_event(EV_CD_CLASS, spec);
    return 0;
}

static unsigned cd_dma_irq(void) {
    if (!(W32(I_STAT) & W32(I_MASK) & IRQ_DMA) || !(W32(DICR) & DICR_CD_DONE)) return 0;
    kernel_deliver_event(EV_CD_CLASS, EV_CD_DMA);
    return 0;
}

/* The default handler's event class of IRQ n: F0000001h for IRQ0 on, except that SIO (IRQ8)
   comes after SPU (IRQ9) and PIO (IRQ10). */
static unsigned default_class(unsigned n) {
    return EV_DEFAULT_CLASS + (n == IRQ_SIO ? IRQ_SOURCES : n < IRQ_SIO ? n + 1 : n);
}

/* Priority 3: an event for every enabled source still pending; only the sources SetIrqAutoAck
   named are acknowledged, so the hook sees the others. */
static unsigned default_irq(void) {
    unsigned pending = W32(I_STAT) & W32(I_MASK);
    for (unsigned n = 0; pending && n < IRQ_SOURCES; ++n) {
        unsigned bit = 1u << n;
        if (!(pending & bit)) continue;
        pending &= ~bit;
        kernel_deliver_event(default_class(n), EV_DEFAULT_SPEC);
        if (KV->irq_auto_ack & bit) W32(I_STAT) = ~bit;
    }
    return 0;
}

/* C(0Dh): whether the default handler acknowledges IRQ irq (0-10). */
unsigned bios_set_irq_auto_ack(unsigned irq, unsigned flag) {
    if (irq >= IRQ_SOURCES) return 0;
    if (flag)
        KV->irq_auto_ack |= 1u << irq;
    else
        KV->irq_auto_ack &= ~(1u << irq);
    return 0;
}

/* Fresh chains with the kernel's own handlers and the default continuation. The timer, VBlank and
   pad handlers start out acknowledging what they handle; the default handler acknowledges
   nothing. */
void kernel_interrupts_init(void) {
    memset((void*)K_EXCB, 0, K_EXCB_COUNT * 8);
    W32(K_EXCB_PTR) = K_EXCB;
    W32(K_EXCB_SIZE) = K_EXCB_COUNT * 8;
    memset(&KV->rcnt_element, 0, KERNEL_ELEMENTS * sizeof(struct int_element));
    KV->rcnt_element.first = rcnt_irq;
    KV->pad_element.first = pad_irq;
    KV->default_element.first = default_irq;
    KV->cd_io_element.first = cd_io_irq;
    KV->cd_dma_element.first = cd_dma_irq;
    sys_enq_int_rp(0, &KV->cd_io_element);
    sys_enq_int_rp(0, &KV->cd_dma_element);
    sys_enq_int_rp(1, &KV->rcnt_element);
    sys_enq_int_rp(3, &KV->default_element);
    for (unsigned t = 0; t <= VBLANK_SOURCE; ++t)
        KV->clear_rcnt[t] = 1;
    KV->clear_pad = 1;
    KV->irq_auto_ack = 0;
    KV->pad_enable = 1;
    bios_reset_entry_int();
}

/* Every element of the four chains in order; the next element is read before the call, so a
   handler may remove itself. */
static void walk_chains(void) {
    for (unsigned p = 0; p < K_EXCB_COUNT; ++p) {
        struct int_element* e = *(struct int_element**)(K_EXCB + p * 8);
        while (e) {
            struct int_element* next = e->next;
            unsigned r = e->first ? e->first() : 0;
            if (r && e->second) e->second(r);
            e = next;
        }
    }
}

/* Every other exception: the exception event, then the unresolved-exception entry. */
#define EV_EXCEPTION_CLASS 0xF0000010u
#define EV_EXCEPTION_SPEC 0x1000u
#define EXC_INTERRUPT 0u
#define EXC_SYSCALL 8u

/* Called by exc_handler with the current TCB, which holds the interrupted context. Returns
   nonzero when an interrupt was handled fully: the handler then continues at the hook. Any
   exception but an interrupt or a SYSCALL is reported with the exception event and then goes to
   A(40h) through the A0 table, where a program may have put its own; the kernel's never returns,
   and when a program's does, the context resumes as the TCB then holds it. */
unsigned bios_exception(unsigned tcb) {
    unsigned code = (TCB_WORD(tcb, 0x98) >> 2) & 0x1F;
    if (code == EXC_SYSCALL) {
        TCB_WORD(tcb, 0x88) = TCB_WORD(tcb, 0x88) + 4; /* resume after the SYSCALL */
        return 0;
    }
    if (code != EXC_INTERRUPT) {
        kernel_deliver_event(EV_EXCEPTION_CLASS, EV_EXCEPTION_SPEC);
        kernel_unresolved_exception();
        return 0;
    }
    walk_chains();
    return 1;
}
