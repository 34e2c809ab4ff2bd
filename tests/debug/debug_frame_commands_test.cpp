// The frame-oriented commands on rings filled by their real recorder: the frame history's edges
// (a slot counts as holding a frame only when it stores that frame's number), the snapshot
// windows, the fingerprint listing's bounds and its reset on load, and the access records of the
// read watch. The display ring stays off here (PSX_DISPLAY_RING=0), so thousands of frames copy
// no VRAM; the end-to-end cases cover it.
#include "debug/debug_frame_records.h"
#include "debug/debug_input.h"
#include "debug/debug_probes.h"
#include "debug/debug_server.h"

#include "core/core_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"

#include "debug_test_serve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Frames are recorded through the real recorder, and the replies of the frame commands are checked
// at the edges of what is held. The fixture boots a console, hands its CPU to the debug server and
// starts the frame count at 0, so a test can tell frame numbers from how many frames it recorded.
// Snapshot windows and the armed access frame must be set before the frames or reads they are to
// catch. Replies are compared as exact text where the wording matters and as parsed JSON
// elsewhere.
constexpr uint32_t kWindow = 0x80000100u;
// The same place as kWindow without the segment bits, used as an index into the RAM pointer.
constexpr uint32_t kRamOffset = 0x100u;

json ask(const std::string& line) {
    return json::parse(debug_test_serve(line));
}

// The text is pasted in without escaping, so it must hold no quotes or backslashes.
std::string error_reply(int id, const char* text) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + text + "\"}\n";
}

class FrameCommands : public ::testing::Test {
  protected:
    // The fingerprint list is emptied by arming its reset and then reporting a load. The order
    // matters, since a load without an armed reset keeps the records.
    void SetUp() override {
        core_test::boot(&cpu_);
        debug_server_set_cpu(&cpu_);
        frame_history_allocate();
        s_frame_count = 0;
        fingerprint_arm_reset_on_load();
        fingerprint_note_state_load();
    }
    // Frame -1 stops the access recording. The server's CPU pointer has to be dropped because it
    // points into this fixture, which is destroyed after each test.
    void TearDown() override {
        frame_record_set_frame(-1);
        debug_server_set_cpu(nullptr);
    }
    // The recorder advances the frame count itself, so from a fresh start record(3) stores frames
    // 0, 1 and 2 and leaves the count at 3.
    static void record(uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i)
            debug_server_record_frame();
    }
    // As a member it is set before SetUp runs, so the ring is already off when the console boots.
    core_test::ScopedEnv no_display_ring_{"PSX_DISPLAY_RING", "0"};
    CPUState cpu_{};
};

TEST_F(FrameCommands, NothingRecordedAnswersEmpty) {
    EXPECT_EQ(debug_test_serve(R"({"cmd":"get_frame","id":1,"frame":0})"),
              error_reply(1, "frame not in buffer"));
    // A single frame that is not held is an error, but a range still answers with one item per
    // frame, so positions in the list keep matching frame numbers. The time series does the same
    // with null.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"frame_range","id":2,"start":0,"end":1})"),
              "{\"id\":2,\"ok\":true,\"frames\":[{\"frame\":0,\"available\":false},"
              "{\"frame\":1,\"available\":false}]}\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"frame_timeseries","id":3,"start":0,"end":1})"),
              "{\"id\":3,\"ok\":true,\"ts\":[null,null]}\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"first_failure","id":4})"),
              "{\"id\":4,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
    EXPECT_EQ(debug_test_serve(R"({"cmd":"read_frame_ram","id":5,"frame":0,"addr":"80000100"})"),
              error_reply(5, "frame not in buffer"));
}

