// Loopback TCP for the local debug server: a non-blocking listener bound to 127.0.0.1 only,
// accepted connections in blocking mode, and sends that never raise SIGPIPE. Interrupted and
// would-block calls are retried inside these functions; every other failure reports the
// system's error number. Also the UDP port probe of the netplay screens.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PLATFORM_SOCKET_INVALID = -1;

// Which step of opening a listener failed.
enum class PlatformListenStep { None, Socket, ReuseAddress, Bind, NonBlocking };

// A TCP listener on 127.0.0.1:port (never any other address), close-on-exec, with SO_REUSEADDR so
// a run started right after the previous one ended can bind at once, and a backlog of `backlog`.
// Returns the socket, or PLATFORM_SOCKET_INVALID with the failed step and errno in the outputs.
int platform_socket_listen_loopback(uint16_t port, int backlog, PlatformListenStep* failed_step,
                                    int* error);

// One socket of a wait: `readable` is set when a connection, data or the peer's close waits on it.
struct PlatformSocketWait {
    int socket = PLATFORM_SOCKET_INVALID;
    bool readable = false;
};
inline constexpr size_t PLATFORM_SOCKET_WAIT_MAX = 256;

// Waits up to `timeout_ms` until one of `count` sockets (at most PLATFORM_SOCKET_WAIT_MAX) becomes
// readable and marks each one that is. The number readable, 0 timed out or interrupted, -1 failed
// (errno in `error`).
int platform_socket_wait_readable(PlatformSocketWait* sockets, size_t count, int timeout_ms,
                                  int* error);

// Accepts one connection (close-on-exec) in blocking mode. PLATFORM_SOCKET_INVALID when none
// waits or the call failed; `error` is 0 for "nothing to accept" (would block, interrupted).
int platform_socket_accept(int listener, int* error);

// Receives at most `size` bytes. >0 bytes read, 0 peer closed, -1 failed, -2 interrupted or
// would block (try again).
long platform_socket_recv(int socket, void* buffer, size_t size);

// Sets the send time-out of a connected socket.
void platform_socket_set_send_timeout(int socket, int timeout_ms);

// One send without SIGPIPE. >0 bytes sent; 0 nothing sent (time-out); -1 failed. Interrupted
// calls are retried.
long platform_socket_send(int socket, const void* data, size_t size);

void platform_socket_close(int socket);

// True when an IPv4 UDP socket can be bound to 0.0.0.0:port right now. The probe socket is closed
// at once and takes no SO_REUSEADDR, so a port another program holds reads as taken. Port 0 (any
// port) is the caller's to refuse.
bool platform_udp_port_bindable(uint16_t port);
