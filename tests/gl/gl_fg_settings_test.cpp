// Frame generation's settings and statistics: the forced switch read at every switch, the
// method, the rates, the holds, the cost pair, the real frame's share and the report's members,
// and the source notes that reach the render thread only while frame generation is on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_frame_gen.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "platform/platform_env.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/rt_ring.h"

namespace {

// Must stay larger than the whole report, since json() fails the test when the text does not fit;
// raise it when the report gains members.
constexpr int kJsonBytes = 4096;
constexpr double kNsPerSecond = 1e9;
// Real frames are measured on CPU time only in this process: it makes and drops GL contexts
// while the render thread measures, and a timer query left running in a context that is
// destroyed is not something the tests here are about.
const int kNoGpuTimer = setenv("PSX_DYNRES_GPU_TIMER", "0", 1);

// The return value is the length of the whole text even when the buffer cut it, so a result of
// 4096 or more means the tail is lost. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string json() {
    char buf[kJsonBytes];
    const int n = gl_renderer_frame_gen_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, kJsonBytes);
    return buf;
}

// Every switch, rate and hold back at the start of a run.
void fresh() {
    // The variable goes before the switch below, because the switch is what reads it: the other
    // way round a forced state would survive into the next test.
    unsetenv("PSX_FRAME_GEN_FORCE");
    gl_renderer_set_frame_generation(0);
    gl_renderer_set_frame_generation_method(0);
    s_fg_hold_until.store(0);
    s_fg_hold_reason.store(nullptr);
    s_fg_refresh_hz.store(0.0);
    // Stored directly rather than through the configure call; the configure test expects this very
    // value to survive rates it refuses.
    s_fg_guest_hz.store(59.94);
    s_fg_flip_vb.store(1);
    s_fg_cost_ema_pub.store(0.0);
    s_fg_swap_ema.store(0.0);
}

double held_seconds() {
    const uint64_t until = s_fg_hold_until.load(), now = rt_now_ns();
    // Both times are unsigned, so the comparison has to come first: with no hold (until is 0) the
    // subtraction would wrap to a huge number instead of giving 0.
    return until > now ? static_cast<double>(until - now) / kNsPerSecond : 0.0;
}

// The settings are globals and an environment variable shared by the whole process, so they are
// reset on both sides of each test. No GL context is made here.
class FgSettings : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }
};

TEST_F(FgSettings, ForcedOnlyByAValueBeginningWithOneReadAtEverySwitch) {
    struct Case {
        const char* value; // null: unset
        int on;
        int forced;
    };
    // "10" forces and "yes" does not, as only the first character counts. The pair {"1", 0, 1}
    // shows that forcing is kept apart from the switch: the getter still answers 0.
    const Case cases[] = {{"1", 1, 1},   {"1", 0, 1}, {"10", 1, 1},   {"0", 1, 0},
                          {"yes", 1, 0}, {"", 1, 0},  {nullptr, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        if (c.value != nullptr)
            setenv("PSX_FRAME_GEN_FORCE", c.value, 1);
        else
            unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation(c.on);
        EXPECT_EQ(gl_renderer_frame_generation(), c.on);
        EXPECT_EQ(g_gl_fg_settings.s_fg_force, c.forced);
        // The trailing comma belongs to the search, so that a longer number beginning with the
        // same digit cannot match.
        EXPECT_NE(json().find("\"forced\":" + std::to_string(c.forced) + ","), std::string::npos);
    }
}

TEST_F(FgSettings, OnlyMethodOneReprojects) {
    // The values 2 and 0 each follow a 1, so reading 0 proves that they undo it; the closing pair
    // of 1s shows that setting the method twice does not toggle it.
    const int cases[][2] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {-1, 0}, {1, 1}, {1, 1}};
    for (const auto& c : cases) {
        gl_renderer_set_frame_generation_method(c[0]);
        EXPECT_EQ(gl_renderer_frame_generation_method(), c[1]) << c[0];
        // The closing quote keeps this from matching the longer keys "reprojected" and
        // "reproject_fallback".
        EXPECT_NE(json().find("\"reproject\":" + std::to_string(c[1]) + ","), std::string::npos);
    }
}

