// Start-up's exit rows with what exists: no renderer, audio or session to stop yet.
#include "stubs/stub_startup.h"

#include "debug/debug_crash.h"
#include "debug/debug_server.h"

#include <cstdlib>

void shutdown_runtime() {
    debug_server_shutdown();
}

void exit_row_signal(const char* origin) {
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    std::exit(0);
}

void exit_row_tcp_quit() {
    psx_crash_trace_set_exit_origin("tcp_quit");
    shutdown_runtime();
    std::exit(0);
}
