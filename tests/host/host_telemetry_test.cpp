// Video cadence telemetry and the host frame's ring readers.
#include "host/host_video_telemetry.h"
#include "psx/trace/host_rings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Forgets the stored intervals and starts a fresh schedule at `start`.
uint64_t fresh_cadence(uint64_t start) {
    // The order matters: the present after a reset only sets a start, so the jump from the
    // previous test's last present to `start` is never stored as an interval.
    VideoCadenceStats s{};
    psx_video_telemetry_cadence(0, 1, &s);
    psx_video_telemetry_present_at(1, start);
    return start;
}

// Clock of the made-up presents, in microseconds, shared by the cadence tests because the
// telemetry's own state outlives each test. It is moved on before use, so a test starts later than
// the value the previous one took from here.
uint64_t g_time = 1'000'000'000;

TEST(VideoCadence, AWindowOfIntervalsGivesTheCadence) {
    struct Case {
        const char* name;
        int odd_index; // the interval replaced by 16,000 µs, -1 none
        uint32_t hitches;
    };
    const Case cases[] = {
        {"steady", -1, 0},
        // 16,000 µs is more than 1.5 × the median: one hitch.
        {"one_hitch", 119, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t t = fresh_cadence(g_time += 100'000'000);
        // 120 intervals of 10 ms cover 1.2 s, more than the 1000 ms window read below. A steady
        // run must therefore give 100 swaps, not 120, which shows that older intervals are left
        // out. The odd interval, number 119, is the newest one, so it lies inside the window.
        for (int i = 0; i < 120; ++i)
            psx_video_telemetry_present_at(1, t += (i == c.odd_index ? 16'000 : 10'000));
        VideoCadenceStats s{};
        // The first argument is the window in milliseconds, the second asks for a reset. A window
        // of 0 is not an empty one: the next test reads its single interval back with it.
        psx_video_telemetry_cadence(1000, 0, &s);
        EXPECT_EQ(s.valid, 1);
        EXPECT_EQ(s.hitches, c.hitches);
        // Exact figures are checked for the steady run alone: 100 intervals × 10 ms = 1000 ms,
        // hence 100 fps. The 16 ms interval would shift the span, the swap count and the mean.
        if (c.odd_index < 0) {
            EXPECT_EQ(s.swaps, 100u);
            EXPECT_DOUBLE_EQ(s.span_ms, 1000.0);
            EXPECT_DOUBLE_EQ(s.fps, 100.0);
            EXPECT_EQ(s.p50_us, 10'000u);
            EXPECT_EQ(s.max_us, 10'000u);
            char json[512];
            psx_video_telemetry_cadence_json(1000, 0, json, sizeof json);
            // The text has no enclosing braces: it is a run of members for the caller to place
            // inside an object of its own.
            EXPECT_STREQ(json,
                         "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":100,"
                         "\"span_ms\":1000.0,\"fps\":100.00,\"mean_us\":10000,\"p50_us\":10000,"
                         "\"p95_us\":10000,\"p99_us\":10000,\"max_us\":10000,\"hitches\":0");
        } else {
            EXPECT_EQ(s.max_us, 16'000u);
        }
    }
}

TEST(VideoCadence, FailuresTiesAndResets) {
    uint64_t t = fresh_cadence(g_time += 100'000'000);
    VideoTelemetrySnapshot before{};
    // The error and present totals keep running across tests, so they are compared as differences.
    // The snapshot comes after fresh_cadence, whose own present would otherwise be counted too.
    psx_video_telemetry_snapshot(&before);
    psx_video_telemetry_present_at(0, t + 5'000); // failed: counted, no interval
    // The failed present at t + 5,000 does not move the start, so this interval is 20,000 µs and
    // not 15,000.
    psx_video_telemetry_present_at(1, t + 20'000);
    // A tie still counts as a present: the total rises by 2 while one interval is stored.
    psx_video_telemetry_present_at(1, t + 20'000); // same microsecond: no interval
    VideoTelemetrySnapshot after{};
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors, before.errors + 1);
    EXPECT_EQ(after.presents, before.presents + 2);
    VideoCadenceStats s{};
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 1u);
    EXPECT_EQ(s.max_us, 20'000u); // measured from the last successful present

    // A requested reset: valid and empty until a present, which only sets the new start.
    psx_video_telemetry_cadence(0, 1, &s);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.swaps, 0u);
    // The 20,000 µs since the last present before the reset must not appear. The present after
    // this one gives the first new interval, 50,000 - 40,000 = 10,000 µs.
    psx_video_telemetry_present_at(1, t + 40'000);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 0u);
    psx_video_telemetry_present_at(1, t + 50'000);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 1u);
    EXPECT_EQ(s.p50_us, 10'000u);
    // Nothing is expected here beyond the call returning with a null result pointer.
    psx_video_telemetry_cadence(0, 0, nullptr);
}

TEST(VideoCadence, ReadersNeverSeeAHalfWrittenUpdate) {
    // A presenting thread alternates two steady cadences and two composed frames; every read
    // must show one of them whole.
    uint64_t t = fresh_cadence(g_time += 100'000'000);
    // The first composed frame is in place before any read: another test's frame is neither.
    psx_video_telemetry_compose(1, 1, 0, 0, 640, 480, 0, 0);
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        for (int i = 0; !stop; ++i) {
            // The same flag picks the frame and the cadence and flips after 64 rounds: rounds 0 to
            // 63 use 10 ms, 64 to 127 use 20 ms.
            const bool a = (i / 64) % 2 == 0;
            psx_video_telemetry_compose(a ? 1 : 2, a ? 1 : 3, 0, 0, a ? 640 : 1280, a ? 480 : 960,
                                        0, 0);
            // Resetting at each flip keeps the two cadences apart: the first present of a block
            // sets the start and the other 63 add intervals of one length.
            if (i % 64 == 0) {
                VideoCadenceStats ignored{};
                psx_video_telemetry_cadence(0, 1, &ignored);
            }
            // Once the thread runs, `t` belongs to it; the reading loop below never touches it.
            psx_video_telemetry_present_at(1, t += a ? 10'000 : 20'000);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        VideoCadenceStats s{};
        psx_video_telemetry_cadence(0, 0, &s);
        // A read can fall between a reset and the second present after it, when there is no
        // interval to judge.
        if (s.valid && s.swaps > 0) {
            ASSERT_TRUE(s.max_us == 10'000u || s.max_us == 20'000u) << s.max_us;
            ASSERT_TRUE(s.p50_us == 10'000u || s.p50_us == 20'000u) << s.p50_us;
        }
        VideoTelemetrySnapshot snap{};
        psx_video_telemetry_snapshot(&snap);
        if (snap.composed_valid) {
            // The path tells which frame was read, and the other fields must belong to that same
            // frame. Path 1 with a width of 1280 would be a mix of two updates.
            const bool a = snap.path == 1;
            ASSERT_EQ(snap.output_scale, a ? 1 : 3);
            ASSERT_EQ(snap.output_width, a ? 640 : 1280);
            ASSERT_EQ(snap.output_height, a ? 480 : 960);
        }
    }
    // The presenter loops until it sees the flag, so the flag must be set before join or the join
    // would never return.
    stop = true;
    presenter.join();
}

TEST(VideoCadence, TheSnapshotCopiesTheComposedFrameAndTheStatus) {
    // All eight values differ, so a field filled from the wrong argument shows up below.
    psx_video_telemetry_compose(1, 2, 3, 4, 640, 480, 7, 8);
    // A status of -1 means that no result is known, which the snapshot reports as status_available
    // 0. The present with status 1 further down brings it back.
    psx_video_telemetry_present_at(-1, g_time += 1000);
    VideoTelemetrySnapshot s{};
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.composed_valid, 1);
    EXPECT_EQ(s.status_available, 0);
    EXPECT_EQ(s.path, 1);
    EXPECT_EQ(s.output_scale, 2);
    EXPECT_EQ(s.source_width, 3);
    EXPECT_EQ(s.source_height, 4);
    EXPECT_EQ(s.output_width, 640);
    EXPECT_EQ(s.output_height, 480);
    EXPECT_EQ(s.destination_width, 7);
    EXPECT_EQ(s.destination_height, 8);
    psx_video_telemetry_present_at(1, g_time += 1000);
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.status_available, 1);
}

TEST(HostRings, ReadersRefuseOverwrittenAndUnwrittenEntries) {
    // Three more than the capacity makes the ring wrap even if it was empty before.
    for (uint64_t i = 0; i < kPresentRingCapacity + 3; ++i)
        present_ring_commit(kPresentStandard, 320, 240, 320);
    const uint64_t total = present_ring_total();
    PresentRingRecord r{};
    // The total is also the index of the next entry, which is not written yet. With a capacity of
    // C and a total of C + 3, entries 3 to C + 2 can be read, while 2 and C + 3 are refused.
    EXPECT_EQ(present_ring_get(total, &r), 0);
    EXPECT_EQ(present_ring_get(total - kPresentRingCapacity - 1, &r), 0);
    ASSERT_EQ(present_ring_get(total - kPresentRingCapacity, &r), 1);
    EXPECT_EQ(r.display_width, 320);
    EXPECT_EQ(r.kind, kPresentStandard);
    // The committed record can still be changed by its writer.
    PresentRingRecord* last = present_ring_commit(kPresentWide, 256, 224, 300);
    last->kind = kPresentStandard;
    last->fallback = 1;
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    EXPECT_EQ(r.kind, kPresentStandard);
    EXPECT_EQ(r.fallback, 1);
    EXPECT_EQ(r.presented_width, 300);

    // Load transitions: only changes of (read, load, turbo) are noted.
    const uint64_t before = load_transition_total();
    // `f & 1` alternates the read flag, so each note differs from the one before it and all are
    // stored, enough to fill the ring twice.
    for (uint32_t f = 0; f < 2 * kLoadTransitionCapacity; ++f)
        load_transition_note(f, f, static_cast<uint16_t>(f), f & 1, 1, 0);
    // The last `f` was odd, so the triple is again (1, 1, 0). The different frame number alone
    // does not make a new entry.
    load_transition_note(0, 0, 0, 1, 1, 0); // the same triple as the last
    const uint64_t lt = load_transition_total();
    EXPECT_EQ(lt, before + 2 * kLoadTransitionCapacity);
    LoadTransition t{};
    EXPECT_EQ(load_transition_get(lt - kLoadTransitionCapacity, &t), 1);
    EXPECT_EQ(load_transition_get(lt - kLoadTransitionCapacity - 1, &t), 0);
    EXPECT_EQ(load_transition_get(lt - 1, nullptr), 0);
}

TEST(HostRings, TheStackProfileSamplesEveryHundredTwentyEighthFrame) {
    // None of the frames 1 to 127 is a multiple of 128, so no sample is stored, yet the current
    // value and the maximum are already kept.
    for (uint32_t f = 1; f < 128; ++f)
        stack_profile_note(f, 10);
    char buf[4096];
    stack_profile_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"now\":{\"f\":127,\"kb\":10},\"max_kb\":10,\"stride\":128,\"count\":0,"
                      "\"samples\":[]}");
    stack_profile_note(128, 12);
    // Frame 129 replaces the current value but adds no sample, and the maximum stays at 12.
    stack_profile_note(129, 11);
    stack_profile_note(256, 9);
    const int n = stack_profile_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"now\":{\"f\":256,\"kb\":9},\"max_kb\":12,\"stride\":128,\"count\":2,"
                      "\"samples\":[{\"f\":128,\"kb\":12},{\"f\":256,\"kb\":9}]}");
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    // With no buffer the call still returns the full text length without the terminator, so a
    // caller can measure first.
    EXPECT_EQ(stack_profile_json(nullptr, 0), n);
}

} // namespace
