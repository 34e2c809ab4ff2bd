#include "host/host_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kQuitCode = 0;
constexpr int kNoRelaunchCode = 1;

// Host-installed at start-up; a session never clears it.
HostExitRows s_rows = {};

// The registered row, which does not come back; the plain end without one.
[[noreturn]] void end_through(void (*row)(), int code) {
    if (row != nullptr) row();
    std::fflush(stdout);
    std::exit(code);
}

} // namespace

void host_exit_set_rows(const HostExitRows* rows) {
    s_rows = rows != nullptr ? *rows : HostExitRows{};
}

void host_exit_window_close() {
    end_through(s_rows.window_close, kQuitCode);
}

void host_exit_menu_quit() {
    end_through(s_rows.menu_quit, kQuitCode);
}

void host_exit_menu_relaunch() {
    end_through(s_rows.menu_relaunch, kNoRelaunchCode);
}

void host_exit_menu_to_launcher() {
    end_through(s_rows.menu_to_launcher, kNoRelaunchCode);
}

void host_exit_tcp_quit() {
    end_through(s_rows.tcp_quit, kQuitCode);
}

void host_exit_signal(const char* origin) {
    if (s_rows.signal != nullptr) s_rows.signal(origin);
    end_through(nullptr, kQuitCode);
}
