// Hooks the runtime calls at points a debugger may one day watch. In this program they record
// nothing and never pause.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

void debug_server_trace_dispatch(uint32_t address);
void debug_server_log_probe();
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_reads(uint32_t address, uint32_t value, uint32_t width, uint64_t n);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width);
// Restore and thread events of exception delivery.
void debug_server_log_restore_event(int kind, uint32_t pc, int code);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b,
                                   uint32_t c);
// Would hold the guest while a debugger paused it; nothing pauses it.
void debug_server_wait_if_paused();

// Entry points offered to the dispatcher and the bus for watching guest code; nothing in this
// program calls them and, but for the two below, they record nothing.
void debug_server_cyc_observe(uint32_t pc);
void debug_server_log_call_entry_cpu(const CPUState* cpu);
void debug_server_trace_write_check(uint32_t address, uint32_t value, uint32_t width);
// Keeps the guest function last entered.
void debug_server_log_call_entry_fn(uint32_t function);
// The FMV-quiet switch; no watchpoint is tested against guest accesses.
int debug_server_check_watchpoints();
// No client stays connected between requests: always 0.
int debug_server_is_connected();