TEST_F(FgSettings, ConfigureKeepsTheGuestRateUnlessAboveOne) {
    gl_renderer_frame_gen_configure(144.0, 0.0);
    EXPECT_DOUBLE_EQ(s_fg_refresh_hz.load(), 144.0);
    EXPECT_DOUBLE_EQ(s_fg_guest_hz.load(), 59.94);
    // Exactly 1.0 is still refused, so the limit is exclusive. The refresh rate has no such guard
    // in these calls and follows each one that is checked.
    gl_renderer_frame_gen_configure(120.0, 1.0);
    EXPECT_DOUBLE_EQ(s_fg_guest_hz.load(), 59.94);
    gl_renderer_frame_gen_configure(60.0, 29.97);
    EXPECT_DOUBLE_EQ(s_fg_refresh_hz.load(), 60.0);
    EXPECT_DOUBLE_EQ(s_fg_guest_hz.load(), 29.97);
    EXPECT_NE(json().find("\"refresh_hz\":60.0,"), std::string::npos);
}

TEST_F(FgSettings, HoldsByMethodAndKind) {
    struct Case {
        int on;
        int method;
        int kind;
        double seconds;
        double min_s, max_s; // expected hold left at once
        const char* reason;  // null: no hold noted
    };
    // Zero or negative seconds fall back to a short default of at most 0.1 s, and the unlisted
    // kind 7 is noted like kind 0. With method 1, kind 0 is cut from 0.25 s to at most 0.05 s and
    // kind 1 holds nothing. While switched off no hold is noted.
    const Case cases[] = {
        {1, 0, 0, 0.25, 0.20, 0.25, "dynres stepped down"},
        {1, 0, 1, 0.1, 0.05, 0.10, "dynres over budget"},
        {1, 0, 0, 0.0, 0.05, 0.10, "dynres stepped down"},
        {1, 0, 7, -1.0, 0.05, 0.10, "dynres stepped down"},
        {1, 1, 0, 0.25, 0.0, 0.05, "dynres stepped down"},
        {1, 1, 1, 0.1, 0.0, 0.0, nullptr},
        {0, 0, 0, 0.25, 0.0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.on << " " << c.method << " " << c.kind << " " << c.seconds);
        // Needed for each case: a hold is never shortened and its reason stays, so an earlier row
        // would otherwise leak into the next.
        fresh();
        gl_renderer_set_frame_generation_method(c.method);
        gl_renderer_set_frame_generation(c.on);
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        const double held = held_seconds();
        // Time runs on between the hold and its reading, so the bounds leave room below the
        // requested length: 0.25 s may read as little as 0.20 s.
        EXPECT_GE(held, c.min_s);
        EXPECT_LE(held, c.max_s);
        const char* reason = s_fg_hold_reason.load();
        if (c.reason == nullptr)
            EXPECT_EQ(reason, nullptr);
        else
            EXPECT_STREQ(reason, c.reason);
    }
}

TEST_F(FgSettings, AHoldNeverShortensALongerOne) {
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_hold(0, 10.0);
    gl_renderer_frame_gen_hold(1, 0.1);
    EXPECT_GT(held_seconds(), 9.0);
    // Only the end time keeps the longer hold; the reason is that of the latest call, even though
    // its 0.1 s changed nothing.
    EXPECT_STREQ(s_fg_hold_reason.load(), "dynres over budget");
}

TEST_F(FgSettings, AveragesTakeATenthOfEachSample) {
    std::atomic<double> average{0.0};
    // An average of zero counts as empty, so the first sample is taken whole instead of a tenth of
    // it.
    fg_average_add(average, 0.02);
    EXPECT_DOUBLE_EQ(average.load(), 0.02);
    fg_average_add(average, 0.12);
    // 0.012 + 0.018 = 0.030.
    EXPECT_DOUBLE_EQ(average.load(), 0.1 * 0.12 + 0.9 * 0.02);
    // A negative average counts as empty too: the next sample replaces it.
    average.store(-1.0);
    fg_average_add(average, 0.5);
    EXPECT_DOUBLE_EQ(average.load(), 0.5);
}

