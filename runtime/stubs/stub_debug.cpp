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
namespace {
// The game-started mark: set at the first dispatch of the game's entry (29-bit, 0 = none).
uint32_t s_game_entry_phys = 0;
int32_t s_game_started = 0;
} // namespace

void fntrace_set_game_range(uint32_t entry, uint32_t) {
    s_game_entry_phys = entry & 0x1FFFFFFFu;
    s_game_started = 0;
}
void fntrace_record(CPUState* cpu, uint32_t target) {
    if (!s_game_started && s_game_entry_phys != 0) fntrace_maybe_mark_game_started(cpu, target);
}
int fntrace_is_game_started() {
    return s_game_started;
}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_probe() {}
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
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void device_trace_note(int, uint32_t) {}
void fntrace_maybe_mark_game_started(CPUState*, uint32_t target) {
    if (s_game_started || s_game_entry_phys == 0) return;
    if ((target & 0x1FFFFFFFu) == s_game_entry_phys) s_game_started = 1;
}
void debug_server_wait_if_paused() {}
