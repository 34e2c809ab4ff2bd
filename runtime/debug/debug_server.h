// The local debug server: a loopback TCP listener whose connection thread ("psx-dbg-io") reads
// one request line per connection and hands it to the emulation thread, which serves it at its
// next safe point (debug_server_poll) and marks the reply ready for the connection thread to send.
//
// debug_server_poll also serves the process's exit request (a soft-exit signal caught by the
// signal thread), before anything else and even with the server off. With neither pending a safe
// point costs one load of one word.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

inline constexpr uint16_t DEBUG_SERVER_DEFAULT_PORT = 4370;

// Starts the server; does nothing when it already listens. A port above 0 replaces the current
// one (4370 at first). The outcome is read with debug_server_get_status.
void debug_server_init(int port);
// Stops the connection thread and releases everything; safe when the server never started.
void debug_server_shutdown();
// Each pointer may be null: 1 when a listening socket exists, the port, the last start-up error.
void debug_server_get_status(int* listening, unsigned* port, int* last_error);
// A safe point of the emulation thread: serves the exit request, else at most one posted request.
void debug_server_poll();

// Registers the one guest CPU context (debug_cpu_ptr) that commands and reports read.
void debug_server_set_cpu(CPUState* cpu);
// Register 31 or 29 of the registered context; 0 when none is registered.
uint32_t debug_guest_ra();
uint32_t debug_guest_sp();

uint64_t debug_server_get_tcp_stall_ms();
uint64_t debug_server_get_tcp_drops();

// Posts the exit request: the next safe point ends the process through the exit function of the
// signal rows with this exit origin (a text that lives until the process ends).
void host_exit_request_post(const char* origin);
// Takes back a posted exit request that no safe point has taken yet: true when it was still
// waiting (no safe point will serve it now), false when a safe point took it, whose thread is
// then ending the process.
bool host_exit_request_withdraw();

// For a command that must end the process after its reply reached the client (`quit`): marks
// the running request's reply ready and waits until the connection thread has sent it, at most
// the send limit.
void debug_server_finish_request_now();

// For the fatal halt: when a request is being served, its partial reply is dropped, it is
// answered with the "fatal halt" error and the server is free to serve the next one.
void debug_server_abandon_running_request();
