// Inert debug server and crash diagnostics. The fatal halt prints its reason on standard error
// (a test aid) and exits with code 1, as it does when no debug server listens.
#include "stubs/stub_debug.h"

#include "psx_cycles.h"

#include <cstdio>
#include <cstdlib>

uint32_t s_frame_count = 0;
int32_t g_ram_read_watch_active = 0;

void psx_fatal_halt(const char* message) {
    std::fprintf(stderr, "%s\n", message ? message : "(fatal)");
    std::fflush(stderr);
    std::exit(1);
}

void psx_crash_trace_dump(const char*, const char*) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get() {
    return 0;
}
uint32_t crash_trace_dispatch_ring_get(uint32_t*, uint32_t) {
    return 0;
}
void fntrace_record(CPUState*, uint32_t) {}
int fntrace_is_game_started() {
    return 0;
}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
uint64_t host_span_begin() {
    return 0;
}
void host_span_end(int, uint64_t, int) {}
void debug_server_poll() {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
