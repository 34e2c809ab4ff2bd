// UDP port helpers of the netplay dialogs: whether a port can be bound now, a free port near a
// wanted one, the local bind address of a joining guest, and reading or replacing the port of an
// endpoint text ("host:port"). Probes leave no socket open, so a port found free can still be
// taken by another program before the back end binds it.
#pragma once

#include <cstddef>

inline constexpr int LAUNCHER_NETPLAY_DEFAULT_PORT = 7777;
inline constexpr int LAUNCHER_GUEST_FIRST_PORT = 7778;
inline constexpr int LAUNCHER_GUEST_PORT_COUNT = 32;

extern "C" {

// 1 when a UDP socket can be bound to 0.0.0.0:port now, else 0 (also for a port outside 1..65535).
int launcher_udp_port_available(int port);

// The first available port from `start` upwards, trying at most `tries` ports and never beyond
// 65535; -1 when none is free. A start outside 1..65535 becomes 7777; tries <= 0 means 32.
int launcher_udp_find_free_port(int start, int tries);

// Writes "0.0.0.0:<port>" with the first available port of 7778..7809 into buf. 0, or -1 when no
// port is free, buf is null, size is below 16 or the text does not fit.
int launcher_udp_prepare_guest_bind(char* buf, size_t size);

// The port after the endpoint's last ':' when it is 1..65535, else 7777 (null or empty text, no
// ':', nothing after it, a number out of range however long).
int launcher_endpoint_port(const char* endpoint);

// Replaces the port of the endpoint text in buf (read no further than `size` bytes): the host is
// the text before the last ':' (all of it without one) cut to 63 characters, "0.0.0.0" when
// empty. 0, or -1 (buf untouched) when buf is null, size is below 4, port is outside 1..65535 or
// the result does not fit.
int launcher_endpoint_set_port(char* buf, size_t size, int port);
}
