#include "psx/ports/debug_host_hooks.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/trace/debug_crash.h"

#include "platform/platform_clock.h"
#include "platform/platform_code_map.h"
#include "platform/platform_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// An exit request the main thread has not served by then ends the process from the signal thread.
constexpr uint32_t kExitRequestGraceMs = 2000;
// How long a shutdown that a safe point began may take before the process is ended without it.
constexpr uint32_t kExitShutdownGraceMs = 10000;
constexpr size_t kSignalReasonBytes = 64;

struct CrashHandlersRecord {
    // The reason text of a fatal signal, written in signal context.
    char s_signal_reason[kSignalReasonBytes];
    bool s_installed;
};

constinit CrashHandlersRecord g_crash_handlers{};

const char* soft_exit_origin(int signal) {
    switch (signal) {
    case SIGINT:
        return "signal_sigint";
    case SIGTERM:
        return "signal_sigterm";
    case SIGQUIT:
        return "console_ctrl_break";
    case SIGHUP:
        return "console_close";
    default:
        return "signal_soft";
    }
}

// On the signal thread, in ordinary context: name the origin, ask the main thread to end the
// process at its next safe point, and end it here when that does not happen in time.
void psx_atexit_handler();

void on_soft_exit(int signal) {
    const char* origin = soft_exit_origin(signal);
    psx_crash_trace_set_exit_origin(origin);
    if (platform_signals_modal_active()) {
        // A start-up dialog holds the main thread and nothing is running that a shutdown would
        // finish: the report is written and the process ends now, with the dialog.
        psx_atexit_handler();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    debug_server_hooks().exit_request_post(origin);
    platform_clock_sleep_ms(kExitRequestGraceMs);
    if (debug_server_hooks().exit_request_withdraw()) std::exit(0);
    // A safe point took the request: the main thread is running the shutdown and the exit
    // handlers. Exiting here as well would run them a second time beside it; the process ends
    // here only when that shutdown never finishes.
    platform_clock_sleep_ms(kExitShutdownGraceMs);
    std::_Exit(0);
}

// "signal_%d" without stdio (signal context).
const char* signal_reason(int signal) {
    static constexpr char kPrefix[] = "signal_";
    size_t n = sizeof kPrefix - 1;
    for (size_t i = 0; i < n; ++i)
        g_crash_handlers.s_signal_reason[i] = kPrefix[i];
    char digits[12];
    int d = 0;
    unsigned v = signal < 0 ? 0u : static_cast<unsigned>(signal);
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (d > 0)
        g_crash_handlers.s_signal_reason[n++] = digits[--d];
    g_crash_handlers.s_signal_reason[n] = '\0';
    return g_crash_handlers.s_signal_reason;
}

void psx_signal_handler(int signal) {
    const char* reason = signal_reason(signal);
    psx_crash_trace_dump(reason, nullptr);
    if (g_psx_fatal_reason == nullptr) g_psx_fatal_reason = reason;
    debug_host_hooks().freeze_fatal_dump(reason);
}

void psx_fault_handler(const PlatformFaultInfo* info) {
    psx_crash_trace_dump("seh", info);
    if (g_psx_fatal_reason == nullptr) g_psx_fatal_reason = "seh";
    debug_host_hooks().freeze_fatal_dump("seh");
}

void psx_atexit_handler() {
    if (g_psx_fatal_reason == nullptr) psx_crash_trace_dump("atexit", nullptr);
}

} // namespace

void psx_crash_trace_install_handlers() {
    if (g_crash_handlers.s_installed) return;
    g_crash_handlers.s_installed = true;
    platform_signal_alt_stack_install();
    platform_code_map_refresh();
    psx_crash_trace_prepare();
    platform_signals_block_soft_exit();
    platform_signals_start_soft_exit_thread(on_soft_exit);
    platform_signals_install_abort(psx_signal_handler);
    platform_signals_install_fault(psx_fault_handler);
    std::atexit(psx_atexit_handler);
}
