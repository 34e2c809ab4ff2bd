/* B(02h)-B(06h): the root counters for programs that want them through the BIOS (the kernel
   itself uses none). t 0-2 are the timers; t 3 (VBlank) only where noted. */
#include "bios_kernel.h"

#define TIMERS 3u
#define VBLANK_T 3u
#define MODE_BASE 0x0048u /* reset after the target, repeated IRQs */
#define MODE_SYNC 0x0001u
#define MODE_IRQ_ON_TARGET 0x0010u
#define MODE_CLOCK_SOURCE1 0x0100u
#define FLAG_SYNC 0x0010u
#define FLAG_SYSTEM_CLOCK 0x0001u
#define FLAG_TARGET_IRQ 0x1000u

/* B(02h). */
unsigned bios_init_timer(unsigned t, unsigned reload, unsigned flags) {
    if (t >= TIMERS) return 0;
    W16(T_MODE(t)) = 0;
    W16(T_TARGET(t)) = (unsigned short)reload;
    unsigned mode = MODE_BASE | ((flags & FLAG_SYNC) ? MODE_SYNC : 0);
    if (!(flags & FLAG_SYSTEM_CLOCK)) mode |= MODE_CLOCK_SOURCE1;
    if (flags & FLAG_TARGET_IRQ) mode |= MODE_IRQ_ON_TARGET;
    W16(T_MODE(t)) = (unsigned short)mode;
    return 1;
}

/* B(03h). */
unsigned bios_get_timer(unsigned t) {
    return t < TIMERS ? W16(T_COUNT(t)) : 0;
}

static unsigned irq_bit(unsigned t) {
    return t == VBLANK_T ? IRQ_VBLANK : t < TIMERS ? IRQ_TIMER0 << t : 0;
}

/* B(04h): 1 for a timer, 0 for VBlank (whose bit is still set). */
unsigned bios_enable_timer_irq(unsigned t) {
    W32(I_MASK) = W32(I_MASK) | irq_bit(t);
    return t < TIMERS;
}

/* B(05h). */
unsigned bios_disable_timer_irq(unsigned t) {
    W32(I_MASK) = W32(I_MASK) & ~irq_bit(t);
    return 1;
}

/* B(06h). */
unsigned bios_restart_timer(unsigned t) {
    if (t >= TIMERS) return 0;
    W16(T_COUNT(t)) = 0;
    return 1;
}
