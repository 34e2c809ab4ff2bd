// The frame trace: its switches, the record's recording calls, the commit's bookkeeping and the
// three exports.
#include "psx/trace/host_frame_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Time in milliseconds that moves just when a test sets it, which makes open times and pair ages
// exact.
uint64_t s_now_ms = 0;
uint64_t test_clock() {
    return s_now_ms;
}

class FrameTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variables are read by the configure call, so they can be unset straight after it.
        // Setting 2048 here also undoes the capacity of 64 that another test leaves behind.
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        setenv("PSX_FRAME_TRACE", "1", 1);
        psx_frame_trace_configure_from_env();
        unsetenv("PSX_FRAME_TRACE_CAP");
        unsetenv("PSX_FRAME_TRACE");
        psx_frame_trace_set_clock(test_clock);
        psx_frame_trace_reset();
        // The tests start at 1000 ms; the Chrome export, for one, shows this as 1000000
        // microseconds.
        s_now_ms = 1000;
    }
    void TearDown() override { psx_frame_trace_set_clock(nullptr); }
};

// Works in two calls, like snprintf: a null buffer of size 0 returns the length without the
// terminator, then a buffer one byte longer receives the text. Both calls must agree on the
// length. A max_records of 0 exports whatever the ring still holds.
std::string export_all(int (*fn)(char*, int, uint32_t), uint32_t max_records = 0) {
    const int len = fn(nullptr, 0, max_records);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    EXPECT_EQ(fn(text.data(), len + 1, max_records), len);
    text.resize(static_cast<size_t>(len));
    return text;
}

// Opens, times stage 0 and commits one record.
void commit_timed(uint32_t us = 5) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // A stage time is needed here, since a record without one is counted as missing telemetry at
    // commit.
    psx_frame_trace_add(0, us);
    psx_frame_trace_commit();
}

} // namespace

TEST_F(FrameTrace, CapacityFromTheEnvironment) {
    struct Case {
        const char* value;
        uint32_t capacity;
    } const cases[] = {
        {"100", 128}, {"5000", 4096}, {"63", 2048},   {"x", 2048},
        {"", 2048},   {"64", 64},     {"0x100", 256}, {"-5", 2048},
    };
    for (const Case& c : cases) {
        // A known capacity is set before each case, so one result can't leak into the next.
        // Accepted values end up as powers of two (100 gives 128, 5000 gives 4096) and hexadecimal
        // is read. 63 lies below the smallest size, and like "x", an empty text or -5 it yields
        // 2048.
        setenv("PSX_FRAME_TRACE_CAP", "2048", 1);
        psx_frame_trace_configure_from_env();
        setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
        psx_frame_trace_configure_from_env();
        unsetenv("PSX_FRAME_TRACE_CAP");
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << c.value;
    }
}

TEST_F(FrameTrace, SwitchAndOpenState) {
    EXPECT_EQ(psx_frame_trace_enabled(), 1);
    setenv("PSX_FRAME_TRACE", "0", 1);
    psx_frame_trace_configure_from_env();
    unsetenv("PSX_FRAME_TRACE");
    EXPECT_EQ(psx_frame_trace_enabled(), 0);
    // While the trace is off, opening is refused. The setter then turns it on without the
    // environment.
    EXPECT_EQ(psx_frame_trace_open(), 0);
    psx_frame_trace_set_enabled(1);
    EXPECT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0); // one record at a time
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 1u);
    psx_frame_trace_commit(); // nothing open: nothing happens
    EXPECT_EQ(psx_frame_trace_committed(), 1u);
}

TEST_F(FrameTrace, DroppedRecordsAndTheExportWindow) {
    setenv("PSX_FRAME_TRACE_CAP", "64", 1);
    psx_frame_trace_configure_from_env();
    unsetenv("PSX_FRAME_TRACE_CAP");
    // The configure call above ran without PSX_FRAME_TRACE, so the switch is set by hand.
    psx_frame_trace_set_enabled(1);
    for (int i = 0; i < 100; ++i)
        commit_timed();
    // The ring holds 64 of the 100 records, so 36 are overwritten and the oldest one left has
    // sequence number 37.
    EXPECT_EQ(psx_frame_trace_dropped(), 36u);
    const std::string json = export_all(psx_frame_trace_to_json);
    EXPECT_NE(json.find("\"count\":100,\"dropped\":36"), std::string::npos);
    EXPECT_NE(json.find("\"records\":[{\"seq\":37,"), std::string::npos);
    EXPECT_EQ(json.find("\"seq\":36,"), std::string::npos);
    EXPECT_NE(json.find("{\"seq\":100,"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 4), "}}]}");
    std::vector<FrameTraceRecord> records(10);
    // Reading 10 gives the newest ten, oldest first: 91 to 100. The export limit of 2 works the
    // same way and starts at 99.
    ASSERT_EQ(psx_frame_trace_read(records.data(), 10), 10);
    EXPECT_EQ(records[0].seq, 91u);
    EXPECT_EQ(records[9].seq, 100u);
    EXPECT_EQ(psx_frame_trace_read(nullptr, 10), 0);
    EXPECT_NE(export_all(psx_frame_trace_to_json, 2).find("\"records\":[{\"seq\":99,"),
              std::string::npos);
}

