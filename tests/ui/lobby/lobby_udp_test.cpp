// The UDP port probe, the free-port search, the guest's bind address and the endpoint texts.
#include "lobby/lobby_udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A UDP socket holding a port the system picked on 0.0.0.0, as another program would.
class HeldPort {
  public:
    // The zeroed sin_port asks the kernel to choose a free port, and getsockname reads the choice
    // back in network byte order. If any step fails, port_ stays 0, so the tests assert a port
    // above 0 before they rely on it.
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int port() const { return port_; }
    // Setting fd_ to -1 makes a second call do nothing, so the destructor can follow an explicit
    // release. port_ is kept on purpose of the later checks, which ask about the same number once
    // it is free.
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(LauncherUdp, PortProbe) {
    // The values lie just outside the range 1 to 65535 and well beyond it. The probe answers 0 for
    // them, the same answer as for a taken port.
    for (int port : {0, -1, 65536, 100000})
        EXPECT_EQ(launcher_udp_port_available(port), 0) << port;
    HeldPort held;
    ASSERT_GT(held.port(), 0);
    EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
    // Only the holder's own socket keeps the port taken: the probe leaves none open.
    EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
    held.release();
    EXPECT_EQ(launcher_udp_port_available(held.port()), 1);
    EXPECT_EQ(launcher_udp_port_available(held.port()), 1);
}

TEST(LauncherUdp, FreePortSearch) {
    HeldPort held;
    ASSERT_GT(held.port(), 0);
    // The second argument is the number of ports to try. With 1 only the held port is tried, so
    // the search ends at -1; with 2 it may reach the next one, which another program may hold, so
    // both outcomes are accepted below.
    EXPECT_EQ(launcher_udp_find_free_port(held.port(), 1), -1);
    const int next = launcher_udp_find_free_port(held.port(), 2);
    EXPECT_TRUE(next == -1 || next == held.port() + 1) << next;
    held.release();
    EXPECT_EQ(launcher_udp_find_free_port(held.port(), 1), held.port());

    // Out-of-range starts search from the default port; never beyond 65535.
    const int fallback = launcher_udp_port_available(LAUNCHER_NETPLAY_DEFAULT_PORT)
                             ? LAUNCHER_NETPLAY_DEFAULT_PORT
                             : -1;
    // A count of 1 limits the search to the default port itself, so the result must match the
    // probe made just above.
    for (int start : {0, -5, 65536})
        EXPECT_EQ(launcher_udp_find_free_port(start, 1), fallback) << start;
    // Counting 32 ports up from 65535 would reach 65566, but only the first of them is a valid
    // port.
    const int top = launcher_udp_find_free_port(65535, 32);
    EXPECT_TRUE(top == -1 || top == 65535) << top;
}

TEST(LauncherUdp, GuestBind) {
    char buf[64];
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, sizeof buf), -1);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(buf[0], 'x');
    if (launcher_udp_prepare_guest_bind(buf, 16) == 0) {
        const std::string text = buf;
        // rfind with position 0 tests for a prefix. That prefix is eight characters long, so
        // substr(8) starts at the port digits.
        ASSERT_EQ(text.rfind("0.0.0.0:", 0), 0u) << text;
        const int port = std::stoi(text.substr(8));
        EXPECT_GE(port, LAUNCHER_GUEST_FIRST_PORT);
        EXPECT_LT(port, LAUNCHER_GUEST_FIRST_PORT + LAUNCHER_GUEST_PORT_COUNT);
    }
}

TEST(LauncherEndpoint, PortOfAnEndpoint) {
    struct Case {
        const char* text;
        int port;
    };
    // The port is read after the last colon, as "fe80::1:7000" shows. A leading space, plus sign
    // or zeros are accepted and trailing text is ignored, while no digits or a value outside 1 to
    // 65535 gives 7777. 4294967297 is 2^32 + 1, which would pass as port 1 if it were cut to 32
    // bits.
    const Case cases[] = {
        {"10.0.0.2:7000", 7000}, {"10.0.0.2:65535", 65535},
        {"10.0.0.2:1", 1},       {"10.0.0.2:", 7777},
        {"10.0.0.2:0", 7777},    {"10.0.0.2:65536", 7777},
        {"host", 7777},          {"", 7777},
        {"h:99999999999", 7777}, {"h:-80", 7777},
        {"fe80::1:7000", 7000},  {"h: 42", 42},
        {"h:+43", 43},           {"h:44x", 44},
        {"h:x44", 7777},         {"h:4294967297", 7777},
        {"h:00080", 80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << '"' << c.text << '"';
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(LauncherEndpoint, ReplacingThePort) {
    // size is the buffer size told to the function, which may be smaller than the text; after is
    // what the buffer must hold afterwards, also on failure.
    struct Case {
        std::string text;
        size_t size;
        int port;
        int result;
        std::string after;
    };
    const std::string host63(63, 'h');
    // "abc:7000" needs 8 characters and a terminator, so size 8 fails and size 9 succeeds. An
    // empty host becomes 0.0.0.0. The last case has a 65-character host, which is cut to its first
    // 63 characters.
    const Case cases[] = {
        {":5", 64, 7000, 0, "0.0.0.0:7000"},
        {"", 64, 7000, 0, "0.0.0.0:7000"},
        {"hostonly", 64, 7000, 0, "hostonly:7000"},
        {"fe80::1:7000", 64, 80, 0, "fe80::1:80"},
        {"abc:1", 8, 7000, -1, "abc:1"},
        {"abc:1", 9, 7000, 0, "abc:7000"},
        {"abc:1", 64, 0, -1, "abc:1"},
        {"abc:1", 64, 65536, -1, "abc:1"},
        {"abc:1", 3, 7000, -1, "abc:1"},
        {host63 + "XY:1", 128, 9, 0, host63 + ":9"},
    };
    for (const Case& c : cases) {
        // The vector covers the whole stated size, and at least the text with its terminator, so
        // reading it back as a string ends inside it even when the stated size is 3.
        std::vector<char> buf(std::max(c.size, c.text.size() + 1), '\0');
        std::copy(c.text.begin(), c.text.end(), buf.begin());
        EXPECT_EQ(launcher_endpoint_set_port(buf.data(), c.size, c.port), c.result) << c.text;
        EXPECT_EQ(std::string(buf.data()), c.after) << c.text;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 7000), -1);

    // A text without a terminator inside the buffer is read no further than its size.
    char unterminated[8];
    std::memset(unterminated, 'a', sizeof unterminated);
    EXPECT_EQ(launcher_endpoint_set_port(unterminated, sizeof unterminated, 7), -1);
    EXPECT_EQ(std::string(unterminated, sizeof unterminated), std::string(8, 'a'));
}

} // namespace
