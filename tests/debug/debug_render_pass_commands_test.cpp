// The render-pass, stereo, OpenXR and frame-trace commands in process, without OpenGL or a mod:
// argument errors and reply shapes as request lines and exact replies, the statistics replies as
// whole JSON, and echoed texts that stay JSON whatever they hold.
#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A reply that is not JSON makes the parse throw, which fails the test, so each call also checks
// that the reply is well formed. The newline that ends a reply is plain white space to the parser.
json ask(const std::string& line) {
    return json::parse(debug_test_serve(line));
}

// The replies are compared as text, not as parsed values, so a changed member order, spacing or
// number format fails here even when the JSON means the same.
TEST(DebugRenderPassCommands, ArgumentErrorsAndShortReplies) {
    const struct {
        const char* line;
        // Written without the newline that ends a reply; the loop adds it.
        const char* reply;
    } cases[] = {
        {R"({"cmd":"render_pass_refuse","id":2})", R"({"id":2,"ok":true,"on":1,"status":1})"},
        {R"({"cmd":"render_pass_refuse","on":0,"id":3})",
         R"({"id":3,"ok":true,"on":0,"status":1})"},
        // A value that is not a number switches refusal on, any other number is 1.
        {R"({"cmd":"render_pass_refuse","on":"x","id":3})",
         R"({"id":3,"ok":true,"on":1,"status":1})"},
        {R"({"cmd":"render_pass_refuse","on":7,"id":3})",
         R"({"id":3,"ok":true,"on":1,"status":1})"},
        {R"({"cmd":"stereo_dump","id":4})", R"({"id":4,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"stereo_dump","count":0,"id":4})",
         R"({"id":4,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"stereo_dump","count":0,"path":"pairs","id":4})",
         R"({"id":4,"ok":false,"error":"count must be 1..100"})"},
        {R"({"cmd":"stereo_dump","count":101,"path":"pairs","id":4})",
         R"({"id":4,"ok":false,"error":"count must be 1..100"})"},
        {R"({"cmd":"stereo_dump","count":2,"path":"pairs","id":5})",
         R"({"id":5,"ok":true,"count":2})"},
        {R"({"cmd":"stereo_dump","path":"pairs","id":5})", R"({"id":5,"ok":true,"count":1})"},
        {R"({"cmd":"stereo_dump","count":2,"path":"../pairs","id":5})",
         R"({"id":5,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"stereo_dump","count":2,"path":"","id":5})",
         R"({"id":5,"ok":false,"error":"missing path"})"},
        // The render-pass dump keeps the count as requested; 0 or less disarms.
        {R"({"cmd":"render_pass_dump","count":0,"path":"gens","id":6})",
         R"({"id":6,"ok":true,"count":0})"},
        {R"({"cmd":"render_pass_dump","count":-3,"path":"gens","id":6})",
         R"({"id":6,"ok":true,"count":-3})"},
        {R"({"cmd":"render_pass_dump","count":3,"id":6})",
         R"({"id":6,"ok":false,"error":"missing path"})"},
        {R"({"cmd":"openxr_control","enable":1,"id":7})",
         R"x({"id":7,"ok":false,"error":"OpenXR enable refused (not compiled or rendering)"})x"},
    };
    for (const auto& c : cases) {
        const std::string reply = debug_test_serve(c.line);
        // The request is printed on failure, since several rows share an id and the reply alone
        // would not tell which row failed.
        EXPECT_EQ(reply, std::string(c.reply) + "\n") << c.line;
    }
    // Switched off again for the other cases.
    debug_test_serve(R"({"cmd":"render_pass_refuse","on":0})");
}