TEST_F(FrameTrace, CommitMarksMissingTelemetryAndPairAge) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit(); // no stage, no shed
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // A shed attempt explains why there is no stage time, so this record isn't counted as missing
    // and the total stays 1.
    psx_frame_trace_attempt(4, 2, 30); // shed
    psx_frame_trace_commit();
    s_now_ms = 1100;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(1, 10);
    // Publishes a pair at 1100 ms, from which later ages are measured. The eye argument of -5 is
    // stored as -1, and no source call is needed for the source to read 1.
    psx_frame_trace_result(1, 7, -5, nullptr);
    psx_frame_trace_commit();
    // The record opens at 1100, not 900, so its age is 0 instead of an unsigned wrap to a huge
    // number. At 1150 the age is 1150 - 1100 = 50.
    s_now_ms = 900; // a clock going backwards
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(1, 10);
    psx_frame_trace_commit();
    s_now_ms = 1150;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(1, 10);
    psx_frame_trace_commit();
    FrameTraceRecord r[5];
    ASSERT_EQ(psx_frame_trace_read(r, 5), 5);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    EXPECT_EQ(r[0].flags, static_cast<uint32_t>(kFrameTraceNoTelemetry));
    EXPECT_EQ(r[1].flags, static_cast<uint32_t>(kFrameTraceShed));
    EXPECT_EQ(r[0].pair_age_ms, 0u); // nothing published yet
    EXPECT_EQ(r[2].flags, static_cast<uint32_t>(kFrameTracePublished));
    EXPECT_EQ(r[2].source, 1u);
    EXPECT_EQ(r[2].eye_failed, -1);
    EXPECT_EQ(r[3].open_ms, 1100u);
    EXPECT_EQ(r[3].pair_age_ms, 0u);
    EXPECT_EQ(r[4].pair_age_ms, 50u);
}

TEST_F(FrameTrace, ResultsNotesAndSaturation) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // Empty failure text marks the record stale but not failed; the second record passes real text
    // and gets both flags.
    psx_frame_trace_result(0, 3, 1, "");
    // Added plainly, 0xFFFFFFF0 + 0x100 would wrap to 0xF0. The sum must stop at 0xFFFFFFFF, and
    // the GPU byte and leak totals below hold at their maximum in the same way.
    psx_frame_trace_add(2, 0xFFFFFFF0u);
    psx_frame_trace_add(2, 0x100);
    psx_frame_trace_add(33, 1); // ignored
    psx_frame_trace_gpu(UINT64_MAX, 0xFFFFFFF0u);
    psx_frame_trace_gpu(5, 0x100);
    // Eye 1 adds to the right-hand counts and to the total, so prims and prims_r are 40 while
    // prims_l stays 0.
    psx_frame_trace_draw(1, 40, 30);
    psx_frame_trace_draw(2, 99, 99); // ignored
    psx_frame_trace_xr_cadence(11, 0);
    psx_frame_trace_source(3);
    // This second value leaves the 3 in place.
    psx_frame_trace_source(4);
    // The note is cut to its first 23 characters.
    psx_frame_trace_note("0123456789012345678901234567890123456789");
    psx_frame_trace_commit();
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_result(0, 3, 1, "eye \"lost\"");
    // Sets the io flag and stores the text as the note. The quotes and the newline are there to
    // exercise the JSON escaping.
    psx_frame_trace_io("say \"hi\"\n");
    psx_frame_trace_add(0, 1);
    psx_frame_trace_commit();
    FrameTraceRecord r[2];
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2);
    EXPECT_EQ(r[0].flags, static_cast<uint32_t>(kFrameTraceStale | kFrameTraceXrRepeat));
    EXPECT_EQ(r[0].stages[2], 0xFFFFFFFFu);
    EXPECT_EQ(r[0].tex_bytes, UINT64_MAX);
    EXPECT_EQ(r[0].vram_leaks, 0xFFFFFFFFu);
    EXPECT_EQ(r[0].prims, 40);
    EXPECT_EQ(r[0].prims_r, 40);
    EXPECT_EQ(r[0].tex_prims_r, 30);
    EXPECT_EQ(r[0].prims_l, 0);
    EXPECT_EQ(r[0].source, 3u);
    EXPECT_EQ(std::string(r[0].note), "01234567890123456789012");
    EXPECT_EQ(r[1].flags,
              static_cast<uint32_t>(kFrameTraceStale | kFrameTraceFailed | kFrameTraceIo));
    const std::string json = export_all(psx_frame_trace_to_json);
    EXPECT_NE(json.find("\"failure\":\"eye \\\"lost\\\"\",\"note\":\"say \\\"hi\\\"\\n\""),
              std::string::npos)
        << json;
    const std::string csv = export_all(psx_frame_trace_to_csv);
    EXPECT_NE(csv.find(",\"eye \"lost\"\",\"say \"hi\"\n\"\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"stale|failed|io\","), std::string::npos);
    // A reverse search from position 0 can match just at the start, so this proves that the header
    // comes first.
    EXPECT_EQ(csv.rfind("seq,open_ms,", 0), 0u);
    EXPECT_NE(csv.find(",host_prep,failure,note\n"), std::string::npos);
}

