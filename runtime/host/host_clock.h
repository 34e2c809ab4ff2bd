// The host clock that the pacer, the frame generator and the telemetry share: monotonic
// milliseconds and the hybrid wait for a performance-counter deadline.
#pragma once

#include <cstdint>

// Monotonic host time in milliseconds.
uint64_t psx_host_mono_ms();

// Waits until `deadline` (ticks of a counter running at `ticks_per_second`, read on the platform
// clock), but never longer than `max_wait` ticks (0: no limit). It sleeps while more than 300 µs
// remain and spins the rest, because a sleep alone can wake a scheduler slice late. Returns the
// ticks waited (0 when the deadline has passed or the frequency is 0).
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait);
