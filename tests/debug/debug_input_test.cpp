// The debug pad overrides frame by frame: the getters the host frame calls once per frame, driven
// by the input commands as a client sends them, and the cold-boot pad state from the environment.
#include "debug/debug_input.h"
#include "debug/debug_requests.h"

#include "core/core_test_support.h"
#include "host_base/host_frame_count.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One host frame: the counter advances, then both pads are asked.
std::pair<int, int> frame() {
    ++s_frame_count;
    const int p1 = debug_server_get_input_override();
    const int p2 = debug_server_get_input_override_port2();
    return {p1, p2};
}

struct FrameCase {
    const char* name;
    std::vector<std::string> requests;
    std::vector<std::pair<int, int>> frames; // expected (pad 1, pad 2) per host frame
};

class DebugInputFrames : public testing::TestWithParam<FrameCase> {
  protected:
    void SetUp() override {
        debug_input_reset();
        s_frame_count = 100;
    }
    void TearDown() override { debug_input_reset(); }
};

TEST_P(DebugInputFrames, EachHostFrameGetsItsWord) {
    for (const std::string& r : GetParam().requests)
        ASSERT_NE(debug_test_serve(r).find("\"ok\":true"), std::string::npos) << r;
    int n = 0;
    for (const auto& want : GetParam().frames)
        EXPECT_EQ(frame(), want) << "frame " << n++;
}

constexpr int kNone = -1;

const FrameCase kFrameCases[] = {
    {"PressThreeFrames",
     {R"({"cmd":"press","buttons":"0xFFFE","frames":3})"},
     {{0xFFFE, kNone}, {0xFFFE, kNone}, {0xFFFE, kNone}, {kNone, kNone}}},
    {"SetInputHolds",
     {R"({"cmd":"set_input","buttons":"BFFF"})"},
     {{0xBFFF, kNone}, {0xBFFF, kNone}, {0xBFFF, kNone}}},
    {"PressPort2LeavesPad1",
     {R"({"cmd":"press","buttons":"0xFFEF","frames":2,"port":2})"},
     {{kNone, 0xFFEF}, {kNone, 0xFFEF}, {kNone, kNone}}},
    {"RouteStepsThenEnds",
     {R"({"cmd":"input_route_append","frames":2,"buttons":1})",
      R"({"cmd":"input_route_append","frames":1,"buttons":2})", R"({"cmd":"input_route_start"})"},
     {{1, kNone}, {1, kNone}, {2, kNone}, {kNone, kNone}}},
    {"RouteStartDropsThePlainOverride",
     {R"({"cmd":"set_input","buttons":"0x1234"})",
      R"({"cmd":"input_route_append","frames":1,"buttons":7})", R"({"cmd":"input_route_start"})"},
     {{7, kNone}, {kNone, kNone}}},
    {"RouteOnPort2KeepsPad1Override",
     {R"({"cmd":"set_input","buttons":"0x1234"})",
      R"({"cmd":"input_route_append","frames":1,"buttons":9})",
      R"({"cmd":"input_route_start","port":2})"},
     {{0x1234, 9}, {0x1234, kNone}}},
    {"RouteDeferredToAFrame",
     {R"({"cmd":"input_route_append","frames":1,"buttons":5})",
      R"({"cmd":"input_route_start","at_frame":102})"},
     {{kNone, kNone}, {5, kNone}, {kNone, kNone}}},
    {"RouteAtAPastFrameStartsAtOnce",
     {R"({"cmd":"input_route_append","frames":1,"buttons":5})",
      R"({"cmd":"input_route_start","at_frame":50})"},
     {{5, kNone}, {kNone, kNone}}},
    {"RouteWaitingForALoadStaysSilent",
     {R"({"cmd":"input_route_append","frames":1,"buttons":5})",
      R"({"cmd":"input_route_start","after_load":1})"},
     {{kNone, kNone}, {kNone, kNone}}},
    {"ClearInputPort2KeepsPad1",
     {R"({"cmd":"set_input","buttons":"0x1111"})",
      R"({"cmd":"set_input","buttons":"0x2222","port":2})", R"({"cmd":"clear_input","port":2})"},
     {{0x1111, kNone}}},
};

INSTANTIATE_TEST_SUITE_P(Table, DebugInputFrames, testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugInputRoute, ZeroFrameStepHoldsForEver) {
    debug_input_reset();
    DebugInputState& s = debug_input_state();
    s.route[0] = {0, 0x4444};
    s.route_count = 1;
    s.route_active = 1;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(frame().first, 0x4444);
    debug_input_reset();
}

TEST(DebugInputRoute, LoadNoticeStartsAWaitingRoute) {
    debug_input_reset();
    debug_test_serve(R"({"cmd":"input_route_append","frames":2,"buttons":3})");
    debug_test_serve(R"({"cmd":"input_route_start","after_load":1})");
    EXPECT_EQ(frame().first, kNone);
    debug_server_note_savestate_loaded();
    EXPECT_EQ(frame().first, 3);
    EXPECT_EQ(frame().first, 3);
    EXPECT_EQ(frame().first, kNone);
    debug_input_reset();
}

TEST(DebugInputOverrideActive, FollowsEachKindOfOverride) {
    debug_input_reset();
    EXPECT_EQ(debug_server_input_override_active(), 0);
    debug_test_serve(R"({"cmd":"set_input","layer":"host"})");
    EXPECT_EQ(debug_server_input_override_active(), 1);
    debug_test_serve(R"({"cmd":"clear_input"})");
    EXPECT_EQ(debug_server_input_override_active(), 0);
    debug_test_serve(R"({"cmd":"set_input","buttons":"0xFFFF","port":2})");
    EXPECT_EQ(debug_server_input_override_active(), 0);
    debug_input_reset();
}

