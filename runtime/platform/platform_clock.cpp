#include "platform/platform_clock.h"

#include <cerrno>
#include <limits>
#include <time.h>

namespace {

// Sleeping ends this long before a deadline; the rest is spun. Wake-up latency on a loaded
// desktop is usually well under this.
constexpr uint64_t kSpinTicks = 200000; // 200 microseconds

timespec to_timespec(uint64_t ticks) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ticks / PLATFORM_CLOCK_FREQUENCY);
    ts.tv_nsec = static_cast<long>(ticks % PLATFORM_CLOCK_FREQUENCY);
    return ts;
}

void sleep_until(uint64_t deadline) {
    const timespec ts = to_timespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

uint64_t platform_clock_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * PLATFORM_CLOCK_FREQUENCY +
           static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_clock_ms() {
    return platform_clock_ticks_to_ms(platform_clock_ticks());
}

uint64_t platform_clock_convert(uint64_t ticks, uint64_t from_frequency, uint64_t to_frequency) {
    if (from_frequency == 0) return 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const uint64_t whole = ticks / from_frequency;
    const uint64_t rest = ticks % from_frequency;
    if (whole != 0 && to_frequency > kMax / whole) return kMax;
    const uint64_t whole_part = whole * to_frequency;
    // rest < from_frequency, so the product needs at most 128 bits and the quotient fits in
    // 64 bits whenever to_frequency does.
    const uint64_t rest_part =
        static_cast<uint64_t>(static_cast<unsigned __int128>(rest) * to_frequency / from_frequency);
    return rest_part > kMax - whole_part ? kMax : whole_part + rest_part;
}

void platform_clock_wait_until(uint64_t deadline) {
    uint64_t now = platform_clock_ticks();
    if (now >= deadline) return;
    if (deadline - now > kSpinTicks) sleep_until(deadline - kSpinTicks);
    while (platform_clock_ticks() < deadline) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

void platform_clock_sleep_ms(uint32_t ms) {
    sleep_until(platform_clock_ticks() + static_cast<uint64_t>(ms) * 1000000u);
}