TEST_F(FrameCommands, ArgumentErrors) {
    // Frames 0 to 2 are held, so 3 is the first number that is valid but absent, and a request for
    // frame 1 can fail only for its other arguments.
    record(3);
    // Both ends of a range count: 10 to 210 and 0 to 200 are 201 frames, one over the limit. A
    // negative frame or start is answered like a missing one, a missing slot like one out of
    // range, and op names are case-sensitive.
    const struct {
        const char* request;
        const char* error;
    } cases[] = {
        {R"({"cmd":"get_frame","id":1})", "missing frame"},
        {R"({"cmd":"get_frame","id":1,"frame":"x"})", "missing frame"},
        {R"({"cmd":"get_frame","id":1,"frame":-1})", "missing frame"},
        {R"({"cmd":"get_frame","id":1,"frame":3})", "frame not in buffer"},
        {R"({"cmd":"frame_range","id":1,"start":0})", "missing start/end"},
        {R"({"cmd":"frame_range","id":1,"end":0})", "missing start/end"},
        {R"({"cmd":"frame_range","id":1,"start":-1,"end":0})", "missing start/end"},
        {R"({"cmd":"frame_range","id":1,"start":10,"end":210})", "max 200 frames per request"},
        {R"({"cmd":"frame_timeseries","id":1,"start":0,"end":200})", "max 200 frames per request"},
        {R"({"cmd":"read_frame_ram","id":1,"addr":"80000100"})", "missing frame"},
        {R"({"cmd":"read_frame_ram","id":1,"frame":1})", "missing addr"},
        {R"({"cmd":"read_frame_ram","id":1,"frame":9,"addr":"80000100"})", "frame not in buffer"},
        {R"({"cmd":"set_snapshot","id":1,"addr":"80000100"})", "invalid slot (0-3)"},
        {R"({"cmd":"set_snapshot","id":1,"slot":4,"addr":"80000100"})", "invalid slot (0-3)"},
        {R"({"cmd":"set_snapshot","id":1,"slot":-1,"addr":"80000100"})", "invalid slot (0-3)"},
        {R"({"cmd":"set_snapshot","id":1,"slot":1})", "missing addr"},
        {R"({"cmd":"display_ring_get","id":1,"path":"d.png"})", "missing frame"},
        {R"({"cmd":"display_ring_aux","id":1,"frame":1})", "missing path"},
        {R"({"cmd":"capture_mark","id":1,"op":"Mark"})", "op must be status|mark|release"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_serve(c.request), error_reply(1, c.error)) << c.request;
    // 10 to 209 is exactly 200 frames and passes, although none of them was recorded.
    EXPECT_EQ(ask(R"({"cmd":"frame_range","id":2,"start":10,"end":209})")["frames"].size(), 200u);
}

TEST_F(FrameCommands, OldestFrameLeavesAfterAFullHistory) {
    // One frame more than the history holds: the last one, numbered FRAME_HISTORY_SIZE, pushes out
    // frame 0 and makes frame 1 the oldest.
    record(FRAME_HISTORY_SIZE + 1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"get_frame","id":1,"frame":0})"),
              error_reply(1, "frame not in buffer"));
    const json one = ask(R"({"cmd":"get_frame","id":2,"frame":1})");
    EXPECT_EQ(one["frame"], 1);
    EXPECT_EQ(one["total_dispatches"], 1);
    const json range = ask(R"({"cmd":"frame_range","id":3,"start":0,"end":1})");
    EXPECT_EQ(range["frames"][0], json({{"frame", 0}, {"available", false}}));
    EXPECT_EQ(range["frames"][1]["frame"], 1);
}

TEST_F(FrameCommands, SlotOfAnotherFrameIsNotShownAsHeld) {
    record(3);
    // Recording picks up far ahead: the frames in between were never recorded, though they lie
    // inside the window the count alone would call held.
    s_frame_count = FRAME_HISTORY_SIZE + 1;
    // This stores frame FRAME_HISTORY_SIZE + 1 only. The frame just before it lies inside the
    // window, but its slot still holds frame 0.
    record(1);
    const std::string gap = std::to_string(FRAME_HISTORY_SIZE);
    // The error differs from "frame not in buffer" because the number passes the window check and
    // fails only on the number stored in the slot.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"get_frame","id":1,"frame":)" + gap + "}"),
              error_reply(1, "frame record mismatch"));
    const json range = ask(R"({"cmd":"frame_range","id":2,"start":)" + gap + R"(,"end":)" +
                           std::to_string(FRAME_HISTORY_SIZE + 1) + "}");
    EXPECT_EQ(range["frames"][0], json({{"frame", FRAME_HISTORY_SIZE}, {"available", false}}));
    EXPECT_EQ(range["frames"][1]["frame"], FRAME_HISTORY_SIZE + 1);
    // The time series must make the same slot check, or it would show frame 0's values under the
    // later number.
    const json ts = ask(R"({"cmd":"frame_timeseries","id":3,"start":)" + gap + R"(,"end":)" +
                        std::to_string(FRAME_HISTORY_SIZE + 1) + "}");
    EXPECT_TRUE(ts["ts"][0].is_null());
    EXPECT_EQ(ts["ts"][1]["f"], FRAME_HISTORY_SIZE + 1);
}

