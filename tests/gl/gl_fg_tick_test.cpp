// Frame generation's tick, driven with a hand-made interval and no renderer context: every frame
// is then skipped without a swap, so what shows is the schedule itself (due times, frame numbers,
// the phase limit and the kept real frame's turn).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "gl/framegen/fg_reproject.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "psx/gpu/rt_ring.h"

namespace {

constexpr uint64_t kMs = 1000000;

class FgTick : public ::testing::Test {
  protected:
    void SetUp() override {
        g_gl_fg_settings.s_fg_on = 1;
        g_gl_fg_settings.s_fg_force = 1;
        fg_lists_reset();
        s_fg_flushed.store(0);
        s_fg_end_phase.store(0);
        s_fg_generated.store(0);
        s_fg_real_presents.store(0);
    }
    void TearDown() override {
        g_gl_fg_settings.s_fg_on = g_gl_fg_settings.s_fg_force = 0;
        fg_lists_reset();
    }
    // An interval of n generated frames from t0 = 1 s, `step_ms` apart in a real interval of
    // `interval_ms`, its first tick due at t0.
    static void start(int32_t n, uint64_t step_ms, uint64_t interval_ms) {
        g_gl_fg_tick.s_fg_pending = 1;
        g_gl_fg_tick.s_fg_n = n;
        g_gl_fg_tick.s_fg_k = 1;
        g_gl_fg_tick.s_fg_t0 = 1000 * kMs;
        g_gl_fg_tick.s_fg_step_ns = step_ms * kMs;
        g_gl_fg_tick.s_fg_flip_ns = interval_ms * kMs;
        g_gl_fg_tick.s_fg_due = g_gl_fg_tick.s_fg_t0;
    }
};

TEST_F(FgTick, NoIntervalWantsNoTick) {
    EXPECT_EQ(fg_tick(0, 5 * kMs), 0u);
}

TEST_F(FgTick, ACallBeforeItsTimeOnlyAnswersTheDueTime) {
    start(1, 67, 133);
    g_gl_fg_tick.s_fg_due = g_gl_fg_tick.s_fg_t0 + 10 * kMs;
    EXPECT_EQ(fg_tick(0, g_gl_fg_tick.s_fg_t0 + 5 * kMs), g_gl_fg_tick.s_fg_t0 + 10 * kMs);
    EXPECT_EQ(g_gl_fg_tick.s_fg_k, 1);
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 1);
}

// Three frames at a 144 Hz step in a 33.4 ms interval: three ticks each use a slot (skipped here,
// no context), the fourth ends the interval with the real frame.
TEST_F(FgTick, EachTickUsesItsSlotThenTheRealFrameEndsTheInterval) {
    start(3, 7, 33);
    uint64_t now = g_gl_fg_tick.s_fg_t0;
    for (int32_t k = 1; k <= 3; ++k) {
        const uint64_t due = fg_tick(0, now);
        EXPECT_EQ(g_gl_fg_tick.s_fg_k, k + 1);
        EXPECT_EQ(due, now + 7 * kMs) << "frame " << k;
        now = due;
    }
    EXPECT_EQ(fg_tick(0, now), 0u);
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 0u);
    EXPECT_EQ(s_fg_generated.load(), 0u);
    // No kept image was made: nothing more is shown.
    EXPECT_EQ(s_fg_real_presents.load(), 0u);
}

// A late tick whose phase reaches the real frame's slot ends the interval early.
TEST_F(FgTick, APhaseAtTheRealFramesSlotEndsTheInterval) {
    start(3, 10, 100);
    // (elapsed + step) / interval = (88.5 + 10) / 100 = 0.985.
    const uint64_t now = g_gl_fg_tick.s_fg_t0 + 88500000;
    EXPECT_EQ(fg_tick(0, now), 0u);
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 1u);
    EXPECT_EQ(s_fg_end_phase.load(), 1u);
}

// A tick less than half a step late keeps the cadence; one half a step or more late restarts it
// from itself.
TEST_F(FgTick, ALateTickRestartsTheCadence) {
    start(3, 10, 100);
    EXPECT_EQ(fg_tick(0, g_gl_fg_tick.s_fg_t0 + 4 * kMs), g_gl_fg_tick.s_fg_t0 + 10 * kMs);
    EXPECT_EQ(fg_tick(0, g_gl_fg_tick.s_fg_t0 + 15 * kMs), g_gl_fg_tick.s_fg_t0 + 25 * kMs);
}

TEST_F(FgTick, ACutIntervalCountsAsFlushedOnlyWhileFramesWereDue) {
    start(1, 67, 133);
    fg_interval_cut();
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 1u);
    start(1, 67, 133);
    g_gl_fg_tick.s_fg_k = 2;
    fg_interval_cut();
    EXPECT_EQ(s_fg_flushed.load(), 1u);
}

