// Inert debug diagnostics: nothing is armed, recorded or written.
#include "stubs/stub_debug.h"

int32_t g_ram_read_watch_active = 0;

void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void parity_trace_note_dispatch(CPUState*, uint32_t) {}
uint64_t host_span_begin() {
    return 0;
}
void host_span_end(int, uint64_t, int) {}
void device_trace_note(int, uint32_t) {}
void freeze_heartbeat_fatal_dump(const char*) {}
uint64_t dirty_block_log_latest(DirtyBlockLogRecord*) {
    return 0;
}
int ce_profile_json(char*, int) {
    return 0;
}

void host_frame_stamp(uint64_t, uint64_t, uint64_t) {}
void freeze_heartbeat_start(const char*) {}
void freeze_heartbeat_set_paused(int) {}
void parity_trace_config(uint32_t, uint32_t, int, int, const uint32_t*, int) {}
void parity_trace_arm(int) {}
void device_trace_arm(int) {}
