#include "lobby/lobby_udp.h"

#include "platform/platform_socket.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr int kPortMin = 1;
constexpr int kPortMax = 65535;
constexpr int kDefaultTries = 32;
constexpr size_t kGuestBindMinBytes = 16;
constexpr size_t kEndpointMinBytes = 4;
constexpr size_t kHostMaxChars = 63;
constexpr const char* kAnyHost = "0.0.0.0";
// Digits beyond this value cannot bring a number back into the port range; stopping there keeps
// the reading free of overflow while every in-range answer stays what atoi would give.
constexpr long kSaturated = kPortMax + 1L;
constexpr int kDecimal = 10;

bool port_in_range(long port) {
    return port >= kPortMin && port <= kPortMax;
}

// A decimal number read as atoi reads it (leading white space, one sign, digits up to the first
// other character), saturated just past the port range.
long read_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * kDecimal + (*text - '0');
        if (value > kSaturated) value = kSaturated;
    }
    return negative ? -value : value;
}

// Writes "host:port" into buf when it fits with its terminator: 0, else -1 with buf untouched.
int write_endpoint(char* buf, size_t size, const std::string& host, int port) {
    const std::string text = host + ":" + std::to_string(port);
    if (text.size() >= size) return -1;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

} // namespace

int launcher_udp_port_available(int port) {
    if (!port_in_range(port)) return 0;
    return platform_udp_port_bindable(static_cast<uint16_t>(port)) ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int tries) {
    if (!port_in_range(start)) start = LAUNCHER_NETPLAY_DEFAULT_PORT;
    if (tries <= 0) tries = kDefaultTries;
    for (int port = start; port <= kPortMax && port - start < tries; ++port)
        if (launcher_udp_port_available(port)) return port;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    if (!buf || size < kGuestBindMinBytes) return -1;
    for (int i = 0; i < LAUNCHER_GUEST_PORT_COUNT; ++i) {
        const int port = LAUNCHER_GUEST_FIRST_PORT + i;
        if (launcher_udp_port_available(port)) return write_endpoint(buf, size, kAnyHost, port);
    }
    return -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    const long port = read_number(colon + 1);
    return port_in_range(port) ? static_cast<int>(port) : LAUNCHER_NETPLAY_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* buf, size_t size, int port) {
    if (!buf || size < kEndpointMinBytes || !port_in_range(port)) return -1;
    const std::string text(buf, strnlen(buf, size));
    const size_t colon = text.rfind(':');
    std::string host = text.substr(0, colon == std::string::npos ? text.size() : colon);
    if (host.size() > kHostMaxChars) host.resize(kHostMaxChars);
    if (host.empty()) host = kAnyHost;
    return write_endpoint(buf, size, host, port);
}
