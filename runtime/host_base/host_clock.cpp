/*
 * Reads the platform clock, sleeps on the monotonic clock and combines both to wait for a
 * deadline. The wait asks for a sleep length, sleeps, reads the clock again and repeats; once the
 * length comes back as 0 it spins.
 */
#include "host_base/host_clock.h"

#include "platform/platform_clock.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <time.h>

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr uint64_t kMillisPerSecond = 1000;
constexpr uint64_t kNanosPerMicro = 1000;
constexpr uint32_t kMicrosPerMilli = 1000;
// A sleep is worth taking only when more than this is left; it stops this much short.
constexpr uint32_t kSleepThresholdUs = 300;
// Must stay below the threshold, or the subtraction could wrap. The shortest sleep granted is 301
// - 200 = 101 µs.
constexpr uint32_t kSleepMarginUs = 200;
constexpr uint32_t kSleepMsClamp = 1000000;
constexpr int kNoBuildIdleWait = -1;

std::once_flag s_time_once;
uint64_t s_qpc_freq = 0;

void time_initialize() {
    s_qpc_freq = PLATFORM_CLOCK_FREQUENCY;
}

uint64_t counter_frequency() {
    std::call_once(s_time_once, time_initialize);
    return s_qpc_freq;
}

// The platform clock read at the caller's frequency.
uint64_t counter_at(uint64_t ticks_per_second) {
    return platform_clock_convert(platform_clock_ticks(), PLATFORM_CLOCK_FREQUENCY,
                                  ticks_per_second);
}

} // namespace

uint64_t psx_host_mono_ms() {
    const uint64_t frequency = counter_frequency();
    if (frequency == 0) return platform_clock_ms();
    return platform_clock_convert(platform_clock_ticks(), frequency, kMillisPerSecond);
}

void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    counter_frequency();
    timespec left{};
    left.tv_sec = static_cast<time_t>(us / kMicrosPerSecond);
    left.tv_nsec = static_cast<long>((us % kMicrosPerSecond) * kNanosPerMicro);
    for (;;) {
        // An interrupted sleep writes the time left back into `left`, so the next pass sleeps only
        // the rest. The error is the return value, not errno.
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left);
        if (rc == 0) return;
        if (rc != EINTR) break;
    }
    // The relative sleep is unavailable: whole milliseconds, at least one.
    platform_clock_sleep_ms(us >= kMicrosPerMilli ? us / kMicrosPerMilli : 1);
}

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    // The clamp keeps the product at 1,000,000,000 or less, which fits 32 bits.
    psx_host_sleep_micros(std::min(ms, kSleepMsClamp) * kMicrosPerMilli);
}

uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t ticks_per_second,
                                    uint64_t max_wait) {
    if (deadline <= now || ticks_per_second == 0 || max_wait == 0) return 0;
    // Capping at one second of ticks keeps the result within 1,000,000 µs. At 10,000,000 ticks per
    // second, 50,000 ticks left are 5000 µs and give 4800, while 2,500 ticks are 250 µs and give
    // 0.
    const uint64_t remaining = std::min({deadline - now, max_wait, ticks_per_second});
    const auto us = static_cast<uint32_t>(static_cast<double>(remaining) *
                                          static_cast<double>(kMicrosPerSecond) /
                                          static_cast<double>(ticks_per_second));
    return us > kSleepThresholdUs ? us - kSleepMarginUs : 0;
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait) {
    if (deadline == 0 || ticks_per_second == 0 || max_wait == 0) return 0;
    const uint64_t start = counter_at(ticks_per_second);
    if (deadline <= start) return 0;
    // Compared as a difference, since start + max_wait could overflow for a huge cap.
    if (deadline - start > max_wait) deadline = start + max_wait;
    uint64_t counter = start;
    while (counter < deadline) {
        psx_host_sleep_micros(
            psx_host_deadline_sleep_us(counter, deadline, ticks_per_second, max_wait));
        counter = counter_at(ticks_per_second);
    }
    // Measured from the clock, so it can slightly exceed max_wait when the last step overshoots.
    return counter - start;
}

int psx_build_idle_wait_configure() {
    return kNoBuildIdleWait;
}
