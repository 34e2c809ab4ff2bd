/*
 * Wraps the system's socket calls so that callers get plain return values and an errno copy
 * instead of reading errno themselves. A server opens the listener, waits on it and its
 * connections together, accepts when the listener is readable, then receives and sends on the
 * accepted socket. No state is kept between calls: the caller owns each returned descriptor and
 * closes it. A function that fails after opening a descriptor closes it first.
 */
#include "platform/platform_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads the current flags first so that only O_NONBLOCK changes and other status flags survive.
bool set_blocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(socket, F_SETFL, wanted) == 0;
}

int fail(PlatformListenStep step, PlatformListenStep* failed_step, int* error, int socket) {
    if (failed_step) *failed_step = step;
    // Must come before close, which may overwrite errno. A negative socket means there is nothing
    // to close.
    if (error) *error = errno;
    if (socket >= 0) close(socket);
    return PLATFORM_SOCKET_INVALID;
}

} // namespace

int platform_socket_listen_loopback(uint16_t port, int backlog, PlatformListenStep* failed_step,
                                    int* error) {
    if (failed_step) *failed_step = PlatformListenStep::None;
    if (error) *error = 0;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return fail(PlatformListenStep::Socket, failed_step, error, -1);
    const int one = 1;
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return fail(PlatformListenStep::ReuseAddress, failed_step, error, s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(PlatformListenStep::Bind, failed_step, error, s);
    (void)listen(s, backlog);
    // Keeps accept from hanging when a connection that woke the wait has gone by the time it is
    // taken.
    if (!set_blocking(s, false))
        return fail(PlatformListenStep::NonBlocking, failed_step, error, s);
    return s;
}

int platform_socket_wait_readable(PlatformSocketWait* sockets, size_t count, int timeout_ms,
                                  int* error) {
    if (error) *error = 0;
    if (count > PLATFORM_SOCKET_WAIT_MAX) {
        if (error) *error = EINVAL;
        return -1;
    }
    pollfd polls[PLATFORM_SOCKET_WAIT_MAX];
    for (size_t i = 0; i < count; ++i) {
        polls[i] = pollfd{sockets[i].socket, POLLIN, 0};
        // Cleared before the poll, so a time-out or a failed poll leaves no mark from an earlier
        // wait.
        sockets[i].readable = false;
    }
    const int r = poll(polls, count, timeout_ms);
    // A signal ends the wait early and looks like a time-out, so 0 does not prove that timeout_ms
    // has passed.
    if (r == 0 || (r < 0 && (errno == EINTR || errno == EAGAIN))) return 0;
    if (r < 0) {
        if (error) *error = errno;
        return -1;
    }
    // A close or an error reads as readable: the read that follows tells which.
    for (size_t i = 0; i < count; ++i)
        sockets[i].readable = (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return r;
}

int platform_socket_accept(int listener, int* error) {
    if (error) *error = 0;
    const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && error) *error = errno;
        return PLATFORM_SOCKET_INVALID;
    }
    if (!set_blocking(c, true)) {
        if (error) *error = errno;
        close(c);
        return PLATFORM_SOCKET_INVALID;
    }
    return c;
}

long platform_socket_recv(int socket, void* buffer, size_t size) {
    // MSG_DONTWAIT affects this call only; the socket stays blocking for sends. Pass a size above
    // zero, since 0 returned means the peer closed.
    const ssize_t n = recv(socket, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    return (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
}

void platform_socket_set_send_timeout(int socket, int timeout_ms) {
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    // The remainder becomes microseconds: 1500 ms gives 1 s and 500000 us. A time-out of 0 means
    // sends wait without limit.
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    (void)setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

long platform_socket_send(int socket, const void* data, size_t size) {
    for (;;) {
        const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
        // May be less than size, in which case the caller sends the rest.
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void platform_socket_close(int socket) {
    if (socket >= 0) close(socket);
}

bool platform_udp_port_bindable(uint16_t port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}
