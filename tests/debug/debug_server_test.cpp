// The debug server over real loopback sockets: a fake emulation thread polls at its safe points
// and advances the frame counter; clients connect to a free port of 127.0.0.1.
#include "debug/debug_server.h"

#include "core/core_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/host_exit.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// A bound for a loaded machine: the emulation thread's next frames.
constexpr auto kFramesAdvanceBound = std::chrono::seconds(30);

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
// The pong line carries the request's number, as every other reply does.
std::string pong(int id) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
}
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

// A port that was free a moment ago: the server under test takes a port number, and 0 there means
// the protocol's default port, so the test asks the system for a free one first.
uint16_t free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

int connect_to(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void send_all(int s, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = send(s, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// Everything the server sends until it closes (at most `limit_ms`).
std::string read_all(int s, int limit_ms = 60000) {
    std::string out;
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    char buf[65536];
    while (Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// What a client sees of one connection: every reply byte, and whether the server ended it with a
// reset (it closed with the client's input unread) rather than an orderly close.
struct Exchange {
    std::string reply;
    bool reset = false;
};

// Sends the bytes (keeping the connection open for reading) and reads until the server ends the
// connection.
Exchange exchange(uint16_t port, const std::string& bytes) {
    Exchange out;
    const int s = connect_to(port);
    if (s < 0) {
        out.reply = "<no connection>";
        return out;
    }
    send_all(s, bytes);
    char buf[65536];
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n > 0) {
            out.reply.append(buf, static_cast<size_t>(n));
            continue;
        }
        out.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    close(s);
    return out;
}

std::string request(uint16_t port, const std::string& bytes) {
    return exchange(port, bytes).reply;
}

// The emulation thread: polls at its safe point, then advances the frame counter.
class FakeEmulation {
  public:
    FakeEmulation() : thread_([this] { run(); }) {}
    ~FakeEmulation() {
        stop_ = true;
        thread_.join();
    }
    void pause(bool paused) { paused_ = paused; }

  private:
    void run() {
        while (!stop_) {
            if (!paused_) {
                debug_server_poll();
                ++s_frame_count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::thread thread_;
};

class DebugServer : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        for (uint32_t i = 0; i < 32; ++i)
            cpu_.gpr[i] = i == 0 ? 0 : 0x1000u + i;
        cpu_.hi = 0xAAAA0000u;
        cpu_.lo = 0x0000BBBBu;
        cpu_.pc = 0x80010000u;
        cpu_.cop0[PSX_COP0_SR] = 0x40000401u;
        cpu_.cop0[PSX_COP0_CAUSE] = 0x400u;
        cpu_.cop0[PSX_COP0_EPC] = 0xBFC00180u;
        debug_server_set_cpu(&cpu_);
        port_ = free_port();
        debug_server_init(port_);
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        ASSERT_EQ(listening, 1);
        emulation_ = std::make_unique<FakeEmulation>();
    }
    void TearDown() override {
        emulation_.reset();
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
    }
    CPUState cpu_{};
    uint16_t port_ = 0;
    std::unique_ptr<FakeEmulation> emulation_;
};

// Request lines and their exact reply bytes. Frame numbers vary, so replies that carry one are
// checked without it (see FramesAdvance).
TEST_F(DebugServer, RepliesToRequestLines) {
    i_stat = 0x5;
    i_mask = 0x1;
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"{\"cmd\":\"ping\",\"id\":7}\n", pong(7)},
        {"{\"cmd\":\"ping\",\"id\":\"0x10\"}\n", pong(16)},
        {"{\"cmd\":\"ping\",\"id\":-3}\n", pong(-3)},
        {"{\"cmd\":\"frame\",\"note\":\"ping\"}\n", kPong},
        {"\n", ""},
        {"{\"cmd\":\"nope\",\"id\":\"0x10\"}\r\n",
         "{\"id\":16,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"801F0000\",\"val\":\"5a\"}\n",
         "{\"id\":3,\"ok\":true}\n"},
        {"{\"cmd\":\"read_ram\",\"id\":4,\"addr\":\"0xA01F0000\",\"len\":2}\n",
         "{\"id\":4,\"ok\":true,\"addr\":\"0xA01F0000\",\"len\":2,\"hex\":\"5a00\"}\n"},
        {"{\"cmd\":\"dump_ram\",\"id\":4,\"addr\":\"801F0000\",\"len\":0}\n",
         "{\"id\":4,\"ok\":true,\"addr\":\"0x801F0000\",\"len\":1,\"hex\":\"5a\"}\n"},
        {"{\"cmd\":\"read_ram\",\"id\":4}\n",
         "{\"id\":4,\"ok\":false,\"error\":\"missing addr\"}\n"},
        {"{\"cmd\":\"write_ram\",\"id\":3,\"addr\":\"0\"}\n",
         "{\"id\":3,\"ok\":false,\"error\":\"missing val\"}\n"},
        {"{\"cmd\":\"mem_words\",\"id\":5,\"addr\":\"0xBFC00004\",\"count\":2}\n",
         "{\"id\":5,\"ok\":true,\"addr\":\"0xBFC00004\",\"words\":[\"0x00000001\",\"0x00000002\"]}"
         "\n"},
        {"{\"cmd\":\"mem_words\",\"id\":5,\"addr\":\"0xBFC00000\",\"count\":0}\n",
         "{\"id\":5,\"ok\":true,\"addr\":\"0xBFC00000\",\"words\":[\"0x00000000\"]}\n"},
        {"{\"cmd\":\"vram_peek\",\"id\":6,\"x\":1023,\"y\":511,\"w\":2,\"h\":2}\n",
         "{\"id\":6,\"ok\":true,\"x\":1023,\"y\":511,\"w\":2,\"h\":2,\"hex\":\"0000000000000000\"}"
         "\n"},
        {"{\"cmd\":\"vram_peek\",\"id\":6,\"x\":-1,\"w\":0,\"h\":500}\n",
         "{\"id\":6,\"ok\":true,\"x\":-1,\"y\":0,\"w\":1,\"h\":128,\"hex\":\"" +
             std::string(128 * 4, '0') + "\"}\n"},
        {"{\"cmd\":\"write_bulk\",\"id\":8,\"addr\":\"801FFFFF\",\"hex\":\"ABCD\"}\n",
         "{\"id\":8,\"ok\":false,\"error\":\"write outside contiguous main RAM\"}\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request(port_, c.line), c.reply) << c.line;
}

TEST_F(DebugServer, RegistersOfTheRegisteredContext) {
    i_stat = 0x5;
    i_mask = 0x1;
    const std::string reply = request(port_, "{\"cmd\":\"get_registers\",\"id\":2}\n");
    const std::string tail =
        ",\"gpr\":[\"0x00000000\",\"0x00001001\",\"0x00001002\",\"0x00001003\",\"0x00001004\","
        "\"0x00001005\",\"0x00001006\",\"0x00001007\",\"0x00001008\",\"0x00001009\","
        "\"0x0000100A\",\"0x0000100B\",\"0x0000100C\",\"0x0000100D\",\"0x0000100E\","
        "\"0x0000100F\",\"0x00001010\",\"0x00001011\",\"0x00001012\",\"0x00001013\","
        "\"0x00001014\",\"0x00001015\",\"0x00001016\",\"0x00001017\",\"0x00001018\","
        "\"0x00001019\",\"0x0000101A\",\"0x0000101B\",\"0x0000101C\",\"0x0000101D\","
        "\"0x0000101E\",\"0x0000101F\"],\"hi\":\"0xAAAA0000\",\"lo\":\"0x0000BBBB\","
        "\"cop0_sr\":\"0x40000401\",\"cop0_cause\":\"0x00000400\",\"cop0_epc\":\"0xBFC00180\","
        "\"i_stat\":\"0x00000005\",\"i_mask\":\"0x00000001\",\"pc\":\"0x80010000\"}\n";
    ASSERT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << reply;
    ASSERT_GE(reply.size(), tail.size());
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
}

TEST_F(DebugServer, FramesAdvance) {
    auto frame = [&] {
        const std::string r = request(port_, "{\"cmd\":\"frame\",\"id\":1}\n");
        EXPECT_EQ(r.rfind("{\"id\":1,\"ok\":true,\"frame\":", 0), 0u) << r;
        return std::stoull(r.substr(std::strlen("{\"id\":1,\"ok\":true,\"frame\":")));
    };
    // Each reply comes from a safe point; a later one, after the frames run since, counts more.
    const unsigned long long first = frame();
    const auto end = Clock::now() + kFramesAdvanceBound;
    unsigned long long later = frame();
    while (later <= first && Clock::now() < end)
        later = frame();
    EXPECT_GT(later, first);
    const std::string ping = request(port_, "ping\n");
    EXPECT_EQ(ping.rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u) << ping;
    EXPECT_NE(ping.find(",\"dispatch_miss_total\":"), std::string::npos) << ping;
}

// The pong line needs no safe point: it comes from the connection thread.
TEST_F(DebugServer, PongWhileTheEmulationStandsStill) {
    emulation_->pause(true);
    const auto start = Clock::now();
    EXPECT_EQ(request(port_, "{\"cmd\":\"ping\",\"id\":9}\n"), pong(9));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A line of exactly 8,191 bytes without a line feed is taken whole; the client keeps its end open
// and reads the reply, then the server's close.
TEST_F(DebugServer, LongestLineWithoutLineFeed) {
    std::string line = "{\"cmd\":\"frame\",\"id\":5}";
    line.resize(8191, ' ');
    const std::string reply = request(port_, line);
    EXPECT_EQ(reply.rfind("{\"id\":5,\"ok\":true,\"frame\":", 0), 0u) << reply;
}

// One request per connection, of at most 8,191 bytes: the server answers the line and closes
// without reading what follows it, so the client's further bytes meet a reset. A ping after the
// line or beyond the 8,191st byte is never seen.
TEST_F(DebugServer, NothingIsReadAfterTheLine) {
    constexpr size_t kMoreBytes = 20000; // fits the socket buffers: the client's send completes
    std::string longest = "{\"cmd\":\"frame\",\"id\":4}";
    longest.resize(8191, ' ');
    const struct {
        std::string bytes;
        int id;
    } cases[] = {
        {"{\"cmd\":\"frame\",\"id\":3}\n" + std::string(kMoreBytes, ' ') + "{\"ping\"}\n", 3},
        {longest + "\"ping\"\n" + std::string(kMoreBytes, ' '), 4},
        {longest + std::string(kMoreBytes, 'x'), 4},
    };
    for (const auto& c : cases) {
        const Exchange e = exchange(port_, c.bytes);
        const std::string head = "{\"id\":" + std::to_string(c.id) + ",\"ok\":true,\"frame\":";
        EXPECT_EQ(e.reply.rfind(head, 0), 0u) << e.reply;
        EXPECT_EQ(e.reply.find('\n'), e.reply.size() - 1) << e.reply;
        EXPECT_TRUE(e.reset) << c.id;
    }
    // A client that sends its line and nothing more gets an orderly close.
    const Exchange plain = exchange(port_, "{\"cmd\":\"frame\",\"id\":5}\n");
    EXPECT_EQ(plain.reply.rfind("{\"id\":5,\"ok\":true", 0), 0u) << plain.reply;
    EXPECT_FALSE(plain.reset);
}

// A client that pauses between its connect and its send is answered, whether or not other
// connections wait behind it: the server serves whichever connection's line is complete. A round
// in which this test's own thread was held back longer than a well-behaved client pauses (100 ms)
// proves nothing and is run again.
TEST_F(DebugServer, PausingClientsAreAnswered) {
    constexpr auto kWellBehaved = std::chrono::milliseconds(100);
    constexpr int kRounds = 20;
    const struct {
        int pause_ms;
        int others;
    } cases[] = {{2, 1}, {50, 1}, {50, 3}, {40, 0}};
    for (const auto& c : cases) {
        int answered = 0;
        for (int round = 0; round < kRounds && answered == 0; ++round) {
            // From before the connect: the server's accept, where its deadline starts, is later.
            const auto connecting = Clock::now();
            const int pausing = connect_to(port_);
            ASSERT_GE(pausing, 0);
            std::vector<int> others;
            for (int i = 0; i < c.others; ++i)
                others.push_back(connect_to(port_));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
            send_all(pausing, "{\"cmd\":\"ping\",\"id\":" + std::to_string(c.pause_ms) + "}\n");
            const bool well_behaved = Clock::now() - connecting < kWellBehaved;
            const std::string reply = read_all(pausing, 10000);
            close(pausing);
            for (const int other : others)
                close(other);
            if (!well_behaved) continue;
            EXPECT_EQ(reply, pong(c.pause_ms)) << c.pause_ms << " ms, " << c.others << " waiting";
            ++answered;
        }
        EXPECT_EQ(answered, 1) << c.pause_ms << " ms: no round kept the pause";
    }
}

// A connection that sends no line holds up nobody: a ping behind it is answered at once.
TEST_F(DebugServer, AnIdleClientGivesWayToTheNextOne) {
    const int idle = connect_to(port_);
    ASSERT_GE(idle, 0);
    const auto start = Clock::now();
    EXPECT_EQ(request(port_, "{\"cmd\":\"ping\",\"id\":7}\n"), pong(7));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(read_all(idle, 10000), "");
    close(idle);
}

// Connections without a complete line are closed once their own deadline (150 ms from their
// accept) has passed, each with a log line naming why, and the next client is served.
TEST_F(DebugServer, SilentClientsAreClosedAtTheirDeadlineAndLogged) {
    constexpr auto kDeadline = std::chrono::milliseconds(150);
    ::testing::internal::CaptureStdout();
    const int silent = connect_to(port_);
    const int half = connect_to(port_);
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    const auto start = Clock::now();
    send_all(half, "{\"cmd\":\"frame\",");
    EXPECT_EQ(read_all(silent, 10000), "");
    EXPECT_EQ(read_all(half, 10000), "");
    const auto waited = Clock::now() - start;
    close(silent);
    close(half);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(waited, kDeadline);
    EXPECT_LT(waited, std::chrono::seconds(5));
    const std::string line = "fenwarp: debug server closed a connection without a reply: no "
                             "complete request line within 150 ms of its accept";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
    EXPECT_EQ(request(port_, "{\"cmd\":\"frame\",\"id\":1}\n").rfind("{\"id\":1,\"ok\":true", 0),
              0u);
}

// Clients that leave before their reply cannot hurt the server (no SIGPIPE, no stuck thread).
TEST_F(DebugServer, ClientsThatLeaveEarly) {
    for (int i = 0; i < 100; ++i) {
        const int s = connect_to(port_);
        ASSERT_GE(s, 0);
        send_all(s, "{\"cmd\":\"frame\",\"id\":1}\n");
        close(s);
    }
    const std::string reply = request(port_, "{\"cmd\":\"frame\",\"id\":2}\n");
    EXPECT_EQ(reply.rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << reply;
}

// The socket inodes this process holds open.
std::set<std::string> own_socket_inodes() {
    std::set<std::string> inodes;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

TEST_F(DebugServer, ListensOnLoopbackOnly) {
    const std::set<std::string> own = own_socket_inodes();
    auto listed = [&](const char* table, const char* address) {
        std::ifstream f(table);
        std::string line;
        char port_hex[8];
        std::snprintf(port_hex, sizeof port_hex, ":%04X", port_);
        bool found = false;
        while (std::getline(f, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state != "0A" || local.size() < 5 || local.substr(local.size() - 5) != port_hex ||
                own.count(inode) == 0)
                continue;
            found = true;
            EXPECT_EQ(local.substr(0, local.size() - 5), address) << line;
        }
        return found;
    };
    EXPECT_TRUE(listed("/proc/net/tcp", "0100007F"));
    EXPECT_FALSE(listed("/proc/net/tcp6", ""));
}

TEST_F(DebugServer, StartIsIdempotentAndRestartRebuilds) {
    debug_server_init(port_); // already listening: nothing happens
    unsigned port = 0;
    debug_server_get_status(nullptr, &port, nullptr);
    EXPECT_EQ(port, port_);
    emulation_.reset();
    debug_server_shutdown();
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    EXPECT_EQ(connect_to(port_), -1);
    debug_server_init(0); // 0 keeps the port
    debug_server_get_status(&listening, &port, nullptr);
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(port, port_);
    emulation_ = std::make_unique<FakeEmulation>();
    EXPECT_EQ(request(port_, "{\"cmd\":\"frame\",\"id\":3}\n").rfind("{\"id\":3,\"ok\":true", 0),
              0u);
}

TEST(DebugServerStatus, StoppedServer) {
    debug_server_shutdown(); // safe when it never started
    int listening = 1;
    int error = -1;
    debug_server_get_status(&listening, nullptr, &error);
    EXPECT_EQ(listening, 0);
    debug_server_poll(); // nothing to serve: returns
}

TEST(DebugServerStatusDeathTest, DefaultPortIs4370) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no earlier port stored
    EXPECT_EXIT(
        {
            unsigned port = 0;
            debug_server_get_status(nullptr, &port, nullptr);
            std::exit(port == 4370 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DebugServerBindDeathTest, PortInUseIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const uint16_t port = free_port();
            const int holder = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
            listen(holder, 1);
            debug_server_init(port);
            int listening = 1;
            int error = 0;
            debug_server_get_status(&listening, nullptr, &error);
            std::exit(listening == 0 && error != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An exit request (a soft-exit signal) is served at the next safe point, even with no server.
TEST(DebugServerExitDeathTest, SafePointServesTheExitRequest) {
    EXPECT_EXIT(
        {
            host_exit_request_post("signal_sigterm");
            debug_server_poll();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The in-play exits: a registered row ends the process itself; without rows each ends plainly, a
// relaunch (which needs the session layer) as a failure.
TEST(HostExitDeathTest, RegisteredRowsOrThePlainEnd) {
    static constexpr int kRowCode = 7;
    static constexpr HostExitRows kRows = {
        [] { std::_Exit(kRowCode); },     [] { std::_Exit(kRowCode + 1); },
        [] { std::_Exit(kRowCode + 2); }, [] { std::_Exit(kRowCode + 3); },
        [] { std::_Exit(kRowCode + 4); }, [](const char*) { std::_Exit(kRowCode + 5); },
    };
    struct Row {
        const char* name;
        void (*exit)();
        int plain_code;
    } rows[] = {
        {"window_close", host_exit_window_close, 0},
        {"menu_quit", host_exit_menu_quit, 0},
        {"menu_relaunch", host_exit_menu_relaunch, 1},
        {"menu_to_launcher", host_exit_menu_to_launcher, 1},
        {"tcp_quit", host_exit_tcp_quit, 0},
        {"signal", [] { host_exit_signal("signal_sigterm"); }, 0},
    };
    int row_code = kRowCode;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                host_exit_set_rows(&kRows);
                row.exit();
            },
            ::testing::ExitedWithCode(row_code++), "");
        EXPECT_EXIT(
            {
                host_exit_set_rows(&kRows);
                host_exit_set_rows(nullptr);
                row.exit();
            },
            ::testing::ExitedWithCode(row.plain_code), "");
    }
}

// The signal thread takes a request back only while no safe point has taken it: once one has,
// that thread owns the process's end and the signal thread must not exit beside it.
TEST(DebugServerExit, ARequestIsWithdrawnOnlyBeforeASafePointTakesIt) {
    EXPECT_FALSE(host_exit_request_withdraw());
    host_exit_request_post("signal_sigterm");
    EXPECT_TRUE(host_exit_request_withdraw());
    EXPECT_FALSE(host_exit_request_withdraw());
    // Withdrawn, the request is not served: the safe point goes on.
    debug_server_poll();
}

// Thirty waits of one second, then the busy reply. The abandoned request is served
// later and its reply dropped; the next client gets its own.
TEST_F(DebugServer, BusyReplyAfterThirtySeconds) {
    emulation_->pause(true);
    const auto start = Clock::now();
    EXPECT_EQ(request(port_, "{\"cmd\":\"frame\",\"id\":11}\n"), kBusy);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(29));
    emulation_->pause(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string reply =
        request(port_, "{\"cmd\":\"write_ram\",\"id\":12,\"addr\":\"0\",\"val\":\"1\"}\n");
    EXPECT_EQ(reply, "{\"id\":12,\"ok\":true}\n");
}

} // namespace
