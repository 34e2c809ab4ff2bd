#include "debug/debug_server.h"
#include "debug/debug_input.h"

#include "debug/debug_frame_records.h"
#include "debug/debug_phase_sampler.h"
#include "debug/debug_probes.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_rings.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_signals.h"
#include "platform/platform_socket.h"
#include "platform/platform_switch_read.h"
#include "platform/platform_thread.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_mmio.h"
#include "psx/geometry/pgxp.h"
#include "psx/ports/host_exit.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/host_cycle_profile.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace {

// Room in the listen queue for every client of a busy local session: a connection that finds
// the queue full is not refused but dropped, and its connect tries again only after a second.
constexpr int kBacklog = 128;
constexpr int kAcceptWaitMs = 200;
constexpr uint32_t kRetrySleepMs = 5;
// Requests are served one at a time, but every connection that waits is taken at once and its
// line read as it arrives: the first connection whose line is complete is served, so one that is
// slow to send, or sends nothing, holds up nobody. A connection without a complete line
// kLineDeadlineMs after its accept is closed without a reply, and the log names it: a local client
// sends its line right after it connects, and the deadline leaves room for one the machine's load
// holds back between its connect and its send.
constexpr uint64_t kLineDeadlineMs = 150;
// Connections held at once while their lines arrive; further ones wait in the listen queue.
constexpr size_t kConnectionsMax = 64;
constexpr int kReplyWaitMs = 1000;
constexpr int kReplyWaitTimeouts = 30;
constexpr int kSendTimeoutMs = 2000;
constexpr uint64_t kSendLimitMs = 15000;
constexpr size_t kSendPiece = 1048576;

// The liveness answer, with the request's number like every other reply.
constexpr char kPongFormat[] = "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr size_t kPongMax = 64;
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

// The one word a safe point tests: the server runs, an exit request waits.
constexpr uint32_t kGateServer = 1u;
constexpr uint32_t kGateExit = 2u;
std::atomic<uint32_t> s_gate{0};
std::atomic<const char*> s_exit_request_origin{nullptr};

enum IoState : uint32_t { kIdle = 0, kPosted = 1, kReplyReady = 2 };

// The listening socket: the connection thread accepts on it while it runs.
int s_listen = PLATFORM_SOCKET_INVALID;
std::atomic<int32_t> s_io_running{0};
std::mutex s_io_mutex;
std::condition_variable s_io_req_cv;
std::condition_variable s_io_resp_cv;
// The posted request, shared by the connection thread and the emulation thread under s_io_mutex.
struct DebugServerIo {
    uint32_t s_io_state = kIdle;
    char s_io_req[DEBUG_REQUEST_MAX + 1];
    // Ties a reply to its request: the number of the posted request, and of the request the
    // connection thread still waits for (0: none waits).
    uint64_t s_io_req_seq = 0;
    uint64_t s_io_wait_seq = 0;
};
DebugServerIo s_io;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};

// A connection taken from the listen queue, with its line as far as it has arrived. Zero bytes are
// a free slot.
struct DebugConnection {
    bool open;
    bool complete;
    int socket;
    uint64_t accepted_ms;
    uint64_t number; // in the order of the accepts
    size_t got;
    char line[DEBUG_REQUEST_MAX + 1];
};

// The connection thread's own: the connections it holds (kConnectionsMax slots, taken with the
// server's first start) and the number of the next accept.
struct DebugConnections {
    DebugConnection* slots = nullptr;
    uint64_t accepted = 0;
};
DebugConnections s_connections;

// The server's record, on the emulation thread: the port and the last listen error, the connection
// thread's handle, the request being served and its line.
struct DebugServerRecord {
    uint16_t s_port = DEBUG_SERVER_DEFAULT_PORT;
    int32_t s_listen_err = 0;
    pthread_t s_io_thread{};
    bool s_io_thread_live = false;
    uint8_t s_in_command = 0;
    uint64_t s_cur_seq = 0;
    int s_cur_id = 0;
    char line[DEBUG_REQUEST_MAX + 1];
};
DebugServerRecord g_debug_server;