TEST_F(FrameTrace, ChromeExportLaysStagesEndToEnd) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    // Stage 0 starts at the open time, 1000 ms = 1000000 us, and lasts 300, so stage 2 starts at
    // 1000300. Stage 1 has no time and gets no event.
    psx_frame_trace_add(0, 300);
    psx_frame_trace_add(2, 40);
    psx_frame_trace_commit();
    const std::string text = export_all(psx_frame_trace_to_chrome_json);
    EXPECT_EQ(text, "{\"traceEvents\":[{\"name\":\"guest_sim\",\"ph\":\"X\",\"ts\":1000000,"
                    "\"dur\":300,\"pid\":1,\"tid\":1,\"args\":{\"seq\":1,\"attempt\":0,"
                    "\"pair_id\":0,\"flags\":\"\"}},{\"name\":\"eye_begin_l\",\"ph\":\"X\","
                    "\"ts\":1000300,\"dur\":40,\"pid\":1,\"tid\":1,\"args\":{\"seq\":1,"
                    "\"attempt\":0,\"pair_id\":0,\"flags\":\"\"}}]}");
}

TEST_F(FrameTrace, ExportsMeasureAndCutWithoutOverrun) {
    commit_timed();
    const int len = psx_frame_trace_to_json(nullptr, 0, 0);
    EXPECT_GT(len, 100);
    char small[16];
    std::memset(small, 'x', sizeof small);
    // The size of 10 includes the terminator: nine characters are written, the return value is
    // still the full length, and the byte after the tenth keeps its x.
    EXPECT_EQ(psx_frame_trace_to_json(small, 10, 0), len);
    EXPECT_EQ(std::string(small), "{\"enabled");
    EXPECT_EQ(small[10], 'x');
    // Size 0 measures just with a null buffer. With a real buffer, or with a negative size, the
    // result is 0.
    EXPECT_EQ(psx_frame_trace_to_json(small, 0, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_json(nullptr, -1, 0), 0);
    EXPECT_EQ(psx_frame_trace_to_csv(small, -1, 0), 0);
}

TEST_F(FrameTrace, NamesAndSessionLabel) {
    EXPECT_STREQ(psx_frame_trace_stage_name(0), "guest_sim");
    EXPECT_STREQ(psx_frame_trace_stage_name(32), "host_prep");
    // Stages run from 0 to 32; an index on either side gives "?" instead of reading outside the
    // table.
    EXPECT_STREQ(psx_frame_trace_stage_name(33), "?");
    EXPECT_STREQ(psx_frame_trace_stage_name(-1), "?");
    // Twelve bytes hold 11 characters and the terminator, which cuts the second flag name after
    // its first letter.
    char names[12];
    psx_frame_trace_flag_names(kFrameTracePublished | kFrameTraceXrRepeat, names, sizeof names);
    EXPECT_STREQ(names, "published|x");
    psx_frame_trace_flag_names(0, names, sizeof names);
    EXPECT_STREQ(names, "");
    psx_frame_trace_session("vr \"1\"", 11111);
    const std::string json = export_all(psx_frame_trace_to_json);
    EXPECT_NE(json.find("\"runtime\":\"vr \\\"1\\\"\",\"target_period_us\":11111"),
              std::string::npos)
        << json;
    psx_frame_trace_set_enabled(0);
    // A session set while the trace is off is ignored, so the period of 11111 is still there after
    // switching on again.
    psx_frame_trace_session("other", 5);
    psx_frame_trace_set_enabled(1);
    EXPECT_NE(export_all(psx_frame_trace_to_json).find("\"target_period_us\":11111"),
              std::string::npos);
}
