/*
 * Reads the platform's monotonic clock and turns a deadline in the caller's tick unit into a wait
 * on that clock.
 */
#include "host/host_clock.h"

#include "platform/platform_clock.h"

uint64_t psx_host_mono_ms() {
    return platform_clock_ms();
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait) {
    if (ticks_per_second == 0) return 0;
    const uint64_t now_ns = platform_clock_ticks();
    const uint64_t start =
        platform_clock_convert(now_ns, PLATFORM_CLOCK_FREQUENCY, ticks_per_second);
    // Tested before the subtraction, which is unsigned and would turn a missed deadline into an
    // enormous wait.
    if (deadline <= start) return 0;
    uint64_t wait = deadline - start;
    if (max_wait != 0 && wait > max_wait) wait = max_wait;
    const uint64_t wait_ns =
        platform_clock_convert(wait, ticks_per_second, PLATFORM_CLOCK_FREQUENCY);
    platform_clock_wait_until(now_ns + wait_ns);
    return wait;
}
