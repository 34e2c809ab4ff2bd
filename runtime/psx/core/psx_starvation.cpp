/*
 * Empty bodies satisfy the callers' links; the total is 0 and a copy leaves the caller's array
 * untouched.
 */
#include "psx/core/psx_starvation.h"

void starvation_ring_record(uint32_t, uint8_t, uint8_t, const StarvationSioState&) {}
void starvation_watchdog_heartbeat() {}
void starvation_watchdog_check() {}
void starvation_ring_pc_sample() {}
void starvation_ring_dump() {}
void starvation_ring_reset() {}
uint64_t starvation_ring_total() {
    return 0;
}
uint32_t starvation_ring_get(StarvationRecord*, uint32_t) {
    return 0;
}
