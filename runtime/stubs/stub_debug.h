// Stand-in declarations of the debug server and crash diagnostics until they land.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

extern uint32_t s_frame_count;

[[noreturn]] void psx_fatal_halt(const char* message);
void psx_crash_trace_dump(const char* reason, const char* detail);
void psx_unknown_dispatch_record(uint32_t target, uint32_t physical, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
uint64_t crash_trace_dispatch_seq_get();
uint32_t crash_trace_dispatch_ring_get(uint32_t* out, uint32_t max_entries);
void fntrace_record(CPUState* ctx, uint32_t address);
int fntrace_is_game_started();
// The game-started mark: fntrace_set_game_range sets the game's entry (the second argument is
// ignored) and clears the mark; the first dispatch of that entry sets it.
void fntrace_set_game_range(uint32_t entry, uint32_t unused);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);
void debug_server_trace_dispatch(uint32_t address);
void debug_server_log_probe();
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t physical, uint32_t value);
void parity_trace_note_write(uint32_t physical, uint32_t width, uint32_t writer_pc);

// Host timing spans: kinds as numbered in the span records; nothing is recorded.
enum class HostSpanKind : uint16_t {
    none = 0,
    autocapture_tick = 1,
    provider_poll = 2,
    publish_commit = 3,
    loader_rescan = 4,
    dll_register = 5,
    lazy_load = 6,
    capture_on_dma = 7,
    capture_before_dma = 8,
    ac_request = 9,
    ac_done_join = 10,
    ac_prepare_image = 11,
    ac_child = 12,
    overlay_dispatch = 13,
    mod_work = 14,
    frame_present = 15,
    disc_read = 16,
};
uint64_t host_span_begin();
void host_span_end(int kind, uint64_t start_us, int arg);

// Debug requests are served at safe points; with no server nothing waits.
void debug_server_poll();
// Holds the guest while a debugger has paused it; never paused here.
void debug_server_wait_if_paused();
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width);
// Restore and thread events of exception delivery (dropped), and the device trace of interrupt
// requests (never armed here).
void debug_server_log_restore_event(int kind, uint32_t pc, int code);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t a, uint32_t b,
                                   uint32_t c);
void device_trace_note(int line, uint32_t detail);
