// The console's side of the debug server: the listener's start, stop and state, the emulation
// thread's safe points, the signal thread's exit request and the points where the console reports
// to a debugger. The server sits above the console and installs its table at start-up
// (debug_server_register). Until it does, and in programs without it, nothing listens, a safe
// point serves nothing, an exit request is left to its poster and the reports go nowhere.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

struct DebugServerHooks {
    // debug_server.h: start, stop and state of the listener; a safe point of the emulation
    // thread; the fatal halt's end of a running request; the register of the guest context.
    void (*init)(int port);
    void (*shutdown)();
    void (*get_status)(int* listening, unsigned* port, int* last_error);
    void (*poll)();
    void (*abandon_running_request)();
    uint32_t (*guest_ra)();
    // The signal thread's exit request (host_exit_request_post / _withdraw).
    void (*exit_request_post)(const char* origin);
    bool (*exit_request_withdraw)();
    // debug_hooks.h: the points a debugger may watch.
    void (*wait_if_paused)();
    void (*log_probe)();
    void (*log_sio_write)(uint32_t address, uint32_t value, uint32_t width);
    void (*log_thread_event)(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b, uint32_t c);
    void (*log_restore_event)(int kind, uint32_t pc, int code);
    void (*trace_dispatch)(uint32_t address);
    void (*trace_mmio_read)(uint32_t address, uint32_t value, uint32_t width);
    // n reads in a row that each answered value, as n calls of trace_mmio_read would report them.
    void (*trace_mmio_reads)(uint32_t address, uint32_t value, uint32_t width, uint64_t n);
    void (*trace_mmio_write)(uint32_t address, uint32_t value, uint32_t width);
    // A guest word load while g_ram_read_watch_active (psx_cycles.h) is set.
    void (*trace_ram_read_watch)(uint32_t address, uint32_t value);
};

// Installs the server's table (kept, not copied); null goes back to the answers of a program
// without it.
void debug_server_hooks_install(const DebugServerHooks* hooks);
// The installed table, or the one of a program without the server.
const DebugServerHooks& debug_server_hooks();
