// The bulk RAM write behind `write_bulk`, and whether the server runs for a session.
#include "psx/core/psx_mod_debug_request.h"

#include "core/core_test_support.h"
#include "debug/debug_server.h"
#include "debug/debug_server_register.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class BulkWrite : public ::testing::Test {
  protected:
    void SetUp() override { core_test::boot(&cpu_); }
    std::string bytes(uint32_t address, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", psx_read_byte(address + i) & 0xFF);
            out += hex;
        }
        return out;
    }
    CPUState cpu_{};
};

TEST_F(BulkWrite, CheckOrderAndTexts) {
    const std::string fill(2048, 'a');
    const struct {
        std::string request;
        const char* error; // null: success
    } cases[] = {
        {R"({"addr":"801FFFFF","hex":"AB"})", nullptr},
        {R"({"addr":"801FFFFF","hex":"ABCD"})", "write outside contiguous main RAM"},
        {R"({"addr":"801FFFFE","hex":"ABCD"})", nullptr},
        {R"({"addr":"80800000","hex":"AB"})", "write outside contiguous main RAM"},
        {R"({"addr":"1F800000","hex":"AB"})", "write outside contiguous main RAM"},
        {R"({"addr":"80010000","hex":"ABC"})", "hex must contain 1 to 1024 complete bytes"},
        {R"({"addr":"80010000","hex":""})", "hex must contain 1 to 1024 complete bytes"},
        {"{\"addr\":\"80010000\",\"hex\":\"" + fill + "aa\"}",
         "hex must contain 1 to 1024 complete bytes"},
        {"{\"addr\":\"80010000\",\"hex\":\"" + fill + "\"}", nullptr},
        {R"({"addr":0123,"hex":"AB"})", "bad addr"},
        {R"({"addr":0,"hex":"AB"})", nullptr},
        {R"({"addr":2147483648,"hex":"00ff"})", nullptr},
        {R"({"addr":4294967296,"hex":"AB"})", "bad addr"},
        {R"({"addr":12x,"hex":"AB"})", "bad addr"},
        {R"({"hex":"AB","addr":12)", "bad addr"}, // the end of the text after the digits
        {R"({"addr":-1,"hex":"AB"})", "missing or invalid addr"},
        {R"({"hex":"AB"})", "missing or invalid addr"},
        {R"({"addr":"0x","hex":"AB"})", "bad addr"},
        {R"({"addr":"123456789","hex":"AB"})", "bad addr"},
        {R"({"addr":"8001000g","hex":"AB"})", "bad addr"},
        {R"({"addr":"80\u0030","hex":"AB"})", "missing or invalid addr"}, // a backslash: no string
        {R"({"addr":"80010000","hex":"0g"})", "bad hex"},
        {R"({"addr":"80010000","hex":"AB\nCD"})", "missing or invalid hex string"},
        {R"({"addr":"80010000","hex":1234})", "missing or invalid hex string"},
        {R"({"addr":"80010000","hex" "AB"})", "missing or invalid hex string"},
        {R"({"addr":"80010000","hex":"ABCD)", "missing or invalid hex string"},
        {R"({"cmd":"write_bulk"})", "missing or invalid hex string"}, // hex is examined first
    };
    for (const auto& c : cases) {
        const char* got = debug_bulk_write(c.request.c_str());
        if (c.error == nullptr)
            EXPECT_EQ(got, nullptr) << c.request.substr(0, 60) << ": " << got;
        else
            EXPECT_STREQ(got ? got : "(success)", c.error) << c.request.substr(0, 60);
    }
}

TEST_F(BulkWrite, WritesBytesInOrderAndNothingOnFailure) {
    ASSERT_EQ(debug_bulk_write(R"({"addr":"0x80010000","hex":"00ff"})"), nullptr);
    EXPECT_EQ(bytes(0x80010000, 2), "00ff");
    ASSERT_EQ(debug_bulk_write(R"({"addr":2147549186,"hex":"A1b2"})"), nullptr); // 0x80010002
    EXPECT_EQ(bytes(0x00010000, 4), "00ffa1b2");
    EXPECT_STREQ(debug_bulk_write(R"({"addr":"80010000","hex":"11223g"})"), "bad hex");
    EXPECT_EQ(bytes(0x80010000, 3), "00ffa1") << "one bad digit anywhere writes nothing";
    ASSERT_EQ(debug_bulk_write(R"({"addr":"A0010004","hex":"77"})"), nullptr); // a mirror
    EXPECT_EQ(bytes(0x80010004, 1), "77");
}

// The request reaches the server through the console's table, as in the program.
class ServerRequest : public ::testing::Test {
  protected:
    void SetUp() override { debug_server_register(); }
    void TearDown() override {
        unsetenv("PSX_DEBUG_SERVER");
        debug_server_request(0);
    }
};

TEST_F(ServerRequest, EnvironmentOverridesThePluginEitherWay) {
    const struct {
        const char* env; // null: unset
        int requested;
        int expected;
    } cases[] = {
        {nullptr, 0, 0}, {nullptr, 1, 1}, {"1", 0, 1}, {"0", 1, 0},
        {"yes", 1, 1},   {"yes", 0, 0},   {"", 1, 1},
    };
    for (const auto& c : cases) {
        if (c.env)
            setenv("PSX_DEBUG_SERVER", c.env, 1);
        else
            unsetenv("PSX_DEBUG_SERVER");
        EXPECT_EQ(debug_server_request(c.requested), c.requested);
        EXPECT_EQ(debug_server_requested(), c.expected) << (c.env ? c.env : "(unset)");
    }
}

TEST_F(ServerRequest, ApplyStartsAndStops) {
    setenv("PSX_DEBUG_SERVER", "0", 1);
    debug_server_request(1);
    debug_server_apply_request(0);
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0) << "\"0\" wins over the plugin";
    unsetenv("PSX_DEBUG_SERVER");
    debug_server_request(0);
    debug_server_apply_request(0);
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0) << "nobody asked";
}

} // namespace
