/*
 * Gives the runtime's debug call points empty bodies, apart from one that stores a function
 * address and two that return a value.
 */
#include "debug/debug_hooks.h"

#include "debug/debug_frame_records.h"

void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_probe() {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_reads(uint32_t, uint32_t, uint32_t, uint64_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_wait_if_paused() {}

namespace {

uint32_t s_last_entered_function = 0;

} // namespace

void debug_server_cyc_observe(uint32_t) {}
void debug_server_log_call_entry_cpu(const CPUState*) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t) {}

void debug_server_log_call_entry_fn(uint32_t function) {
    s_last_entered_function = function;
}

// Hands back the FMV-quiet value, so a non-zero result does not mean that a watchpoint was hit.
int debug_server_check_watchpoints() {
    return debug_server_fmv_quiet();
}

int debug_server_is_connected() {
    return 0;
}
