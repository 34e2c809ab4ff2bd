// hostclock-probe COMMAND ARGS: runs one host-clock operation and prints its result.
//   deadline-us NOW DEADLINE FREQ CAP   the sleep allowance before a deadline
//   wait MS CAP_MS                      waits for a deadline MS ms ahead (negative: passed)
//   sleep-us N | sleep-ms N             sleeps and prints the time it took
//   idle-wait                           the build's idle-wait site count
#include "host_base/host_clock.h"
#include "platform/platform_clock.h"
#include "probe_script.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Turns one command line into one host-clock call and prints its answer, with the time measured
// around it for the commands that sleep. The command is word 0, so its numbers start at index 1. A
// number that does not parse clears `ok`, which each handler tests before it calls the clock.
constexpr int kDecimal = 10;
constexpr int kUsage = 2;
constexpr uint64_t kTicksPerMs = PLATFORM_CLOCK_FREQUENCY / 1000;
constexpr double kTicksPerMsReal = static_cast<double>(kTicksPerMs);

int usage() {
    std::fprintf(stderr, "usage: hostclock-probe deadline-us NOW DEADLINE FREQ CAP | wait MS "
                         "CAP_MS | sleep-us N | sleep-ms N | idle-wait\n");
    return kUsage;
}

int deadline_us(ProbeArgs& a) {
    const auto now = static_cast<uint64_t>(a.num(1, kDecimal));
    const auto deadline = static_cast<uint64_t>(a.num(2, kDecimal));
    const auto freq = static_cast<uint64_t>(a.num(3, kDecimal));
    const auto cap = static_cast<uint64_t>(a.num(4, kDecimal));
    if (!a.ok) return usage();
    std::printf("%u\n", psx_host_deadline_sleep_us(now, deadline, freq, cap));
    return 0;
}

int wait(ProbeArgs& a) {
    // The time ahead may be negative but the cap may not. With MS = -5 the product is negative,
    // and its unsigned cast makes the sum wrap to `before` minus 5 ms of ticks, a deadline already
    // passed.
    const int64_t ahead_ms = a.num(1, kDecimal);
    const int64_t cap_ms = a.num(2, kDecimal);
    if (!a.ok || cap_ms < 0) return usage();
    const uint64_t before = platform_clock_ticks();
    const uint64_t deadline = before + static_cast<uint64_t>(ahead_ms * int64_t{kTicksPerMs});
    const uint64_t waited = psx_host_wait_until(deadline, PLATFORM_CLOCK_FREQUENCY,
                                                static_cast<uint64_t>(cap_ms) * kTicksPerMs);
    const uint64_t after = platform_clock_ticks();
    std::printf("waited_ms=%.3f\nelapsed_ms=%.3f\n", static_cast<double>(waited) / kTicksPerMsReal,
                static_cast<double>(after - before) / kTicksPerMsReal);
    return 0;
}

int sleep(ProbeArgs& a, bool millis) {
    const int64_t n = a.num(1, kDecimal);
    // The upper limit keeps the casts below exact: 4294967296 would otherwise become a sleep of 0.
    if (!a.ok || n < 0 || n > UINT32_MAX) return usage();
    const uint64_t before = platform_clock_ticks();
    if (millis)
        psx_host_sleep_ms(static_cast<uint32_t>(n));
    else
        psx_host_sleep_micros(static_cast<uint32_t>(n));
    // Measured from just before the call, so the printed time includes any oversleeping.
    std::printf("elapsed_us=%" PRIu64 "\n",
                platform_clock_ticks_to_us(platform_clock_ticks() - before));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ProbeArgs a;
    for (int i = 1; i < argc; ++i)
        a.words.emplace_back(argv[i]);
    if (a.words.empty()) return usage();
    const std::string& cmd = a.words[0];
    if (cmd == "deadline-us") return deadline_us(a);
    if (cmd == "wait") return wait(a);
    if (cmd == "sleep-us") return sleep(a, false);
    if (cmd == "sleep-ms") return sleep(a, true);
    if (cmd == "idle-wait") {
        std::printf("%d\n", psx_build_idle_wait_configure());
        return 0;
    }
    return usage();
}