// The guest's frames queued on a running render-thread ring whose executor is parked, so none of
// them is consumed while the tick looks.
class FgTickAhead : public FgTick {
  protected:
    static inline std::atomic<bool> parked{false};
    static void parked_exec(uint64_t, const RtCmdHeader*, const void*) {
        while (parked)
            std::this_thread::yield();
    }
    static void no_context(uint64_t, int) {}
    void SetUp() override {
        FgTick::SetUp();
        RtStartConfig cfg{RT_MIN_RING_BYTES, kMaxAhead, parked_exec, no_context, 0,
                          nullptr,           nullptr};
        ASSERT_EQ(rt_start(&cfg), 1);
        parked = true;
        rt_cmd_begin(kParkOpcode, 0, 0);
        rt_cmd_commit();
    }
    void TearDown() override {
        parked = false;
        rt_stop();
        s_fg_last_gen_ns.store(0);
        FgTick::TearDown();
    }
    // Ends guest frames until `ahead` of them wait behind the one being drawn.
    static void queue_until_ahead(uint64_t ahead) {
        while (rt_frames_ahead() < ahead)
            rt_frame_end();
    }
    static constexpr int kMaxAhead = 4;
    static constexpr uint16_t kParkOpcode = 1;
};

// Real frames queued ahead end the interval at once with the ahead count; two ahead while
// generation ran recently also trip the ceiling, one does not.
TEST_F(FgTickAhead, FramesQueuedAheadEndTheInterval) {
    const struct {
        const char* name;
        uint64_t ahead;
        int32_t trips;
    } cases[] = {{"one frame ahead", 1, 0}, {"two frames ahead", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_until_ahead(c.ahead);
        ASSERT_EQ(rt_frames_ahead(), c.ahead);
        g_gl_fg_settings.s_fg_force = 0;
        s_fg_bp_seen = static_cast<int64_t>(rt_backpressure_events());
        const uint64_t end_ahead = s_fg_end_ahead.load(), end_bp = s_fg_end_bp.load();
        const int32_t trips = s_fg_trip_behind.load();
        start(3, 10, 100);
        const uint64_t now = rt_now_ns();
        s_fg_last_gen_ns.store(now);
        EXPECT_EQ(fg_tick(0, now), 0u);
        EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
        EXPECT_EQ(s_fg_end_ahead.load(), end_ahead + 1);
        EXPECT_EQ(s_fg_end_bp.load(), end_bp);
        EXPECT_EQ(s_fg_trip_behind.load(), trips + c.trips);
    }
}

// A right triangle with legs w and h at the origin: keyed (a camera-space source) or not, with
// depths or not.
FgPrim triangle(float w, float h, bool keyed, bool deep) {
    FgPrim p{};
    p.sx[1] = w;
    p.sy[2] = h;
    for (int k = 0; k < 3; ++k) {
        p.key[k] = keyed ? 7u : 0u;
        p.depth[k] = deep ? 2.0f : 0.0f;
    }
    return p;
}

// The share of the largest view (here 100 x 100) that keyless, depthless triangles cover once a
// keyed one was seen; small screen elements do not count.
TEST(FgUnplacedShare, CountsKeylessGeometryAfterTheFirstKeyedTriangle) {
    const FgPrim keyed = triangle(10, 10, true, false);
    const struct {
        const char* name;
        std::vector<FgPrim> prims;
        double share;
    } cases[] = {
        {"before any keyed triangle", {triangle(100, 100, false, false), keyed}, 0.0},
        {"after a keyed triangle", {keyed, triangle(100, 100, false, false)}, 0.5},
        {"with depths", {keyed, triangle(100, 100, false, true)}, 0.0},
        {"thin screen element", {keyed, triangle(160, 23, false, false)}, 0.0},
        {"thin but wider than an element", {keyed, triangle(161, 20, false, false)}, 0.161},
        {"larger than an element", {keyed, triangle(100, 121, false, false)}, 0.605},
    };
    s_fg_fit = FgCamFit{};
    s_fg_fit.views = 1;
    const float area[4] = {0, 0, 100, 100};
    std::copy(std::begin(area), std::end(area), s_fg_fit.view[0].area);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FgPrim> prims = c.prims;
        // A command without a triangle record between them changes nothing.
        std::vector<int32_t> prim_of = {0, -1, 1};
        FgFrameList l{};
        l.prims = {prims.data(), static_cast<uint32_t>(prims.size()),
                   static_cast<uint32_t>(prims.size())};
        l.prim_of = prim_of.data();
        l.count = static_cast<uint32_t>(prim_of.size());
        EXPECT_NEAR(fg_unplaced_share(&l.prims, l.prim_of, l.count, &s_fg_fit), c.share, 1e-9);
    }
    s_fg_fit.views = 0;
    FgPrim big[2] = {keyed, triangle(100, 100, false, false)};
    int32_t prim_of[2] = {0, 1};
    FgFrameList l{};
    l.prims = {big, 2, 2};
    l.prim_of = prim_of;
    l.count = 2;
    EXPECT_EQ(fg_unplaced_share(&l.prims, l.prim_of, l.count, &s_fg_fit), 0.0) << "no view";
}

} // namespace