TEST_F(FrameCommands, SnapshotWindows) {
    uint8_t* ram = memory_get_ram_ptr();
    // Each byte is its offset plus one, so the hex in a reply shows where it was read from: offset
    // 0 gives 01 and offset 0x7E gives 7f.
    for (uint32_t i = 0; i < FRAME_SNAPSHOT_BYTES; ++i)
        ram[kRamOffset + i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"set_snapshot","id":1,"slot":2,"addr":"80000100"})"),
              "{\"id\":1,\"ok\":true,\"slot\":2,\"addr\":\"0x80000100\"}\n");
    const json snaps = ask(R"({"cmd":"get_snapshots","id":2})")["snapshots"];
    ASSERT_EQ(snaps.size(), 4u);
    EXPECT_EQ(snaps[2], json({{"slot", 2}, {"addr", "0x80000100"}, {"active", 1}}));
    // The window is copied when a frame is recorded, so the slot had to be set before this.
    record(1);
    // The whole span must lie inside the window, 0x80000100 to 0x8000017F. Two bytes at 0x8000017E
    // just fit, two at 0x8000017F run over the end, and 0x800000FF lies one byte before the start.
    // A length of 0 is raised to 1.
    const struct {
        const char* args;
        const char* reply;
    } cases[] = {
        {R"("addr":"80000100","len":4)",
         R"({"id":3,"ok":true,"frame":0,"addr":"0x80000100","len":4,"hex":"01020304"})"},
        {R"("addr":"80000101","len":0)",
         R"({"id":3,"ok":true,"frame":0,"addr":"0x80000101","len":1,"hex":"02"})"},
        {R"("addr":"8000017E","len":2)",
         R"({"id":3,"ok":true,"frame":0,"addr":"0x8000017E","len":2,"hex":"7f80"})"},
        {R"("addr":"8000017F","len":2)",
         R"({"id":3,"ok":false,"error":"address not in any snapshot region for this frame"})"},
        {R"("addr":"800000FF","len":1)",
         R"({"id":3,"ok":false,"error":"address not in any snapshot region for this frame"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_test_serve(std::string(R"({"cmd":"read_frame_ram","id":3,"frame":0,)") +
                                   c.args + "}"),
                  std::string(c.reply) + "\n")
            << c.args;
    // A length that is too large is cut to the window size before the span is checked, so from the
    // window's start it succeeds.
    EXPECT_EQ(
        ask(R"({"cmd":"read_frame_ram","id":4,"frame":0,"addr":"80000100","len":999})")["len"],
        FRAME_SNAPSHOT_BYTES);
    // Address 0 turns a slot off, so the frame recorded next carries no copy of the window.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"set_snapshot","id":5,"slot":2,"addr":"0"})"),
              "{\"id\":5,\"ok\":true,\"slot\":2,\"addr\":\"0x00000000\"}\n");
    EXPECT_EQ(ask(R"({"cmd":"get_snapshots","id":6})")["snapshots"][2]["active"], 0);
    record(1);
    EXPECT_EQ(debug_test_serve(R"({"cmd":"read_frame_ram","id":7,"frame":1,"addr":"80000100"})"),
              error_reply(7, "address not in any snapshot region for this frame"));
}

