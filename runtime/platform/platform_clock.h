// The monotonic high-resolution clock and precise waits. Ticks are nanoseconds of
// CLOCK_MONOTONIC, so every tick count from one run compares with every other.
#pragma once

#include <cstdint>

inline constexpr uint64_t PLATFORM_CLOCK_FREQUENCY = 1000000000ull;

// Ticks (nanoseconds) since an arbitrary fixed point before the program started.
uint64_t platform_clock_ticks();

// Milliseconds on the same clock.
uint64_t platform_clock_ms();

// `ticks` counted at `from_frequency` expressed at `to_frequency` (rounded towards zero). Whole
// periods and the remainder are converted apart so large counts never overflow in between; a
// result beyond 64 bits saturates. A zero `from_frequency` gives 0.
uint64_t platform_clock_convert(uint64_t ticks, uint64_t from_frequency, uint64_t to_frequency);

inline uint64_t platform_clock_ticks_to_us(uint64_t ticks) {
    return ticks / 1000u;
}
inline uint64_t platform_clock_ticks_to_ms(uint64_t ticks) {
    return ticks / 1000000u;
}

// Returns once platform_clock_ticks() has reached `deadline`: sleeps until just before it, then
// spins the last stretch, because a sleep alone wakes up late by up to a scheduler slice.
void platform_clock_wait_until(uint64_t deadline);

// Sleeps at least `ms` milliseconds (no spin; for waits where precision does not matter).
void platform_clock_sleep_ms(uint32_t ms);