void send_all_blocking(int socket, const char* data, size_t length) {
    const uint64_t start = platform_clock_ms();
    platform_socket_set_send_timeout(socket, kSendTimeoutMs);
    size_t off = 0;
    while (off < length) {
        if (platform_clock_ms() - start > kSendLimitMs) break;
        const size_t piece = length - off < kSendPiece ? length - off : kSendPiece;
        const long n = platform_socket_send(socket, data + off, piece);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    s_tcp_send_stall_ms.fetch_add(platform_clock_ms() - start, std::memory_order_relaxed);
}

void close_connection(DebugConnection& c) {
    platform_socket_close(c.socket);
    c = DebugConnection{};
}

// Reads what has arrived of the connection's line, at most DEBUG_REQUEST_MAX bytes in all: nothing
// after them or after the line feed is read. The line is complete at its line feed (cut there,
// with one carriage return before it) or when DEBUG_REQUEST_MAX bytes came without one. False when
// the client closed the connection or it failed.
bool read_arrived(DebugConnection& c) {
    const long n = platform_socket_recv(c.socket, c.line + c.got, DEBUG_REQUEST_MAX - c.got);
    if (n == -2) return true;
    if (n <= 0) return false;
    const size_t start = c.got;
    c.got += static_cast<size_t>(n);
    c.line[c.got] = '\0';
    if (char* lf = static_cast<char*>(std::memchr(c.line + start, '\n', c.got - start))) {
        *lf = '\0';
        if (lf > c.line && lf[-1] == '\r') lf[-1] = '\0';
        c.complete = true;
    }
    c.complete = c.complete || c.got == DEBUG_REQUEST_MAX;
    return true;
}

// Takes every connection that waits, while slots are free.
void accept_waiting() {
    for (size_t i = 0; i < kConnectionsMax; ++i) {
        DebugConnection& c = s_connections.slots[i];
        if (c.open) continue;
        int error = 0;
        const int client = platform_socket_accept(s_listen, &error);
        if (client == PLATFORM_SOCKET_INVALID) {
            if (error != 0) platform_clock_sleep_ms(kRetrySleepMs);
            return;
        }
        c.open = true;
        c.socket = client;
        c.accepted_ms = platform_clock_ms();
        c.number = s_connections.accepted++;
    }
}

// Waits for a connection or line bytes, at most until the nearest deadline (not at all when a line
// is complete), then takes what came.
void wait_and_take() {
    PlatformSocketWait waits[kConnectionsMax + 1];
    DebugConnection* owners[kConnectionsMax + 1] = {};
    size_t count = 0;
    bool room = false;
    bool complete = false;
    const uint64_t now = platform_clock_ms();
    uint64_t wait_ms = kAcceptWaitMs;
    for (size_t i = 0; i < kConnectionsMax; ++i) {
        DebugConnection& c = s_connections.slots[i];
        room = room || !c.open;
        complete = complete || (c.open && c.complete);
        if (!c.open || c.complete) continue;
        const uint64_t deadline = c.accepted_ms + kLineDeadlineMs;
        wait_ms = std::min(wait_ms, deadline > now ? deadline - now : 0);
        waits[count].socket = c.socket;
        owners[count++] = &c;
    }
    if (room) waits[count++].socket = s_listen;
    int error = 0;
    const int ready = platform_socket_wait_readable(
        waits, count, complete ? 0 : static_cast<int>(wait_ms), &error);
    if (ready < 0) platform_clock_sleep_ms(kRetrySleepMs);
    if (ready <= 0) return;
    for (size_t i = 0; i < count; ++i) {
        if (!waits[i].readable) continue;
        if (owners[i] == nullptr)
            accept_waiting();
        else if (!read_arrived(*owners[i]))
            close_connection(*owners[i]);
    }
}

// The connection accepted first among those whose line is complete, or null.
DebugConnection* first_complete() {
    DebugConnection* first = nullptr;
    for (size_t i = 0; i < kConnectionsMax; ++i) {
        DebugConnection& c = s_connections.slots[i];
        if (c.open && c.complete && (first == nullptr || c.number < first->number)) first = &c;
    }
    return first;
}

// Closes the connections whose deadline has passed without a complete line, each with a log line.
// What has arrived is read first: this thread may have been busy serving while a line came in.
void close_late() {
    for (size_t i = 0; i < kConnectionsMax; ++i) {
        DebugConnection& c = s_connections.slots[i];
        if (!c.open || c.complete || platform_clock_ms() - c.accepted_ms < kLineDeadlineMs)
            continue;
        if (!read_arrived(c)) {
            close_connection(c);
            continue;
        }
        if (c.complete) continue;
        std::printf("fenwarp: debug server closed a connection without a reply: no complete "
                    "request line within %llu ms of its accept (%zu bytes had arrived)\n",
                    static_cast<unsigned long long>(kLineDeadlineMs), c.got);
        std::fflush(stdout);
        close_connection(c);
    }
}

// Posts the line and sends the reply (or the busy reply) under the mutex.
void hand_off(int socket, const char* line) {
    std::unique_lock<std::mutex> lock(s_io_mutex);
    const size_t length = strnlen(line, DEBUG_REQUEST_MAX);
    std::memcpy(s_io.s_io_req, line, length);
    s_io.s_io_req[length] = '\0';
    const uint64_t seq = ++s_io.s_io_req_seq;
    s_io.s_io_wait_seq = seq;
    s_io.s_io_state = kPosted;
    s_io_req_cv.notify_all();
    int timeouts = 0;
    while (s_io.s_io_state != kReplyReady && s_io_running.load()) {
        if (s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(kReplyWaitMs)) ==
                std::cv_status::timeout &&
            ++timeouts >= kReplyWaitTimeouts)
            break;
    }
    if (s_io.s_io_state == kReplyReady) {
        if (debug_reply_length() != 0)
            send_all_blocking(socket, debug_reply_data(), debug_reply_length());
        s_io.s_io_state = kIdle;
    } else {
        send_all_blocking(socket, kBusy, sizeof kBusy - 1);
    }
    s_io.s_io_wait_seq = 0;
    s_io_resp_cv.notify_all();
}

