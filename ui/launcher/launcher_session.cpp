/*
 * Keeps the launcher's process-wide session state: the boot timing clock, whether SDL is to be
 * shut down, the host's close request and the path of a program to relaunch. The recomp_ functions
 * are the side that sets or reads it from outside, and launcher_session_reset returns the settings
 * to their defaults. Nothing here locks, so calls must not overlap between threads.
 */
#include "launcher/launcher_session.h"

#include "platform/platform_clock.h"
#include "platform/platform_env.h"
#include "platform/platform_file_dialog.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr size_t kRelaunchExeBytes = 512;
constexpr double kMillisecondsPerSecond = 1000.0;

enum class Timing { Undecided, Off, On };

struct BootTiming {
    Timing state = Timing::Undecided;
    uint64_t t0 = 0;
    uint64_t prev = 0;
};

BootTiming s_timing;
bool s_quit_sdl = true;
int (*s_close_check)() = nullptr;
// Once true, the check is not called again until a new one is set.
bool s_close_asked = false;
char g_last_relaunch_exe[kRelaunchExeBytes] = {};

bool boot_timing_wanted() {
    if (const std::optional<bool> on = fenwarp_switch::PSX_LAUNCHER_BOOT_TIMING()) return *on;
    // Asked only when the switch gives no answer. Just the first character counts: unset, empty or
    // "0" means off, "1" or "yes" means on.
    const std::optional<std::string> value = platform_env_get("ZOV_BOOT_TIMING");
    return value && !value->empty() && (*value)[0] != '0';
}

} // namespace

void launcher_boot_timing_mark(const char* label) {
    // The first mark decides and starts the clock, so it prints about 0 ms. With marks at 0, 120
    // and 200 ms, the third prints +80.0 and total 200.0.
    if (s_timing.state == Timing::Undecided) {
        s_timing.state = boot_timing_wanted() ? Timing::On : Timing::Off;
        s_timing.t0 = s_timing.prev = platform_clock_ticks();
    }
    if (s_timing.state == Timing::Off) return;
    const uint64_t now = platform_clock_ticks();
    const double scale = kMillisecondsPerSecond / static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
    const double delta = static_cast<double>(now - s_timing.prev) * scale;
    const double total = static_cast<double>(now - s_timing.t0) * scale;
    s_timing.prev = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", delta, total,
                 label && label[0] ? label : "?");
    std::fflush(stderr);
}

void launcher_boot_timing_reset() {
    s_timing = BootTiming{};
}

void recomp_launcher_set_preserve_sdl(int preserve) {
    s_quit_sdl = preserve == 0;
}

bool launcher_quit_sdl() {
    return s_quit_sdl;
}

void recomp_launcher_set_close_check(int (*check)()) {
    s_close_check = check;
    s_close_asked = false;
    // The dialog gets launcher_close_asked rather than `check` itself, so a request it takes is
    // remembered.
    platform_file_dialog_set_stop_check(check != nullptr ? launcher_close_asked : nullptr);
}

bool launcher_close_asked() {
    // The check takes the host's request, so its answer is kept: a file dialog that gave up for
    // it and the launcher's loop after the dialog both see it.
    s_close_asked = s_close_asked || (s_close_check != nullptr && s_close_check() != 0);
    return s_close_asked;
}

int recomp_launcher_relaunch_exe(char* buf, size_t size) {
    if (!buf || size == 0 || g_last_relaunch_exe[0] == '\0') return 0;
    // Cuts the path to fit and still returns 1: "/a/bc" with size 4 gives "/a/".
    const size_t n = std::min(std::strlen(g_last_relaunch_exe), size - 1);
    std::memcpy(buf, g_last_relaunch_exe, n);
    buf[n] = '\0';
    return 1;
}

void launcher_relaunch_exe_store(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    // A path of 512 bytes or more is dropped along with the earlier one, since a shortened path
    // would name another file.
    if (n >= kRelaunchExeBytes) {
        launcher_relaunch_exe_clear();
        return;
    }
    std::memcpy(g_last_relaunch_exe, path ? path : "", n);
    g_last_relaunch_exe[n] = '\0';
}

void launcher_relaunch_exe_clear() {
    g_last_relaunch_exe[0] = '\0';
}

void launcher_session_reset() {
    s_quit_sdl = true;
    s_close_check = nullptr;
    launcher_relaunch_exe_clear();
    launcher_boot_timing_reset();
}
