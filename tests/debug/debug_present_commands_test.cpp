// The GPU timeline's window and its truncation mark, and the presented-image ring's lookups, on
// records made by their real writers; the renderer's state without OpenGL.
#include "host_base/host_frame_count.h"
#include "psx/trace/host_gpu_timeline.h"
#include "psx/trace/host_present_image_ring.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int kListLimit = 4096;

json ask(const std::string& line) {
    return json::parse(debug_test_serve(line));
}

void note_events(uint64_t frame, int count) {
    s_frame_count = frame;
    for (int i = 0; i < count; ++i)
        gpu_timeline_note(kGpuTimelineFill, i, 0);
}

TEST(PresentCommands, TimelineWindowAndTruncation) {
    gpu_timeline_set_frozen(0);
    const struct {
        uint64_t frame;
        int events;
        bool truncated;
    } cases[] = {
        {1000, kListLimit, false}, // every matching record listed
        {2000, kListLimit + 1, true},
    };
    for (const auto& c : cases) {
        note_events(c.frame, c.events);
        note_events(c.frame + 1, 1); // outside the window asked for
        const std::string f = std::to_string(c.frame);
        const json reply =
            ask(R"({"cmd":"gpu_timeline","id":1,"from":)" + f + R"(,"to":)" + f + "}");
        EXPECT_EQ(reply["events"].size(), static_cast<size_t>(kListLimit)) << c.frame;
        EXPECT_EQ(reply["truncated"], c.truncated) << c.frame;
        EXPECT_EQ(reply["frames"][1], c.frame + 1);
        EXPECT_EQ(reply["events"][0][2], c.frame);
        EXPECT_EQ(reply["events"][0][3], "fill");
    }
    // Without arguments the window is the newest frame and the seven before it.
    note_events(2009, 1);
    note_events(2010, 2);
    const json recent = ask(R"({"cmd":"gpu_timeline","id":2})");
    EXPECT_EQ(recent["events"].size(), static_cast<size_t>(3));
    EXPECT_EQ(debug_test_serve(R"({"cmd":"gpu_timeline","id":3,"from":10,"to":5})"),
              "{\"id\":3,\"ok\":false,\"error\":\"to < from\"}\n");
}

TEST(PresentCommands, ImageLookupBySequenceReportsItsFrame) {
    present_image_ring_set_frozen(0);
    std::vector<uint32_t> argb(320 * 240, 0xFF102030u);
    present_image_ring_push_argb(9, argb.data(), 320, 240, 320);
    int32_t oldest = 0, newest = 0;
    present_image_ring_sequence_span(&oldest, &newest);
    const json stats = ask(R"({"cmd":"present_image_ring_stats","id":1})");
    EXPECT_EQ(stats["newest_sequence"], newest);
    EXPECT_GE(stats["count"], 1);
    // A refused name shows the lookup succeeded and only the write failed.
    const std::string seq = std::to_string(newest);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"present_image_ring_get","id":2,"frame":77,"sequence":)" +
                               seq + R"(,"path":"../x.png"})"),
              "{\"id\":2,\"ok\":false,\"error\":\"png write failed\"}\n");
    EXPECT_EQ(
        debug_test_serve(R"({"cmd":"present_image_ring_get","id":3,"frame":-1,"path":"x.png"})"),
        "{\"id\":3,\"ok\":false,\"error\":\"need frame or sequence and path\"}\n");
    EXPECT_EQ(debug_test_serve(
                  R"({"cmd":"present_image_ring_get","id":4,"frame":123456,"path":"x.png"})"),
              "{\"id\":4,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
}

TEST(PresentCommands, RendererStateWithoutOpenGl) {
    const std::string thread = debug_test_serve(R"({"cmd":"render_thread","id":1})");
    EXPECT_EQ(thread.rfind("{\"id\":1,\"ok\":true,\"active\":", 0), 0u) << thread;
    EXPECT_NO_THROW(json::parse(thread));
    EXPECT_EQ(debug_test_serve(R"({"cmd":"batch_sites","id":2})"),
              "{\"id\":2,\"ok\":true,\"tex\":[],\"flat\":[]}\n");
}

} // namespace
