// The host clock's hybrid wait.
#include "host/host_clock.h"
#include "platform/platform_clock.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMicro = 1'000'000;

TEST(HostClock, WaitsUntilTheDeadlineOrTheCap) {
    struct Case {
        const char* name;
        int64_t ahead_us;  // the deadline relative to now
        uint64_t max_wait; // in µs, 0 none
        bool reaches_deadline;
    };
    const Case cases[] = {
        {"past", -1000, 0, true},
        {"ahead", 2000, 0, true},
        {"capped", 10'000'000, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t now_us = platform_clock_ticks() / 1000;
        const uint64_t deadline = now_us + c.ahead_us;
        const uint64_t waited = psx_host_wait_until(deadline, kMicro, c.max_wait);
        const uint64_t after_us = platform_clock_ticks() / 1000;
        if (c.ahead_us <= 0) {
            EXPECT_EQ(waited, 0u);
        }
        if (c.reaches_deadline) {
            EXPECT_GE(after_us, deadline);
        }
        if (c.max_wait != 0) {
            EXPECT_LE(waited, c.max_wait);
            EXPECT_LT(after_us, deadline);
        }
    }
    EXPECT_EQ(psx_host_wait_until(~0ull, 0, 0), 0u);
    EXPECT_GT(psx_host_mono_ms() + 1, platform_clock_ms());
}

} // namespace
