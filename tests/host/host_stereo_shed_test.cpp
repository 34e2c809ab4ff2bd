// The stereo shed policy: bounded shed streaks while the pair cost is over budget, probe pairs,
// hysteresis and its environment switches.
#include "vr/host_stereo_shed.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Cleared before and after each test, so that neither the caller's environment nor an earlier test
// changes the defaults the numbers below rely on.
constexpr const char* kShedVars[] = {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS",
                                     "PSX_STEREO_SHED_MAX_STREAK", "PSX_STEREO_SHED_HYSTERESIS"};

class StereoShed : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kShedVars)
            unsetenv(v);
        // Defaults come first, since the environment step then overrides single fields.
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
    }
    void TearDown() override {
        for (const char* v : kShedVars)
            unsetenv(v);
    }
    // Budget 10 ms and a settled average of `avg` ms.
    void over_budget(double avg) {
        // The first pair noted becomes the average as it is, so one call is enough to settle it.
        stereo_shed_policy_set_budget(&p, 10.0);
        stereo_shed_policy_note_pair(&p, avg, 0, 1);
    }
    StereoShedPolicy p{};
};

} // namespace

TEST_F(StereoShed, OverBudgetShedsAStreakThenProbes) {
    over_budget(12.0);
    // Times 100 to 107 stay far below the 250 ms probe limit, so it is the count of eight that
    // ends the streak.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 100 + i), 1) << i;
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 8u);
    // Measured from the first shed: 120 - 100 = 20.
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 120), 20u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 110), 0); // the probe
    EXPECT_EQ(p.probe_pending, 1);
    // A probe that fits the budget ends the episode.
    stereo_shed_policy_note_pair(&p, 9.0, 111, 1);
    EXPECT_EQ(p.shedding, 0);
    // The probe's cost replaces the average. Smoothed in at one tenth it would give 0.9 * 12 + 0.1
    // * 9 = 11.7, still over budget.
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 9.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 112), 0);
    // The probe itself is not counted as a shed.
    EXPECT_EQ(p.total_sheds, 8u);
}

TEST_F(StereoShed, AnExpensiveProbeStartsANewStreak) {
    over_budget(12.0);
    // The clock stands still here, so only the count can end the streak.
    for (int i = 0; i < 8; ++i)
        stereo_shed_policy_should_shed(&p, 100);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 100), 0);
    // 11 ms is still over the budget of 10, so shedding goes on and the streak count starts again
    // from 1.
    stereo_shed_policy_note_pair(&p, 11.0, 101, 1);
    EXPECT_EQ(p.shedding, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 102), 1);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 1u);
}

TEST_F(StereoShed, TheProbeTimeLimitEndsAStreakEarly) {
    over_budget(12.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1249), 1);
    // 250 ms after the first shed the limit is reached, after only two sheds of the eight allowed.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1250), 0);
    // A clock that went backwards counts as no time passed.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 900), 1);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 900), 0u);
}

TEST_F(StereoShed, HysteresisBandKeepsTheCurrentState) {
    stereo_shed_policy_set_budget(&p, 10.0);
    // With a budget of 10 and a hysteresis of 0.9 the band runs from 9 to 10 ms, and 9.5 lies
    // inside it.
    stereo_shed_policy_note_pair(&p, 9.5, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 0); // not shedding: renders
    // Set by hand to reach the shedding state without moving the average out of the band.
    p.shedding = 1;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1); // shedding: keeps shedding
    stereo_shed_policy_note_pair(&p, 0.0, 2, 1);         // average 8.55: below 90 %
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3), 0);
    EXPECT_EQ(p.shedding, 0);
}

TEST_F(StereoShed, BudgetZeroMakesAnyCostOverBudgetAndDisabledNeverSheds) {
    // A negative budget is stored as zero.
    stereo_shed_policy_set_budget(&p, -3.0);
    EXPECT_DOUBLE_EQ(p.budget_ms, 0.0);
    stereo_shed_policy_note_pair(&p, 0.5, 0, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
    // Switched off in the middle of shedding, the policy answers 0 at once; a null policy gets the
    // same answer.
    p.enabled = 0;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 2), 0);
}

