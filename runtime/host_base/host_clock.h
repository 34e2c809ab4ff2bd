// The host clock that the pacer, the frame generator and the telemetry share: monotonic
// milliseconds, precise sleeps and the hybrid wait for a deadline. Every deadline is counted on
// the platform clock (platform_clock_ticks), at whatever frequency the caller passes; a deadline
// read from another counter would drift from it.
#pragma once

#include <cstdint>

// Monotonic host time in milliseconds.
uint64_t psx_host_mono_ms();

// Blocks the calling thread for about `us` microseconds; 0 returns at once.
void psx_host_sleep_micros(uint32_t us);

// psx_host_sleep_micros of `ms` milliseconds, `ms` first clamped to 1,000,000; 0 returns at once.
void psx_host_sleep_ms(uint32_t ms);

// How long a caller may sleep before `deadline` (ticks at `ticks_per_second`), never more than
// `max_wait` ticks nor one second: the time left minus 200 µs when more than 300 µs remain,
// else 0 (the rest is spun). 0 when the deadline is not after `now`, or the frequency or the cap
// is 0. Pure.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t ticks_per_second,
                                    uint64_t max_wait);

// Waits until `deadline` (ticks at `ticks_per_second` on the platform clock), pulled in to at
// most `max_wait` ticks from now. It sleeps in steps that stop 200 µs short while more than
// 300 µs remain and spins the rest. Returns the ticks waited; 0 without waiting when the deadline
// has passed or the deadline, the frequency or the cap is 0.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait);

// The number of idle-wait sites the build itself selected; this build selects none (-1).
int psx_build_idle_wait_configure();