TEST_F(FgSettings, CountsAndCostsToAnyNonNullPointer) {
    // These counters run for the whole process, so their values are saved here and put back at the
    // end.
    const uint64_t generated = s_fg_generated.load(), real = s_fg_real_presents.load();
    s_fg_generated.store(7);
    s_fg_real_presents.store(3);
    const uint64_t measured = s_fg_gen_measured.load(), cost = s_fg_gen_cost_ns.load();
    s_fg_gen_measured.store(5);
    s_fg_gen_cost_ns.store(123456);
    uint64_t g = 0, r = 0, m = 0, c = 0;
    gl_renderer_frame_gen_counts(&g, &r);
    EXPECT_EQ(g, 7u);
    EXPECT_EQ(r, 3u);
    // With nothing to write to, the call only has to return; the same goes for the costs below.
    gl_renderer_frame_gen_counts(nullptr, nullptr);
    gl_renderer_frame_gen_costs(&g, &m, &c);
    EXPECT_EQ(g, 7u);
    EXPECT_EQ(m, 5u);
    EXPECT_EQ(c, 123456u);
    gl_renderer_frame_gen_costs(nullptr, nullptr, nullptr);
    s_fg_generated.store(generated);
    s_fg_real_presents.store(real);
    s_fg_gen_measured.store(measured);
    s_fg_gen_cost_ns.store(cost);
}

TEST_F(FgSettings, ReportHasItsMembersInOrder) {
    const std::vector<std::string> keys = {
        "enabled",       "active",       "forced",       "generated",       "real",
        "flips",         "dups",         "flushed",      "not_planned",     "last_n",
        "slots",         "flip_vblanks", "refresh_hz",   "real_ms",         "gen_ms",
        "gen_cpu_ms",    "gen_gpu_ms",   "swap_ms",      "match_ms",        "prims",
        "views",         "pairs",        "inliers",      "src_triangles",   "breaker_s",
        "trips",         "last_trip",    "held_s",       "last_hold",       "swaps",
        "gen_samples",   "gen_cold",     "gen_probes",   "ignored_late",    "ignored_bp",
        "real_cpu_ms",   "real_gpu_ms",  "ceiling",      "trips_late",      "trips_backed_up",
        "trips_behind",  "place_camera", "place_object", "place_neighbour", "place_unchanged",
        "skip_unplaced", "rp_older",     "pz_scale",     "cam_angle_deg",   "cam_shift",
        "clamped",       "guessed",      "verdict_ok",   "rejected",        "reject_why",
        "noplan_why",    "rp_ms",        "rp_zn",        "reprojected",     "reproject_fallback",
        "reproject",     "np",           "end_ahead",    "end_bp",          "end_phase"};
    // Guards the list above against a slip when a member is added or removed.
    ASSERT_EQ(keys.size(), 65u);
    const std::string body = json();
    // Members are "key":value with no blanks; no text value holds a quote.
    const std::regex member("\"([a-z_]+)\":(\"[^\"]*\"|\\[[^\\]]*\\]|[-0-9.]+)(,|$)");
    std::vector<std::string> found;
    size_t at = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it) {
        // The iterator skips text that does not match, so each member must begin where the last
        // one ended. A malformed value, such as a number printed as nan, shows up here as a gap.
        EXPECT_EQ(static_cast<size_t>(it->position()), at) << body;
        at = static_cast<size_t>(it->position() + it->length());
        found.push_back((*it)[1]);
    }
    // Catches unmatched text after the last member, which the loop would never see.
    EXPECT_EQ(at, body.size());
    EXPECT_EQ(found, keys);
    EXPECT_EQ(body.find(' '), std::string::npos);
    for (const char* part :
         {"\"ceiling\":15,", "\"last_trip\":\"\",", "\"reject_why\":\"\",", "\"noplan_why\":\"\",",
          "\"rp_ms\":[0.000,0.000,0.000],", "\"cam_angle_deg\":0.000,"})
        EXPECT_NE(body.find(part), std::string::npos) << part;
}