TEST_F(StereoShed, AverageAndResetKeepTotalsAndTheLastPair) {
    stereo_shed_policy_set_budget(&p, 10.0);
    // A negative cost counts as zero, and this good pair sets the last pair time to 50.
    stereo_shed_policy_note_pair(&p, -4.0, 50, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 0.0);
    // The last argument marks the pair as failed. Its cost still enters the average, 0.9 * 0 + 0.1
    // * 20 = 2, but the last pair time stays at 50, which gives the age 70 - 50 = 20 below.
    stereo_shed_policy_note_pair(&p, 20.0, 60, 0);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 2.0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 70), 20u); // the failed pair is not the last
    // A time before the last pair gives age 0 instead of wrapping around as an unsigned number.
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 10), 0u);
    // Pushes the average over budget so that the next call sheds once, leaving a total for the
    // reset to keep.
    p.avg_ms = 50.0;
    stereo_shed_policy_should_shed(&p, 80);
    stereo_shed_policy_reset(&p);
    EXPECT_EQ(p.total_sheds, 1u);
    EXPECT_EQ(p.last_pair_ms, 50u);
    EXPECT_EQ(p.shedding, 0);
    // With the pair count back at zero, the next cost is taken as the average directly and not
    // smoothed into the old one.
    EXPECT_EQ(p.pairs_noted, 0u);
    EXPECT_DOUBLE_EQ(p.budget_ms, 10.0);
    stereo_shed_policy_note_pair(&p, 7.0, 90, 1);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 7.0); // the first pair after a reset
}

// Each row changes one variable and expects defaults elsewhere: 250 ms, 8 sheds, 0.9. The limits
// are 1 to 240 for the streak, 10 to 5000 ms for the probe time and 0.5 to 1.0 for the hysteresis.
// Text that is not a number gives the lowest probe time, not the default, and an empty
// PSX_STEREO_SHED switches shedding off just as "0" does.
TEST_F(StereoShed, EnvironmentSwitchesAreClamped) {
    struct Case {
        const char* var;
        const char* value;
        int enabled;
        double probe_ms;
        uint32_t max_streak;
        double hysteresis;
    } const cases[] = {
        {"PSX_STEREO_SHED_MAX_STREAK", "0", 1, 250.0, 1, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "1000", 1, 250.0, 240, 0.9},
        {"PSX_STEREO_SHED_MAX_STREAK", "0x10", 1, 250.0, 16, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "2", 1, 10.0, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "x", 1, 10.0, 8, 0.9},
        {"PSX_STEREO_SHED_PROBE_MS", "9000", 1, 5000.0, 8, 0.9},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.2", 1, 250.0, 8, 0.5},
        {"PSX_STEREO_SHED_HYSTERESIS", "1.5", 1, 250.0, 8, 1.0},
        {"PSX_STEREO_SHED", "", 0, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED", "0", 0, 250.0, 8, 0.9},
        {"PSX_STEREO_SHED", "yes", 1, 250.0, 8, 0.9},
    };
    for (const Case& c : cases) {
        setenv(c.var, c.value, 1);
        StereoShedPolicy q{};
        stereo_shed_policy_init(&q);
        stereo_shed_policy_configure_from_env(&q);
        // Removed before the checks, so the next row starts with none of these variables set.
        unsetenv(c.var);
        EXPECT_EQ(q.enabled, c.enabled) << c.var << "=" << c.value;
        EXPECT_DOUBLE_EQ(q.probe_ms, c.probe_ms) << c.var << "=" << c.value;
        EXPECT_EQ(q.max_streak, c.max_streak) << c.var << "=" << c.value;
        EXPECT_DOUBLE_EQ(q.hysteresis, c.hysteresis) << c.var << "=" << c.value;
    }
}
