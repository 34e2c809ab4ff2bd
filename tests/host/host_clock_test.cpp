// The host clock: the sleep allowance before a deadline, the sleeps and the hybrid wait.
#include "host_base/host_clock.h"
#include "platform/platform_clock.h"

#include <gtest/gtest.h>

namespace {

// Ticks per second of a microsecond counter, used both as a frequency and as a wait limit of one
// second.
constexpr uint64_t kMicro = 1'000'000;
constexpr uint64_t kTenMhz = 10'000'000;

// The wait ends at whichever comes first, the deadline or the longest wait allowed; a deadline
// already passed returns 0.
TEST(HostClock, WaitsUntilTheDeadlineOrTheCap) {
    struct Case {
        const char* name;
        int64_t ahead_us;  // the deadline relative to now
        uint64_t max_wait; // in µs
        bool reaches_deadline;
    };
    const Case cases[] = {
        {"past", -1000, kMicro, true},
        {"ahead", 2000, kMicro, true},
        {"capped", 10'000'000, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t now_us = platform_clock_ticks() / 1000;
        // A negative offset converts to unsigned and wraps modulo 2^64, so -1000 still lands 1000
        // µs before now.
        const uint64_t deadline = now_us + c.ahead_us;
        const uint64_t waited = psx_host_wait_until(deadline, kMicro, c.max_wait);
        const uint64_t after_us = platform_clock_ticks() / 1000;
        if (c.ahead_us <= 0) {
            EXPECT_EQ(waited, 0u);
        }
        if (c.reaches_deadline) {
            EXPECT_GE(after_us, deadline);
        }
        // Only the capped case gets here: it must wait its full 1000 µs and still return well
        // ahead of a deadline ten seconds away.
        if (c.max_wait != kMicro) {
            EXPECT_GE(waited, c.max_wait);
            EXPECT_LT(after_us, deadline);
        }
    }
    EXPECT_EQ(psx_host_wait_until(~0ull, 0, 0), 0u);
    // Adding 1 makes the comparison "at least", so equal millisecond readings pass.
    EXPECT_GT(psx_host_mono_ms() + 1, platform_clock_ms());
}

TEST(HostClock, ZeroDeadlineFrequencyOrCapReturnsAtOnce) {
    const uint64_t ahead = platform_clock_ticks() / 1000 + kMicro;
    const uint64_t before = platform_clock_ticks();
    EXPECT_EQ(psx_host_wait_until(0, kMicro, kMicro), 0u);
    EXPECT_EQ(psx_host_wait_until(ahead, 0, kMicro), 0u);
    EXPECT_EQ(psx_host_wait_until(ahead, kMicro, 0), 0u);
    // One bound covers all three calls: a tenth of a second, where honouring the deadline even
    // once would take about a second.
    EXPECT_LT(platform_clock_ticks() - before, PLATFORM_CLOCK_FREQUENCY / 10);
}

TEST(HostClock, WaitAtAnotherFrequencyCountsInItsTicks) {
    // 2 ms ahead on a 10 MHz counter read from the platform clock.
    const uint64_t now =
        platform_clock_convert(platform_clock_ticks(), PLATFORM_CLOCK_FREQUENCY, kTenMhz);
    // 20,000 ticks at 10 MHz are 2 ms. The lower bound leaves 1,000 ticks for the time between
    // reading the clock and starting to wait; the upper one is 100 ms.
    const uint64_t waited = psx_host_wait_until(now + 20'000, kTenMhz, kTenMhz);
    EXPECT_GE(waited, 19'000u);
    EXPECT_LT(waited, kTenMhz / 10);
}

// The allowance leaves the last 200 µs for spinning, and is 0 when 300 µs or less remain. The
// limits apply before the 200 µs come off: a cap of 5000 gives 4800, and the one-second maximum
// gives 999,800. At 10 MHz, 30,000 ticks are 3000 µs, hence 2800.
TEST(HostClock, SleepAllowanceBeforeADeadline) {
    struct Case {
        uint64_t now, deadline, freq, cap;
        uint32_t us;
    };
    const Case cases[] = {
        {0, 300, kMicro, kTenMhz, 0},             // 300 µs left: spin only
        {0, 301, kMicro, kTenMhz, 101},           // the first allowance
        {0, 1000, kMicro, kTenMhz, 800},          // 1 ms left: sleep 800 µs first
        {0, 3'000'000, kMicro, kTenMhz, 999'800}, // one second at most
        {0, 3'000'000, kMicro, 5000, 4800},       // the cap
        {1000, 1000, kMicro, kTenMhz, 0},         // deadline is now
        {2000, 1000, kMicro, kTenMhz, 0},         // deadline passed
        {0, 3000, 0, kTenMhz, 0},                 // no frequency
        {0, 3000, kMicro, 0, 0},                  // no cap
        {0, ~0ull, kTenMhz, ~0ull, 999'800},      // large values stay in range
        {5, 5 + 30'000, kTenMhz, kTenMhz, 2800},  // 3 ms at 10 MHz
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.cap), c.us)
            << c.now << " " << c.deadline << " " << c.freq << " " << c.cap;
}

TEST(HostClock, SleepsLastAboutTheirLength) {
    // Takes the sleep as a callable so that the clock is read directly before and after it.
    const auto elapsed_us = [](auto sleep) {
        const uint64_t before = platform_clock_ticks();
        sleep();
        return platform_clock_ticks_to_us(platform_clock_ticks() - before);
    };
    // Zero lengths must return promptly, so they get an upper bound. Real sleeps get only a lower
    // one, because the scheduler may wake the thread late.
    EXPECT_LT(elapsed_us([] { psx_host_sleep_micros(0); }), 500u);
    EXPECT_LT(elapsed_us([] { psx_host_sleep_ms(0); }), 500u);
    EXPECT_GE(elapsed_us([] { psx_host_sleep_micros(700); }), 700u);
    EXPECT_GE(elapsed_us([] { psx_host_sleep_ms(3); }), 3000u);
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
}

} // namespace