struct ReplyCase {
    const char* request;
    const char* reply;
};

TEST(DebugInputCommands, ArgumentErrorsAndReplies) {
    const ReplyCase cases[] = {
        {R"({"cmd":"press","id":2})", R"({"id":2,"ok":false,"error":"missing buttons"})"},
        {R"({"cmd":"press","id":2,"buttons":1,"connected":2})",
         R"({"id":2,"ok":false,"error":"connected must be -1 (automatic), 0, or 1"})"},
        {R"({"cmd":"press","id":2,"buttons":1,"pad_type":3})",
         R"({"id":2,"ok":false,"error":"pad_type must be -1 (automatic), 0, 1, or 2"})"},
        {R"({"cmd":"set_input","id":1})", R"({"id":1,"ok":false,"error":"missing buttons"})"},
        {R"({"cmd":"set_input","id":1,"buttons":"1","pad_type":-2})",
         R"({"id":1,"ok":false,"error":"pad_type must be -1 (automatic), 0, 1, or 2"})"},
        {R"({"cmd":"input_route_start","id":3})",
         R"({"id":3,"ok":false,"error":"input route is empty"})"},
        {R"({"cmd":"input_route_append","id":3,"frames":0,"buttons":1})",
         R"({"id":3,"ok":false,"error":"frames must be positive"})"},
        {R"({"cmd":"input_route_append","id":3,"frames":1,"buttons":65536})",
         R"({"id":3,"ok":false,"error":"buttons must be a 16-bit pad word"})"},
        {R"({"cmd":"input_route_append","id":3,"frames":1})",
         R"({"id":3,"ok":false,"error":"buttons must be a 16-bit pad word"})"},
        {R"({"cmd":"turbo","id":4})", R"({"id":4,"ok":false,"error":"missing enabled"})"},
        {R"({"cmd":"turbo","id":4,"enabled":-1,"on":1})", R"({"id":4,"ok":true,"enabled":1})"},
        {R"({"cmd":"turbo_state","id":4})", R"({"id":4,"ok":true,"enabled":1})"},
    };
    debug_input_reset();
    for (const ReplyCase& c : cases)
        EXPECT_EQ(debug_test_serve(c.request), std::string(c.reply) + "\n") << c.request;
    debug_test_serve(R"({"cmd":"input_route_append","frames":1,"buttons":1})");
    const ReplyCase routed[] = {
        {R"({"cmd":"input_route_start","id":5,"port":3})",
         R"({"id":5,"ok":false,"error":"port must be 1 or 2"})"},
        {R"({"cmd":"input_route_start","id":5,"after_load":1,"at_frame":9})",
         R"({"id":5,"ok":false,"error":"after_load must be 0 or 1 and cannot combine with at_frame"})"},
    };
    for (const ReplyCase& c : routed)
        EXPECT_EQ(debug_test_serve(c.request), std::string(c.reply) + "\n") << c.request;
    s_frame_count = 7;
    EXPECT_EQ(debug_test_serve(R"({"cmd":"input_route_start","id":6})"),
              "{\"id\":6,\"ok\":true,\"steps\":1,\"port\":1,\"waiting_for_load\":false,"
              "\"start_frame\":7}\n\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"input_route_append","id":6,"frames":1,"buttons":1})"),
              "{\"id\":6,\"ok\":false,\"error\":\"input route is active\"}\n");
    debug_input_reset();
}

TEST(DebugInputCommands, SticksAreCappedAndTheHostLayerKeepsPortOverrides) {
    debug_input_reset();
    debug_test_serve(R"({"cmd":"set_input","buttons":"0xFFFF","lx":300,"ly":-5})");
    const DebugInputState& s = debug_input_state();
    EXPECT_EQ(s.axis_override, 1);
    EXPECT_EQ(s.axes[0], 255);
    EXPECT_EQ(s.axes[1], 128);
    debug_test_serve(R"({"cmd":"clear_input"})");
    debug_test_serve(R"({"cmd":"set_input","layer":"host","lt":400})");
    EXPECT_EQ(s.host_layer, 1);
    EXPECT_EQ(s.host_buttons, 0xFFFF);
    EXPECT_EQ(s.host_lt, 255);
    EXPECT_EQ(s.override_p1, -1);
    debug_input_reset();
}

struct EnvCase {
    const char* value;
    int pad_type; // -1: refused
};

TEST(DebugInputColdBoot, PadTypeFromTheEnvironment) {
    const EnvCase cases[] = {{"0x2", 2}, {"0", 0}, {"1", 1}, {"3", -1}, {"-1", -1}, {"1x", -1}};
    for (const EnvCase& c : cases) {
        debug_input_reset();
        core_test::ScopedEnv env("PSX_DEBUG_INITIAL_PAD_TYPE", c.value);
        testing::internal::CaptureStderr();
        debug_input_apply_initial_pad_type();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(debug_server_get_pad_type_override(), c.pad_type) << c.value;
        EXPECT_EQ(debug_input_state().override_p1, c.pad_type < 0 ? -1 : 0xFFFF) << c.value;
        EXPECT_EQ(err.empty(), c.pad_type >= 0) << c.value << ": " << err;
    }
    debug_input_reset();
}

} // namespace
