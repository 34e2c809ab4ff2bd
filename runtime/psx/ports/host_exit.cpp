#include "psx/ports/host_exit.h"

#include "util/util_hook_slot.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kQuitCode = 0;
constexpr int kNoRelaunchCode = 1;

// No rows: every exit is the plain end.
constexpr HostExitRows kPlainEnds = {};
// Host-installed at start-up; a session never clears it.
constinit HookSlot<HostExitRows, HookSlotHolds::copy> s_rows{kPlainEnds};

// The registered row, which does not come back; the plain end without one.
[[noreturn]] void end_through(void (*row)(), int code) {
    if (row != nullptr) row();
    std::fflush(stdout);
    std::exit(code);
}

} // namespace

void host_exit_set_rows(const HostExitRows* rows) {
    s_rows.install(rows);
}

void host_exit_window_close() {
    end_through(s_rows.get().window_close, kQuitCode);
}

void host_exit_menu_quit() {
    end_through(s_rows.get().menu_quit, kQuitCode);
}

void host_exit_menu_relaunch() {
    end_through(s_rows.get().menu_relaunch, kNoRelaunchCode);
}

void host_exit_menu_to_launcher() {
    end_through(s_rows.get().menu_to_launcher, kNoRelaunchCode);
}

void host_exit_tcp_quit() {
    end_through(s_rows.get().tcp_quit, kQuitCode);
}

void host_exit_signal(const char* origin) {
    if (s_rows.get().signal != nullptr) s_rows.get().signal(origin);
    end_through(nullptr, kQuitCode);
}
