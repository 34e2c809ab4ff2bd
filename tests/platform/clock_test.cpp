/*
 * Checks the platform clock: converting between tick rates, reading, waiting and sleeping.
 * Conversions have exact expected values, while live readings are only compared with one another,
 * since real time differs from run to run. Deadlines are absolute tick values, so the wait test
 * adds each delay to a fresh reading.
 */
#include "platform/platform_clock.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(PlatformClock, ConvertIsExactAndNeverOverflows) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t ticks, from, to, expected;
    };
    // Results round down and stop at the largest value instead of wrapping, and a source rate of 0
    // gives 0. For 44100 * 3 + 1 ticks, the three whole seconds give 144000 and the tick left over
    // gives 48000 / 44100, cut to 1.
    const Case cases[] = {
        {1500000000ull, PLATFORM_CLOCK_FREQUENCY, 1000, 1500},
        {1999999ull, PLATFORM_CLOCK_FREQUENCY, 1000, 1},
        {3, 1000, PLATFORM_CLOCK_FREQUENCY, 3000000},
        // A naive ticks * to / from overflows here; the split form must not.
        {kMax / 2, PLATFORM_CLOCK_FREQUENCY, 1000000, (kMax / 2) / 1000},
        {(1ull << 62) + 999999999ull, PLATFORM_CLOCK_FREQUENCY, PLATFORM_CLOCK_FREQUENCY,
         (1ull << 62) + 999999999ull},
        {44100 * 3 + 1, 44100, 48000, 48000 * 3 + 1},
        {kMax, 1, 2, kMax},
        {kMax - 1, 3, 4, kMax},
        {12345, 0, 1000, 0},
        {0, 7, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_clock_convert(c.ticks, c.from, c.to), c.expected)
            << c.ticks << " at " << c.from << " to " << c.to;
}

TEST(PlatformClock, TicksAreMonotonicNanoseconds) {
    const uint64_t a = platform_clock_ticks();
    const uint64_t b = platform_clock_ticks();
    EXPECT_LE(a, b);
    EXPECT_EQ(platform_clock_ticks_to_ms(2500000000ull), 2500u);
    EXPECT_EQ(platform_clock_ticks_to_us(2500000000ull), 2500000u);
    EXPECT_LE(platform_clock_ms(), platform_clock_ticks_to_ms(platform_clock_ticks()));
}

// Only the lower bound is checked: how late a wait returns depends on the machine's load.
TEST(PlatformClock, WaitUntilNeverReturnsEarly) {
    for (uint64_t delay : {0ull, 50000ull, 300000ull, 3000000ull}) {
        const uint64_t deadline = platform_clock_ticks() + delay;
        platform_clock_wait_until(deadline);
        EXPECT_GE(platform_clock_ticks(), deadline) << "delay " << delay;
    }
    const uint64_t before = platform_clock_ticks();
    platform_clock_wait_until(before - 1000); // a deadline already past returns at once
    const uint64_t start = platform_clock_ticks();
    platform_clock_sleep_ms(2);
    // 2 ms is 2000000 ticks at one tick per nanosecond.
    EXPECT_GE(platform_clock_ticks() - start, 2000000u);
}

} // namespace