TEST_F(FrameCommands, FingerprintListingBounds) {
    record(10);
    const json all = ask(R"({"cmd":"frame_fingerprint","id":1})");
    EXPECT_EQ(all["total"], 10);
    EXPECT_EQ(all["available"], 10);
    ASSERT_EQ(all["entries"].size(), 10u);
    // Fingerprints number the first recorded frame 1, where the frame history calls it 0.
    EXPECT_EQ(all["entries"][0]["frame"], 1);
    // The count works from the oldest match: from frame 3 a count of 2 gives 3 and 4. A count of 0
    // is raised to 1, crossed bounds give an empty list, and reset_on_load 0 lists as usual.
    const struct {
        const char* args;
        std::vector<int> frames;
    } cases[] = {
        {R"("count":3)", {1, 2, 3}},
        {R"("count":0)", {1}},
        {R"("frame_lo":4,"frame_hi":6)", {4, 5, 6}},
        {R"("frame_lo":9)", {9, 10}},
        {R"("frame_hi":2)", {1, 2}},
        {R"("frame_lo":5,"frame_hi":4)", {}},
        {R"("frame_lo":3,"count":2)", {3, 4}},
        {R"("reset_on_load":0,"frame_lo":10)", {10}},
    };
    for (const auto& c : cases) {
        const json reply = ask(std::string(R"({"cmd":"frame_fingerprint","id":2,)") + c.args + "}");
        std::vector<int> frames;
        for (const json& e : reply["entries"])
            frames.push_back(e["frame"]);
        EXPECT_EQ(frames, c.frames) << c.args;
        // The total counts the records held, whatever the bounds select.
        EXPECT_EQ(reply["total"], 10) << c.args;
    }
    // With reset_on_load 1 the command only arms the reset and lists nothing; the records go at
    // the next load.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"frame_fingerprint","id":3,"reset_on_load":1})"),
              "{\"id\":3,\"ok\":true,\"armed\":1}\n");
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_test_serve(R"({"cmd":"frame_fingerprint","id":4})"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n");
    record(1);
    debug_server_note_savestate_loaded(); // the reset was one shot
    EXPECT_EQ(ask(R"({"cmd":"frame_fingerprint","id":5})")["total"], 1);
}

TEST_F(FrameCommands, AccessRecordsOfTheReadWatch) {
    ASSERT_TRUE(read_watch_arm(0x80000000u, 0x80001000u));
    // Two frames bring the current number to 2, so arming frame 2 below catches the reads that
    // follow at once.
    record(2);
    const json armed = ask(R"({"cmd":"record_frame","id":1,"frame":2})");
    EXPECT_EQ(armed["armed_frame"], 2);
    EXPECT_EQ(armed["cur_frame"], 2);
    // Read i is at 0x100 + 4 * i with value i, so entry 2 must show address 0x108 and value 2.
    for (uint32_t i = 0; i < 6; ++i)
        debug_server_trace_ram_read_watch(0x100u + 4 * i, i);
    debug_server_trace_ram_read_watch(0x2000u, 9); // outside the watch
    // Moves on to frame 3, so the next read is inside the watch but outside the armed frame. The
    // total therefore stays at 6.
    record(1);
    debug_server_trace_ram_read_watch(0x100u, 9); // a later frame
    const json dump = ask(R"({"cmd":"record_frame_dump","id":2,"offset":2,"count":3})");
    EXPECT_EQ(dump["frame"], 2);
    EXPECT_EQ(dump["total"], 6);
    EXPECT_EQ(dump["overflow"], 0);
    EXPECT_EQ(dump["offset"], 2);
    ASSERT_EQ(dump["entries"].size(), 3u);
    EXPECT_EQ(dump["entries"][0]["i"], 2);
    EXPECT_EQ(dump["entries"][0]["kind"], "ramr");
    EXPECT_EQ(dump["entries"][0]["addr"], "0x00000108");
    EXPECT_EQ(dump["entries"][0]["val"], "0x00000002");
    // The kind filter matches by number: these RAM reads are kind 4, and kind 3 finds none. An
    // offset of -7 is raised to 0, so all six are listed.
    EXPECT_EQ(ask(R"({"cmd":"record_frame_dump","id":3,"kind":3})")["entries"].size(), 0u);
    EXPECT_EQ(ask(R"({"cmd":"record_frame_dump","id":3,"kind":4,"offset":-7})")["entries"].size(),
              6u);
    // This listing shares the frame and total of the general dump but has no entries for reads
    // noted by the watch.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"record_reads_dump","id":4,"offset":-1})"),
              "{\"id\":4,\"ok\":true,\"frame\":2,\"total\":6,\"offset\":0,\"entries\":[]}\n");
    // An offset equal to the total is past the last entry and gives an empty list, not an error.
    EXPECT_EQ(debug_test_serve(R"({"cmd":"record_frame_dump","id":5,"offset":6})"),
              "{\"id\":5,\"ok\":true,\"frame\":2,\"total\":6,\"overflow\":0,\"offset\":6,"
              "\"entries\":[]}\n");
    // A negative frame is stored as -1, which disarms recording, and arming anew also drops the
    // six earlier records.
    const json again = ask(R"({"cmd":"record_frame","id":6,"frame":-5})");
    EXPECT_EQ(again["armed_frame"], -1);
    EXPECT_EQ(ask(R"({"cmd":"record_frame_dump","id":7})")["total"], 0);
}

} // namespace