TEST(DebugRenderPassCommands, OpenXrReplies) {
    json stats = ask(R"({"cmd":"openxr_stats","id":1})");
    EXPECT_EQ(stats["compiled"], 0);
    // Both arguments come in one request here. The reply then carries a stage, while recentring
    // without "enable" answers as openxr_stats does.
    json control = ask(R"({"cmd":"openxr_control","recenter":1,"enable":0,"id":8})");
    EXPECT_EQ(control["id"], 8);
    EXPECT_EQ(control["stage"], "not_compiled");
    // Recentring alone answers the statistics.
    control = ask(R"({"cmd":"openxr_control","recenter":1,"id":9})");
    // Only the number of members is compared, which tells the statistics from the short control
    // reply without fixing their values.
    EXPECT_EQ(control.size(), ask(R"({"cmd":"openxr_stats","id":1})").size());
    // This is the largest 32-bit unsigned value, so a client must not read the member into a
    // signed int.
    EXPECT_EQ(ask(R"({"cmd":"openxr_hands","id":1})")["age_ms"], 4294967295u);
    const std::string views = debug_test_serve(R"({"cmd":"openxr_views","id":1})");
    const size_t left = views.find("{\"eye\":0,");
    ASSERT_NE(left, std::string::npos) << views;
    // The search starts at the place where eye 0 was found, so it proves the order of the two eyes
    // as well as their presence.
    EXPECT_NE(views.find("{\"eye\":1,", left), std::string::npos) << views;
    EXPECT_EQ(json::parse(views)["eyes"].size(), 2u);
    const std::string input = debug_test_serve(R"({"cmd":"openxr_input","id":1})");
    // The closing brace and newline in the searched text make p1_source the last member of the
    // reply.
    EXPECT_NE(input.find("\"p1_source\":0}\n"), std::string::npos) << input;
}

TEST(DebugRenderPassCommands, StatisticsRepliesAreWholeJson) {
    const json passes = ask(R"({"cmd":"render_pass_stats","id":1})");
    EXPECT_TRUE(passes["last_failure"].is_null());
    EXPECT_EQ(passes["admission"].size(), 13u);
    EXPECT_EQ(passes["span_fail"]["pc"], "0x00000000");
    const json stereo = ask(R"({"cmd":"stereo_stats","id":2})");
    // An empty string here, where render_pass_stats answers null for a member of the same name, so
    // a client has to test the two replies differently.
    EXPECT_EQ(stereo["last_failure"], "");
    // The hash is a string of sixteen digits, not a JSON number.
    EXPECT_EQ(stereo["eye_hashes"][0], "0000000000000000");
    EXPECT_EQ(stereo["published"]["valid"], 0);
    EXPECT_TRUE(stereo["captures"].empty());
}

TEST(DebugRenderPassCommands, FrameTraceExports) {
    const json xml = ask(R"({"cmd":"frame_trace","format":"xml","max":-5,"id":9})");
    EXPECT_EQ(xml["enabled"], 0);
    EXPECT_EQ(xml["capacity"], 2048);
    EXPECT_EQ(xml["count"], 0);
    EXPECT_EQ(xml["format"], "xml");
    // The negative maximum of the request is raised to 0 and echoed that way.
    EXPECT_EQ(xml["max"], 0);
    EXPECT_EQ(xml["trace"]["records"], json::array());
    // The raw text is checked too, because the parsed object sorts its members by name and so
    // loses the order in which they were written.
    const std::string raw = debug_test_serve(R"({"cmd":"frame_trace","format":"xml","id":9})");
    EXPECT_NE(raw.find("\"trace\":{\"enabled\":0,\"capacity\":2048,"), std::string::npos) << raw;
    // The two braces close the trace and then the reply: the records end the trace, and the trace
    // ends the reply.
    EXPECT_NE(raw.find("\"records\":[]}}"), std::string::npos) << raw;
    const json chrome = ask(R"({"cmd":"frame_trace","format":"chrome","id":10})");
    EXPECT_EQ(chrome["trace"], json::parse(R"({"traceEvents":[]})"));
    // The request names no maximum, so 240 is the default.
    EXPECT_EQ(chrome["max"], 240);
    // Echoed formats holding a backslash or a quote keep the reply JSON.
    for (const char* line : {R"({"cmd":"frame_trace","format":"a\\b","id":11})",
                             R"({"cmd":"frame_trace","format":"a\"b","id":11})"}) {
        // Raw literals keep their backslashes, so the requests carry the JSON escapes for one
        // backslash and for one quote. The reply has to escape them again when it echoes the
        // format.
        const std::string reply = debug_test_serve(line);
        // Unlike parse, accept does not throw, so a broken reply is printed.
        EXPECT_TRUE(json::accept(reply)) << reply;
    }
}

} // namespace
