// The console reaches the debug server only through the table start-up installs: without it the
// console's calls have the answers of a program without a server, with it they are the server's.
#include "debug/debug_server_register.h"
#include "psx/ports/debug_server_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kNotServed = 3;
constexpr int kWrongAnswer = 4;

struct Layer {
    const char* name;
    bool registered;
    // What the console is told about the listener before anything started it.
    unsigned port;
    // The exit code of a process whose exit request met one safe point.
    int exit_code;
};

constexpr Layer kLayers[] = {
    {"without a server", false, 0, kNotServed},
    {"with the server", true, 4370, 0},
};

TEST(DebugServerHooksDeathTest, TheConsoleSeesTheServerOnlyOnceRegistered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing registered yet
    for (const Layer& layer : kLayers) {
        SCOPED_TRACE(layer.name);
        EXPECT_EXIT(
            {
                if (layer.registered) debug_server_register();
                const DebugServerHooks& server = debug_server_hooks();
                int listening = -1;
                unsigned port = 1;
                int error = -1;
                server.get_status(&listening, &port, &error);
                if (listening != 0 || port != layer.port || error != 0) std::_Exit(kWrongAnswer);
                // The signal thread's request: a server keeps it for a safe point (withdrawn it
                // is not served), without one it stays with its poster.
                server.exit_request_post("signal_sigterm");
                if (!server.exit_request_withdraw()) std::_Exit(kWrongAnswer);
                if (server.exit_request_withdraw() == layer.registered) std::_Exit(kWrongAnswer);
                server.exit_request_post("signal_sigterm");
                server.poll();
                std::_Exit(kNotServed);
            },
            ::testing::ExitedWithCode(layer.exit_code), "");
    }
}

TEST(DebugServerHooks, NullGoesBackToTheProgramWithoutAServer) {
    debug_server_register();
    debug_server_hooks_install(nullptr);
    unsigned port = 1;
    debug_server_hooks().get_status(nullptr, &port, nullptr);
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(debug_server_hooks().guest_ra(), 0u);
}

} // namespace
