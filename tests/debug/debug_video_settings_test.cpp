// The video-settings and dynamic-resolution commands without a renderer: the argument errors of
// video_set, dynres_force and dynres_check, each as one request line and its exact reply.
#include "host/host_dynres.h"
#include "host_base/host_video.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole reply is compared, so a change in the wording, the field order or the closing newline
// fails a row just as a missing refusal does.
TEST(VideoSettingsCommands, ArgumentErrors) {
    // The dynamic-resolution state is global. It is put back to its defaults so that the row with
    // scale 1, which passes the argument check, meets the "not on" error whatever ran before.
    g_dynres = HostDynres{};
    struct Case {
        const char* request;
        const char* error;
    };
    // The numbers sit just past the limits: 8641 against 8640, 999 and 4001 against 1000..4000.
    // The row with 720 has a valid resolution, which shows that one good argument does not excuse
    // a bad one.
    const Case cases[] = {
        {R"({"cmd":"video_set","id":4})", "video_set needs internal_resolution and/or supersample"},
        // The absent marker counts as absent.
        {R"({"cmd":"video_set","id":4,"internal_resolution":-1000000})",
         "video_set needs internal_resolution and/or supersample"},
        {R"({"cmd":"video_set","id":4,"internal_resolution":0})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"cmd":"video_set","id":4,"internal_resolution":8641})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"cmd":"video_set","id":4,"internal_resolution":-3})",
         "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
        {R"({"cmd":"video_set","id":4,"supersample":999})",
         "invalid supersample (1000..4000 thousandths)"},
        {R"({"cmd":"video_set","id":4,"internal_resolution":720,"supersample":4001})",
         "invalid supersample (1000..4000 thousandths)"},
        {R"({"cmd":"dynres_force","id":4})", "need scale (0 releases)"},
        {R"({"cmd":"dynres_force","id":4,"scale":-1})", "need scale (0 releases)"},
        {R"({"cmd":"dynres_force","id":4,"scale":"x"})", "need scale (0 releases)"},
        {R"({"cmd":"dynres_force","id":4,"scale":1})", "dynamic resolution is not on"},
        {R"({"cmd":"dynres_check","id":4})", "need seq"},
        {R"({"cmd":"dynres_check","id":4,"seq":"2"})", "runtime scale steps are not available"},
    };
    // The expected prefix has id 4 written into it, so every row must send that id.
    for (const Case& c : cases)
        EXPECT_EQ(debug_test_serve(c.request),
                  std::string("{\"id\":4,\"ok\":false,\"error\":\"") + c.error + "\"}\n")
            << c.request;
}

} // namespace
