/*
 * Parses the stall and watchdog options into the caller's struct, then keeps one copy that the
 * per-VBlank hook reads. Parsing has no effect by itself: until psxcore_watchdog_start stores the
 * options, the hook returns at once.
 */
#include "psxcore_watchdog.h"

#include "debug/debug_freeze_watchdog.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

PsxcoreWatchdogOptions s_options;
bool s_stalled_any = false;
uint64_t s_last_stalled = 0;

// Returns the position after the digits so that fields can be chained, or null when there is no
// number or it does not fit T.
template <typename T> const char* parse_number(const char* at, const char* end, T& out) {
    auto [next, ec] = std::from_chars(at, end, out);
    return ec == std::errc() && next != at ? next : nullptr;
}

} // namespace

bool psxcore_parse_stall(const char* text, PsxcoreWatchdogOptions& o) {
    const char* end = text + std::strlen(text);
    uint64_t frame = 0, count = 1;
    uint32_t ms = 0;
    const char* at = parse_number(text, end, frame);
    if (at == nullptr || at == end || *at != ':') return false;
    at = parse_number(at + 1, end, ms);
    if (at == nullptr) return false;
    if (at != end) {
        if (*at != ':') return false;
        at = parse_number(at + 1, end, count);
        // A failed parse gives null, which also differs from end, so one test catches both a bad
        // count and trailing text.
        if (at != end || count == 0) return false;
    }
    // The last stalled frame must not wrap around.
    if (count - 1 > std::numeric_limits<uint64_t>::max() - frame) return false;
    // Written only after every check, so malformed text leaves the options untouched.
    o.stall = true;
    o.stall_frame = frame;
    o.stall_ms = ms;
    o.stall_count = count;
    return true;
}

int psxcore_watchdog_option(int argc, char** argv, int& i, PsxcoreWatchdogOptions& o) {
    if (std::strcmp(argv[i], "--watchdog") == 0) {
        o.watchdog = true;
        return 1;
    }
    if (std::strcmp(argv[i], "--stall") != 0) return 0;
    if (i + 1 >= argc) return -1;
    return psxcore_parse_stall(argv[++i], o) ? 1 : -1;
}

void psxcore_watchdog_start(const PsxcoreWatchdogOptions& o) {
    s_options = o;
    if (o.watchdog) freeze_heartbeat_start("psx-runtime");
}

bool psxcore_stall_wanted() {
    return s_options.stall;
}

void psxcore_stall_after_vblank() {
    if (!s_options.stall) return;
    const uint64_t frame = s_frame_count;
    // The first test keeps the subtraction from wrapping. With 100:20:3, frames 100 to 102 sleep
    // and 103 gives 3 >= 3.
    if (frame < s_options.stall_frame || frame - s_options.stall_frame >= s_options.stall_count)
        return;
    // The flag is needed because 0 is also a valid frame number.
    if (s_stalled_any && s_last_stalled == frame) return;
    s_stalled_any = true;
    s_last_stalled = frame;
    platform_clock_sleep_ms(s_options.stall_ms);
}
