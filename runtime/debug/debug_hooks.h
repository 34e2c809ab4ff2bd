// Hooks the runtime calls at points a debugger may one day watch. In this program they record
// nothing and never pause.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

void debug_server_trace_dispatch(uint32_t address);
void debug_server_log_probe();
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width);
// Restore and thread events of exception delivery.
void debug_server_log_restore_event(int kind, uint32_t pc, int code);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b,
                                   uint32_t c);
// Would hold the guest while a debugger paused it; nothing pauses it.
void debug_server_wait_if_paused();
