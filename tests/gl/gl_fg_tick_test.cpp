// Frame generation's tick, driven with a hand-made interval and no renderer context: every frame
// is then skipped without a swap, so what shows is the schedule itself (due times, frame numbers,
// the phase limit and the kept real frame's turn).
#include <gtest/gtest.h>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"

namespace {

constexpr uint64_t kMs = 1000000;

class FgTick : public ::testing::Test {
  protected:
    void SetUp() override {
        s_fg_on = 1;
        s_fg_force = 1;
        fg_lists_reset();
        s_fg_flushed.store(0);
        s_fg_end_phase.store(0);
        s_fg_generated.store(0);
        s_fg_real_presents.store(0);
    }
    void TearDown() override {
        s_fg_on = s_fg_force = 0;
        fg_lists_reset();
    }
    // An interval of n generated frames from t0 = 1 s, `step_ms` apart in a real interval of
    // `interval_ms`, its first tick due at t0.
    static void start(int32_t n, uint64_t step_ms, uint64_t interval_ms) {
        s_fg_pending = 1;
        s_fg_n = n;
        s_fg_k = 1;
        s_fg_t0 = 1000 * kMs;
        s_fg_step_ns = step_ms * kMs;
        s_fg_flip_ns = interval_ms * kMs;
        s_fg_due = s_fg_t0;
    }
};

TEST_F(FgTick, NoIntervalWantsNoTick) {
    EXPECT_EQ(fg_tick(0, 5 * kMs), 0u);
}

TEST_F(FgTick, ACallBeforeItsTimeOnlyAnswersTheDueTime) {
    start(1, 67, 133);
    s_fg_due = s_fg_t0 + 10 * kMs;
    EXPECT_EQ(fg_tick(0, s_fg_t0 + 5 * kMs), s_fg_t0 + 10 * kMs);
    EXPECT_EQ(s_fg_k, 1);
    EXPECT_EQ(s_fg_pending, 1);
}

// Three frames at a 144 Hz step in a 33.4 ms interval: three ticks each use a slot (skipped here,
// no context), the fourth ends the interval with the real frame.
TEST_F(FgTick, EachTickUsesItsSlotThenTheRealFrameEndsTheInterval) {
    start(3, 7, 33);
    uint64_t now = s_fg_t0;
    for (int32_t k = 1; k <= 3; ++k) {
        const uint64_t due = fg_tick(0, now);
        EXPECT_EQ(s_fg_k, k + 1);
        EXPECT_EQ(due, now + 7 * kMs) << "frame " << k;
        now = due;
    }
    EXPECT_EQ(fg_tick(0, now), 0u);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 0u);
    EXPECT_EQ(s_fg_generated.load(), 0u);
    // No kept image was made: nothing more is shown.
    EXPECT_EQ(s_fg_real_presents.load(), 0u);
}

// A late tick whose phase reaches the real frame's slot ends the interval early.
TEST_F(FgTick, APhaseAtTheRealFramesSlotEndsTheInterval) {
    start(3, 10, 100);
    // (elapsed + step) / interval = (88.5 + 10) / 100 = 0.985.
    const uint64_t now = s_fg_t0 + 88500000;
    EXPECT_EQ(fg_tick(0, now), 0u);
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 1u);
    EXPECT_EQ(s_fg_end_phase.load(), 1u);
}

// A tick less than half a step late keeps the cadence; one half a step or more late restarts it
// from itself.
TEST_F(FgTick, ALateTickRestartsTheCadence) {
    start(3, 10, 100);
    EXPECT_EQ(fg_tick(0, s_fg_t0 + 4 * kMs), s_fg_t0 + 10 * kMs);
    EXPECT_EQ(fg_tick(0, s_fg_t0 + 15 * kMs), s_fg_t0 + 25 * kMs);
}

TEST_F(FgTick, ACutIntervalCountsAsFlushedOnlyWhileFramesWereDue) {
    start(1, 67, 133);
    fg_interval_cut();
    EXPECT_EQ(s_fg_pending, 0);
    EXPECT_EQ(s_fg_flushed.load(), 1u);
    start(1, 67, 133);
    s_fg_k = 2;
    fg_interval_cut();
    EXPECT_EQ(s_fg_flushed.load(), 1u);
}

} // namespace
