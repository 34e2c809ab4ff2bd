/* Interrupt chains, the hook, the root-counter functions and the RAM call tables. Timer 1 runs on
   the system clock with an IRQ at its target; a chain element counts its IRQs. Prints "IRQ:"
   lines. */
#include "kcalls.h"

#define TIMER1_MODE REG32(0x1F801114u)
#define TIMER_FLAGS_SYSCLK_TARGET_IRQ 0x1001u
#define TIMER_TARGET 0xFFFFu
#define MODE_BITS 0x3FFu

struct element {
    struct element* next;
    unsigned (*second)(unsigned);
    unsigned (*first)(void);
    unsigned unused;
};

struct hook_regs {
    unsigned pc, sp, fp, s[8], gp;
};

volatile unsigned timer_hits, second_calls, other_calls;
volatile unsigned hook_r2, hook_runs;
unsigned hook_stack[256];

void hook_entry(void);

static unsigned count_timer1(void) {
    if (!(I_STAT & I_MASK & IRQ_TIMER1)) return 0;
    I_STAT = ~IRQ_TIMER1;
    ++timer_hits;
    return 7;
}

static unsigned after_timer1(unsigned first_result) {
    second_calls += first_result == 7;
    return 0;
}

static unsigned count_other(void) {
    ++other_calls;
    return 0;
}

static unsigned patched_entry(void) {
    return 0x77;
}

static struct element timer_element = {0, after_timer1, count_timer1, 0};
static struct element other_element = {0, 0, count_other, 0};
static struct hook_regs hook = {(unsigned)hook_entry, 0, 0, {0}, 0};

static void wait_vblanks(unsigned ev, int n) {
    while (n-- > 0)
        k_wait_event(ev);
}

void calls_main(void) {
    unsigned ev = k_open_event(EV_VBLANK_CLASS, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
    k_enable_event(ev);

    unsigned init = k_init_timer(1, TIMER_TARGET, TIMER_FLAGS_SYSCLK_TARGET_IRQ);
    unsigned mode = TIMER1_MODE & MODE_BITS;
    k_printf("IRQ: timer init %u mode %03x bad %u get %u restart %u %u\n", init, mode,
             k_init_timer(3, 1, 0), k_get_timer(4), k_restart_timer(1), k_restart_timer(3));
    unsigned en = k_enable_timer_irq(1);
    k_printf("IRQ: enable %u vblank %u mask %02x\n", en, k_enable_timer_irq(3), I_MASK & 0x71);

    /* Priority 0: the other element first, the timer element second in the chain. */
    k_sys_enq_int_rp(0, &timer_element);
    k_sys_enq_int_rp(0, &other_element);
    wait_vblanks(ev, 10);
    unsigned hits = timer_hits, others = other_calls;
    unsigned deq = k_sys_deq_int_rp(0, &timer_element);
    unsigned at_removal = timer_hits;
    wait_vblanks(ev, 10);
    k_printf("IRQ: chain hits %u second %u others %u deq %u after %u again %u bad %u\n", hits > 10,
             second_calls == timer_hits, others > 0, deq, timer_hits == at_removal,
             k_sys_deq_int_rp(0, &timer_element), k_sys_enq_int_rp(4, &timer_element));
    /* Enqueued again while in its chain, the element is still there once. */
    k_sys_enq_int_rp(0, &other_element);
    wait_vblanks(ev, 1);
    unsigned deq_first = k_sys_deq_int_rp(0, &other_element);
    k_printf("IRQ: deq first %u once %u disable %u\n", deq_first,
             k_sys_deq_int_rp(0, &other_element) == 0, k_disable_timer_irq(1));
    others = other_calls;
    wait_vblanks(ev, 3);
    k_printf("IRQ: others after %u clear %u %u\n", other_calls == others, k_change_clear_rcnt(1, 0),
             k_change_clear_rcnt(1, 1));

    /* The hook runs after every fully handled interrupt, with r2 = 1: the VBlank handler, which
       acknowledges and leaves as it starts, is told to leave VBlank to the hook. */
    hook.sp = (unsigned)&hook_stack[252];
    k_hook_entry_int(&hook);
    k_change_clear_rcnt(3, 0);
    wait_vblanks(ev, 3);
    k_change_clear_rcnt(3, 1);
    unsigned runs = hook_runs;
    unsigned reset = k_reset_entry_int();
    unsigned after_reset = hook_runs;
    wait_vblanks(ev, 3);
    k_printf("IRQ: hook runs %u r2 %u reset %u stops %u\n", runs >= 3, hook_r2, reset != 0,
             hook_runs == after_reset);

    /* The tables the entries use: a patched B0 entry is called; writes and calls at the offsets
       other BIOSes' patches use leave the kernel working. */
    unsigned* b0 = k_get_b0_table();
    unsigned* c0 = k_get_c0_table();
    unsigned before = k_b0_unused_11();
    b0[0x11] = (unsigned)patched_entry;
    unsigned after = k_b0_unused_11();
    unsigned b5b = b0[0x5B], c06 = c0[6];
    REG32(c06 + 0x8C) = 0;
    REG32(b5b + 0x1988) = 0;
    REG32(b5b + 0x9C8) = 0x1234;
    ((void (*)(void))(b5b + 0x7A0))();
    ((void (*)(void))(b5b + 0x884))();
    k_change_clear_pad(0);
    wait_vblanks(ev, 2);
    k_printf("IRQ: tables before %x after %x b5b %u c06 %u\n", before, after, b5b < 0x80010000u,
             c06 < 0x80010000u);
    k_printf("IRQ: done\n");
}
