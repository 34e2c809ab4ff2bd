// Inert root counters: registers read 0, writes vanish, no interrupt is ever due.
#include "psx/core/psx_timers.h"

uint32_t timers_read(uint32_t) {
    return 0;
}
void timers_write(uint32_t, uint32_t) {}
void timers_advance(uint32_t) {}
uint32_t timers_cycles_to_irq(uint32_t) {
    return UINT32_MAX;
}