TEST_F(FgSettings, ReportIsCutAtTheBufferAndCountsTheWholeText) {
    // A null buffer of size 0 only measures the text.
    const int whole = gl_renderer_frame_gen_json(nullptr, 0);
    char small[16];
    EXPECT_EQ(gl_renderer_frame_gen_json(small, sizeof small), whole);
    // Of the 16 bytes one is the terminator, so 15 characters of the report remain.
    EXPECT_EQ(std::string(small), json().substr(0, sizeof small - 1));
}

// The real frame's share needs the render thread recording.
class FgWithRenderThread : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh();
        ASSERT_TRUE(gl_test_start(1, false));
        gr_set_backend(1);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    }
    void TearDown() override {
        // The render thread is stopped first, so the settings are reset without it and the context
        // goes last.
        gl_renderer_render_thread_stop();
        fresh();
        gl_test_stop();
    }
    // The setters take the render thread over; the frame boundary hands it back.
    static void switch_on() {
        gl_renderer_set_frame_generation(1);
        gl_renderer_render_thread_frame_boundary();
        ASSERT_EQ(rth_record_mode(), 1);
    }
};

TEST_F(FgWithRenderThread, RealShareLeavesRoomForTheGeneratedFrames) {
    struct Case {
        int on;
        int flips;
        double cost, swap; // s
        double share;
    };
    // Two flips at 59.88 Hz: a 33.4 ms interval, 5 slots at 150 Hz.
    const Case cases[] = {
        {1, 2, 0.003, 0.001, (0.85 * 2 / 59.88 - 0.004 * 4) / (2 / 59.88)},
        {1, 2, 0.005, 0.001, 0.35},
        {1, 2, 0.0, 0.001, 1.0},
        {1, 1, 0.003, 0.001, 1.0},
        {0, 2, 0.003, 0.001, 1.0},
    };
    // First row: the interval is 2 / 59.88 = 33.4 ms, 85% of it is 28.4 ms, and four generated
    // frames at 3 + 1 ms take 16 ms, leaving 12.4 ms or a share of about 0.37. In the second row
    // they take 24 ms, which would leave 0.13, so the floor of 0.35 applies. Without a measured
    // cost, with a single vblank per flip or while switched off, the share is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.on << " " << c.flips << " " << c.cost);
        if (c.on)
            switch_on();
        else
            gl_renderer_set_frame_generation(0);
        gl_renderer_frame_gen_configure(150.0, 59.88);
        // 33.4 ms at 150 Hz is 5.01 slots, rounded to 5; one belongs to the real frame, hence the
        // factor 4 in the expected share.
        ASSERT_EQ(fg_slots(2 / 59.88, 150.0), 5);
        s_fg_flip_vb.store(c.flips);
        s_fg_cost_ema_pub.store(c.cost);
        s_fg_swap_ema.store(c.swap);
        EXPECT_NEAR(gl_renderer_frame_gen_real_share(), c.share, 1e-9);
    }
}

TEST_F(FgWithRenderThread, SourceNotesReachTheRenderThreadOnlyWhileOn) {
    const uint32_t keys[3] = {1, 2, 3};
    const int32_t pos[9] = {}, dist[3] = {256, 256, 256}, xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
    // The counter is not reset between tests, so only its growth is compared.
    const uint32_t before = s_fg_src_seen.load();
    gl_renderer_fg_source(keys, pos, dist, xs, ys);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(s_fg_src_seen.load(), before);
    gl_renderer_render_thread_frame_boundary();
    switch_on();
    gl_renderer_fg_source(keys, pos, dist, xs, ys);
    // The same triangle again on purpose: the counter counts notes, not distinct triangles, so it
    // grows by 2.
    gl_renderer_fg_source(keys, pos, dist, xs, ys);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(s_fg_src_seen.load(), before + 2);
    EXPECT_NE(json().find("\"src_triangles\":" + std::to_string(before + 2) + ","),
              std::string::npos);
}

} // namespace