void serve_line(int socket, const char* line) {
    if (std::strstr(line, "\"ping\"") != nullptr) {
        char pong[kPongMax];
        const int n = std::snprintf(pong, sizeof pong, kPongFormat, debug_request_id(line));
        send_all_blocking(socket, pong, static_cast<size_t>(n));
    } else {
        hand_off(socket, line);
    }
}

void* io_thread_main(void*) {
    platform_signal_alt_stack_install();
    platform_thread_set_name("psx-dbg-io");
    while (s_io_running.load()) {
        wait_and_take();
        if (DebugConnection* c = first_complete()) {
            serve_line(c->socket, c->line);
            // Whatever the client sent after its line stays unread: one request per connection.
            close_connection(*c);
        }
        close_late();
    }
    for (size_t i = 0; i < kConnectionsMax; ++i)
        if (s_connections.slots[i].open) close_connection(s_connections.slots[i]);
    return nullptr;
}

// Marks the reply of request `seq` ready when that request is still the one posted; the reply of
// a request the connection thread gave up on is dropped.
void mark_served(uint64_t seq) {
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (s_io.s_io_state == kPosted && s_io.s_io_req_seq == seq) {
        s_io.s_io_state = kReplyReady;
        s_io_resp_cv.notify_all();
    }
}

void serve_request() {
    auto& line = g_debug_server.line;
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io.s_io_state != kPosted) return;
        std::memcpy(line, s_io.s_io_req, sizeof line);
        seq = s_io.s_io_req_seq;
    }
    debug_reply_clear();
    g_debug_server.s_in_command = 1;
    g_debug_server.s_cur_seq = seq;
    debug_reply_set_open(true);
    debug_request_process(line, &g_debug_server.s_cur_id);
    debug_reply_set_open(false);
    g_debug_server.s_in_command = 0;
    mark_served(seq);
}

} // namespace

void debug_server_init(int port) {
    if (s_listen != PLATFORM_SOCKET_INVALID) return;
    if (port > 0) g_debug_server.s_port = static_cast<uint16_t>(port);
    debug_input_apply_initial_pad_type();
    debug_probes_arm_from_env();
    PlatformListenStep step = PlatformListenStep::None;
    int error = 0;
    s_listen = platform_socket_listen_loopback(g_debug_server.s_port, kBacklog, &step, &error);
    if (s_listen == PLATFORM_SOCKET_INVALID) {
        g_debug_server.s_listen_err = error;
        if (step == PlatformListenStep::Socket)
            std::printf("fenwarp: debug server socket() FAILED\n");
        else if (step == PlatformListenStep::ReuseAddress)
            std::printf("fenwarp: debug server exclusive socket option FAILED (%d)\n", error);
        else if (step == PlatformListenStep::Bind)
            std::printf("fenwarp: debug server bind(%d) FAILED\n", g_debug_server.s_port);
        std::fflush(stdout);
        debug_server_shutdown();
        return;
    }
    std::printf("fenwarp: debug server LISTENING on 127.0.0.1:%d\n", g_debug_server.s_port);
    std::fflush(stdout);
    phase_sampler_start();
    if (s_connections.slots == nullptr)
        s_connections.slots =
            heap_table_new<DebugConnection>(kConnectionsMax, HeapTableKind::debug);
    if (!debug_reply_buffer_init() || s_connections.slots == nullptr) {
        debug_server_shutdown();
        return;
    }
    s_io.s_io_state = kIdle;
    s_gate.fetch_or(kGateServer);
    s_io_running.store(1);
    if (pthread_create(&g_debug_server.s_io_thread, nullptr, io_thread_main, nullptr) != 0) {
        s_io_running.store(0);
        debug_server_shutdown();
        return;
    }
    g_debug_server.s_io_thread_live = true;
    frame_history_allocate();
    trace_rings_allocate();
    // The PGXP store ring stamps each store with the guest PC and the frame it happened in.
    pgxp_set_trace_sources(&g_debug_last_store_pc, &s_frame_count);
    const std::optional<std::string> arm = fenwarp_switch::PSX_FNTRACE_ARM();
    fntrace_arm_from_text(arm ? arm->c_str() : nullptr);
    fntrace_ring_allocate();
    debug_probes_arm_tables();
}

void debug_server_shutdown() {
    s_io_running.store(0);
    if (g_debug_server.s_io_thread_live) {
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        pthread_join(g_debug_server.s_io_thread, nullptr);
        g_debug_server.s_io_thread_live = false;
    }
    s_gate.fetch_and(~kGateServer);
    platform_socket_close(s_listen);
    s_listen = PLATFORM_SOCKET_INVALID;
    debug_reply_buffer_free();
    std::lock_guard<std::mutex> lock(s_io_mutex);
    s_io.s_io_state = kIdle;
}

void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = s_listen != PLATFORM_SOCKET_INVALID ? 1 : 0;
    if (port) *port = g_debug_server.s_port;
    if (last_error) *last_error = g_debug_server.s_listen_err;
}

void debug_server_poll() {
    const uint32_t gate = s_gate.load(std::memory_order_acquire);
    if (gate == 0) return;
    if (gate & kGateExit) {
        // The exit request is served once: a safe point reached during the exit path goes on.
        if (const char* origin = s_exit_request_origin.exchange(nullptr)) host_exit_signal(origin);
    }
    if ((gate & kGateServer) == 0 || g_debug_server.s_in_command) return;
    serve_request();
}

void debug_server_set_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
    guest_cycle_profile_install();
}

uint32_t debug_guest_ra() {
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_RA] : 0;
}

uint32_t debug_guest_sp() {
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_SP] : 0;
}

uint64_t debug_server_get_tcp_stall_ms() {
    return s_tcp_send_stall_ms.load(std::memory_order_relaxed);
}

uint64_t debug_server_get_tcp_drops() {
    return 0;
}

void host_exit_request_post(const char* origin) {
    s_exit_request_origin.store(origin);
    s_gate.fetch_or(kGateExit, std::memory_order_release);
}

bool host_exit_request_withdraw() {
    return s_exit_request_origin.exchange(nullptr) != nullptr;
}

void debug_server_finish_request_now() {
    if (!g_debug_server.s_in_command) return;
    const uint64_t seq = g_debug_server.s_cur_seq;
    debug_reply_set_open(false);
    g_debug_server.s_in_command = 0;
    mark_served(seq);
    std::unique_lock<std::mutex> lock(s_io_mutex);
    s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(kSendLimitMs + kReplyWaitMs), [seq] {
        return s_io.s_io_wait_seq != seq || s_io.s_io_state != kReplyReady;
    });
}

void debug_server_abandon_running_request() {
    if (!g_debug_server.s_in_command) return;
    debug_reply_clear();
    send_error(g_debug_server.s_cur_id, "fatal halt");
    debug_reply_set_open(false);
    g_debug_server.s_in_command = 0;
    ls_suppress_end();
    mark_served(g_debug_server.s_cur_seq);
}
