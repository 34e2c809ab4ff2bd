// The plan arithmetic, the pacing records and the planning step at a real frame.
#include "gl/framegen/fg_framegen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <thread>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInterval = 2 / 59.94;

TEST(FgPlanArithmetic, SlotsAndPlanRate) {
    struct Case {
        double interval, rate;
        int32_t slots;
    } const cases[] = {
        {1 / 30.0, 60, 2}, {1 / 30.0, 59.94, 2}, {1 / 30.0, 144, 5}, {0.1, 1000, 64},
        {0, 144, 0},       {1 / 30.0, 0, 0},     {-1, 60, 0},        {kInterval, 144, 5},
        {1 / 60.0, 60, 1}, {kNaN, 60, 1},        {1 / 30.0, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " at " << c.rate);
        EXPECT_EQ(fg_slots(c.interval, c.rate), c.slots);
    }
    EXPECT_NEAR(fg_plan_hz(kInterval, 144), 149.85, 1e-9);
    EXPECT_EQ(fg_plan_hz(0, 144), 144);
    EXPECT_EQ(fg_plan_hz(1 / 30.0, -5), -5);
    // 4.03 slots per real frame plan 4, 4.8 plan 5.
    EXPECT_EQ(fg_slots(4.03 / 144, 144), 4);
    EXPECT_EQ(fg_slots(4.8 / 144, 144), 5);
}

TEST(FgPlanArithmetic, GeneratedFrameCount) {
    const double budget = kInterval * 0.85;
    struct Case {
        double plan_hz, reserved, cost;
        int32_t ceiling, n;
    } const cases[] = {
        {149.85, 0.006, 0.004, 15, 4},  // the worked case: room for 5, 4 slots
        {149.85, 0.006, 0.004, 1, 1},   // ceiling 1
        {40, 0.006, 0.004, 15, 0},      // plan rate × interval below 1.5
        {149.85, 0.006, 0.004, 0, 0},   // no ceiling
        {0, 0.006, 0.004, 15, 0},       // no plan rate
        {149.85, budget, 0.004, 15, 0}, // nothing left
        {149.85, -1, 0.009, 15, 3},     // a negative reserve counts as none
        {149.85, 0.006, 0.010, 15, 2},  // room for 2
        {149.85, 0.006, 0.030, 15, 0},  // no room for one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plan_hz << " " << c.reserved << " " << c.cost);
        EXPECT_EQ(fg_plan(kInterval, c.plan_hz, c.reserved, c.cost, 0.85, c.ceiling), c.n);
    }
    EXPECT_EQ(fg_plan(0, 149.85, 0, 0.004, 0.85, 15), 0);
    // Without a cost, one probe frame when exactly a third of the budget is free, else none.
    EXPECT_EQ(fg_plan(1.0, 3, 0.5, 0, 0.75, 15), 1);
    EXPECT_EQ(fg_plan(1.0, 3, 0.5 + 1e-9, 0, 0.75, 15), 0);
}

TEST(FgPlanArithmetic, StepDueAndPhase) {
    EXPECT_NEAR(fg_step_s(kInterval, 144, 4), 1 / 144.0, 1e-12);
    EXPECT_NEAR(fg_step_s(0.03, 0, 2), 0.01, 1e-12);
    EXPECT_EQ(fg_step_s(0.03, 0, 0), 0.03);
    EXPECT_EQ(fg_step_s(-0.03, 0, 2), 0);

    struct Due {
        uint64_t due, now, step, result;
    } const dues[] = {
        {0, 500, 100, 600},     {1000, 1050, 100, 1150}, {1000, 1049, 100, 1100},
        {1000, 999, 100, 1099}, {1000, 1000, 100, 1100},
    };
    for (const Due& d : dues)
        EXPECT_EQ(fg_next_due(d.due, d.now, d.step), d.result) << d.due << " " << d.now;

    EXPECT_EQ(fg_clock_phase(0, 985, 1000), 0);
    EXPECT_DOUBLE_EQ(fg_clock_phase(0, 984, 1000), 0.984);
    EXPECT_EQ(fg_clock_phase(100, 100, 0), 0);
    // The worked case: four ticks at the display rate across a 2-VBlank interval.
    const auto interval = static_cast<uint64_t>(kInterval * 1e9);
    const auto step = static_cast<uint64_t>(fg_step_s(kInterval, 144, 4) * 1e9);
    const double phases[] = {0.21, 0.42, 0.62, 0.83};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(fg_clock_phase(k * step, step, interval), phases[k], 0.005);
}

TEST(FgPacingRecords, BreakerBacksOffAndDoubles) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8.0, 2.0);
    EXPECT_EQ(fg_breaker_open(&b, -1e20), 1);
    fg_breaker_trip(&b, 10, "guest late");
    EXPECT_DOUBLE_EQ(b.reopen_at, 10.5);
    // A trip during the back-off only counts and changes the reason.
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10.2, "queue backed up"), 10.5);
    EXPECT_EQ(b.trips, 2);
    EXPECT_STREQ(b.reason, "queue backed up");
    fg_breaker_trip(&b, 11, "guest late");
    EXPECT_DOUBLE_EQ(b.reopen_at, 12.0);
    EXPECT_DOUBLE_EQ(b.backoff, 1.0);
    // Doubling stops at the maximum.
    for (double t = 12; t < 60; t = b.reopen_at)
        fg_breaker_trip(&b, t, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 8.0);
    // A quiet time longer than the window starts again from the base.
    const double quiet = b.reopen_at + 2.5;
    fg_breaker_trip(&b, quiet, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 0.5);
    EXPECT_EQ(fg_breaker_open(&b, quiet + 0.4), 0);
    EXPECT_EQ(fg_breaker_open(&b, quiet + 0.5), 1);
}

TEST(FgPacingRecords, CostAverageClampColdAndProbes) {
    FgCostAverage c;
    fg_cost_init(&c, 2, 16);
    fg_cost_add(&c, 0.004, 0);
    c.clamp = 1;
    fg_cost_add(&c, 0.040, 0);
    EXPECT_NEAR(c.average, 0.0064, 1e-12);
    fg_cost_init(&c, 2, 16);
    fg_cost_add(&c, 0.004, 0);
    fg_cost_add(&c, 0.040, 0);
    EXPECT_NEAR(c.average, 0.0112, 1e-12);

    fg_cost_init(&c, 2, 16);
    fg_cost_cold(&c, 3);
    fg_cost_cold(&c, 2); // keeps the larger count
    for (double s : {0.0, -1.0, 0.004, 0.004, 0.004})
        fg_cost_add(&c, s, 0);
    EXPECT_EQ(c.samples, 0);
    EXPECT_EQ(c.cold_skipped, 3);
    EXPECT_EQ(fg_cost_estimate(&c, 0, 0.01), 0);

    // Over budget: noted, then after the hold a probe (estimate 0) whose sample replaces the
    // average; a probe still over budget doubles the hold, one within resets it.
    fg_cost_init(&c, 2, 16);
    fg_cost_add(&c, 0.020, 0.010);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 1.0, 0.010), 0.020);
    EXPECT_DOUBLE_EQ(c.over_since, 1.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 2.9, 0.010), 0.020);
    EXPECT_EQ(fg_cost_estimate(&c, 3.0, 0.010), 0);
    EXPECT_EQ(c.probes, 1);
    EXPECT_EQ(c.remeasure, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 4.0, 0.010), 0.020); // within the hold
    fg_cost_add(&c, 0.030, 0.010);
    EXPECT_DOUBLE_EQ(c.average, 0.030);
    EXPECT_DOUBLE_EQ(c.hold, 4.0);
    c.remeasure = 1;
    fg_cost_add(&c, 0.005, 0.010);
    EXPECT_DOUBLE_EQ(c.hold, 2.0);
    EXPECT_DOUBLE_EQ(c.over_since, -1);
    // A probe whose hold passes without a sample goes back to averaging, over budget from now.
    fg_cost_add(&c, 0.050, 0.010);
    c.remeasure = 1;
    c.probe_started = 10;
    fg_cost_estimate(&c, 12.5, 0.010);
    EXPECT_EQ(c.remeasure, 0);
    EXPECT_DOUBLE_EQ(c.over_since, 12.5);
}

TEST(FgPacingRecords, CeilingDropsAndRecovers) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2.0);
    fg_ceiling_trip(&c, 1, 0);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 1);
    fg_ceiling_init(&c, 15, 2.0);
    fg_ceiling_trip(&c, 0, 0); // nothing planned: nothing changes
    EXPECT_EQ(c.last_trip, -1e30);
    fg_ceiling_trip(&c, 6, 0);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 5);
    EXPECT_EQ(fg_ceiling_get(&c, 4), 7);
    // A trip above the current ceiling only restarts the recovery.
    fg_ceiling_trip(&c, 12, 5);
    EXPECT_EQ(c.current, 7);
    EXPECT_EQ(fg_ceiling_get(&c, 100), 15);
}

TEST(FgPacingRecords, PaceNoteLateOnlyPastTheTolerance) {
    FgPaceNote p{};
    const double period = 1 / 64.0, tolerance = 2 / 64.0;
    EXPECT_EQ(fg_pace_note(&p, 0, 0, tolerance), 0);
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(fg_pace_note(&p, 0, period, tolerance), 0);
    EXPECT_EQ(fg_pace_note(&p, 0.046875, period, tolerance), 0); // exactly the tolerance late
    EXPECT_EQ(fg_pace_note(&p, 0.0625, period, tolerance), 0);
    EXPECT_EQ(fg_pace_note(&p, 0.078126, period, tolerance), 1);
    // Re-anchored at the late frame; a frame more than one period early re-anchors too.
    EXPECT_DOUBLE_EQ(p.expected, 0.078126 + period);
    EXPECT_EQ(fg_pace_note(&p, 0.0625, period, tolerance), 0);
    EXPECT_DOUBLE_EQ(p.expected, 0.0625 + period);
}

std::deque<std::pair<uint64_t, uint64_t>> g_queries;

int scripted_reader(uint64_t* gpu, uint64_t* cpu) {
    if (g_queries.empty()) return 0;
    *gpu = g_queries.front().first;
    *cpu = g_queries.front().second;
    g_queries.pop_front();
    return 1;
}

// The planning module state as the program starts, a 144 Hz display and a game flipping every
// second VBlank.
class FgPlanStep : public testing::Test {
  protected:
    void SetUp() override {
        s_fg_late = 0;
        s_fg_hold_reason = nullptr;
        s_fg_hold_until = 0;
        s_fg_refresh_hz = 144.0;
        s_fg_guest_hz = 59.94;
        s_fg_flip_vb = 2;
        s_fg_last_n = 0;
        s_fg_hold_why = nullptr;
        s_fg_bp_seen = 0;
        s_fg_bp_ns_seen = 0;
        s_fg_last_gen_ns = 0;
        s_fg_brk_init = s_fg_cost_init = s_fg_ceil_init = 0;
        s_fg_cost_ema_pub = 0;
        s_fg_gen_measured = s_fg_gen_cost_ns = 0;
        s_fg_gen_gpu_ms = s_fg_gen_cpu_ms = 0;
        for (auto* c : {&s_fg_skipped_plan, &s_fg_np_brk, &s_fg_np_stale, &s_fg_np_held,
                        &s_fg_np_room, &s_fg_ignored_late, &s_fg_ignored_bp})
            *c = 0;
        s_fg_trip_late = s_fg_trip_bp = s_fg_trip_behind = 0;
        g_queries.clear();
        fg_cost_query_reader = scripted_reader;
        in = FgPlanInput{};
        in.real_ema = 0.0025;
        in.swap_ema = 0.001;
        in.pending_n = FG_NO_PENDING;
    }
    void TearDown() override { fg_cost_query_reader = nullptr; }

    int32_t frame(double t, bool lists_ok = true) {
        in.now_ns = static_cast<uint64_t>(std::llround(t * 1e9));
        const FgPlanGate gate = fg_plan_real_frame_begin(&in);
        return lists_ok ? fg_plan_real_frame_finish(&in, &gate) : 0;
    }
    static void shown(double t) { s_fg_last_gen_ns = static_cast<uint64_t>(std::llround(t * 1e9)); }

    FgPlanInput in{};
};

TEST_F(FgPlanStep, ProbeThenPlanWithMeasuredCost) {
    EXPECT_EQ(frame(1.0), 1);
    EXPECT_EQ(s_fg_last_slots.load(), 5);
    EXPECT_NEAR(s_fg_fit_s.load(), 0.85 * kInterval - 0.007, 1e-12);
    g_queries.emplace_back(3000000, 2000000);
    g_queries.emplace_back(1000000, 3000000);
    EXPECT_EQ(frame(1.1), 4);
    EXPECT_EQ(s_fg_last_n.load(), 4);
    EXPECT_DOUBLE_EQ(s_fg_gen_gpu_ms.load(), 1.0);
    EXPECT_DOUBLE_EQ(s_fg_gen_cpu_ms.load(), 3.0);
    uint64_t measured = 0, cost_ns = 0;
    fg_gen_cost_totals(&measured, &cost_ns);
    EXPECT_EQ(measured, 2u);
    EXPECT_EQ(cost_ns, 6000000u);
    EXPECT_EQ(s_fg_gen_cost_seq.load() % 2, 0);
    EXPECT_NEAR(s_fg_cost_ema_pub.load(), 0.003, 1e-12);
}

TEST_F(FgPlanStep, LateFramesTripOnlyWhileGenerationIsRecent) {
    EXPECT_EQ(frame(1.0), 1);
    s_fg_late = 1;
    EXPECT_EQ(frame(1.1), 1); // nothing shown yet: only counted
    EXPECT_EQ(s_fg_ignored_late.load(), 1u);
    shown(1.15);
    s_fg_late = 1;
    EXPECT_EQ(frame(1.2), 0);
    EXPECT_EQ(s_fg_late.load(), 0);
    EXPECT_EQ(s_fg_trip_late.load(), 1);
    EXPECT_EQ(s_fg_np_brk.load(), 1u);
    EXPECT_STREQ(s_fg_brk.reason, "guest late");
    EXPECT_EQ(s_fg_ceil.current, 1); // n' = max(1, 2) = 2 leaves 1

    // Depth reprojection whose last frame took under 3 ms of CPU time only counts; its
    // breaker is a fresh one with its own back-off.
    in.method = FG_METHOD_REPROJECT;
    s_fg_gen_cpu_ms = 2.5;
    shown(2.0);
    s_fg_late = 1;
    frame(2.1);
    EXPECT_EQ(s_fg_ignored_late.load(), 2u);
    EXPECT_EQ(s_fg_brk_init, 2);
    s_fg_gen_cpu_ms = 3.0;
    s_fg_late = 1;
    EXPECT_EQ(frame(2.2), 0);
    EXPECT_DOUBLE_EQ(s_fg_brk.reopen_at, 2.3);
}

TEST_F(FgPlanStep, BackPressureBehindAndHold) {
    frame(1.0);
    shown(1.9);
    in.bp_wait_ns += 8000000; // under the 8.34 ms limit: counted only
    EXPECT_EQ(frame(2.0), 1);
    EXPECT_EQ(s_fg_ignored_bp.load(), 1u);
    in.bp_wait_ns += 9000000;
    in.bp_events += 3;
    EXPECT_EQ(frame(2.1), 0);
    EXPECT_EQ(s_fg_trip_bp.load(), 1);
    EXPECT_EQ(s_fg_bp_seen, 3);
    EXPECT_EQ(s_fg_bp_ns_seen, 17000000u);

    // A restarted ring's smaller totals are no back-pressure.
    in.bp_wait_ns = 1000;
    shown(2.95);
    EXPECT_EQ(frame(3.0), 1);
    EXPECT_EQ(s_fg_trip_bp.load(), 1);
    EXPECT_EQ(s_fg_ignored_bp.load(), 1u);
    in.bp_wait_ns = 17000000;

    // Back-pressure while nothing was shown recently is counted and skips the behind check.
    in.bp_wait_ns += 20000000;
    in.behind = 1;
    EXPECT_EQ(frame(5.0), 1);
    EXPECT_EQ(s_fg_ignored_bp.load(), 2u);
    EXPECT_EQ(s_fg_np_stale.load(), 0u);

    // Behind while generation is recent trips the ceiling with the pending interval's n (3,
    // which leaves the ceiling of 2 as it is) rather than the last plan's (1, which would give 1).
    shown(5.9);
    in.pending_n = 3;
    EXPECT_EQ(frame(6.0), 0);
    EXPECT_EQ(s_fg_trip_behind.load(), 1);
    EXPECT_EQ(s_fg_ceil.current, 2);
    EXPECT_EQ(s_fg_np_stale.load(), 1u);
    in.behind = 0;
    in.pending_n = FG_NO_PENDING;

    static const char kWhy[] = "dynres stepped down";
    s_fg_hold_until = 7500000000ull;
    s_fg_hold_reason = kWhy;
    EXPECT_EQ(frame(7.0), 0);
    EXPECT_EQ(s_fg_np_held.load(), 1u);
    EXPECT_EQ(s_fg_hold_why.load(), kWhy);
    EXPECT_EQ(s_fg_hold_reason.load(), nullptr);
    EXPECT_EQ(frame(7.5), 1);
}

TEST_F(FgPlanStep, ForcedPlansEverySlotAndFailedListsPlanNothing) {
    in.forced = 1;
    s_fg_hold_until = UINT64_MAX;
    EXPECT_EQ(frame(1.0), 4);
    EXPECT_EQ(s_fg_skipped_plan.load(), 0u);
    s_fg_refresh_hz = 60.0; // one slot per real frame still generates one when forced
    s_fg_flip_vb = 1;
    EXPECT_EQ(frame(1.1), 1);
    in.forced = 0;
    EXPECT_EQ(frame(1.2, false), 0);
    EXPECT_EQ(s_fg_last_n.load(), 0);
    EXPECT_EQ(s_fg_skipped_plan.load(), 0u);
    s_fg_hold_until = 0;
    EXPECT_EQ(frame(1.3), 0); // a 60 Hz display has no room between 60 Hz frames
    EXPECT_EQ(s_fg_np_room.load(), 1u);
}

TEST_F(FgPlanStep, CostTotalsReadWholeWhileWritten) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            uint64_t measured = 0, cost_ns = 0;
            fg_gen_cost_totals(&measured, &cost_ns);
            ASSERT_EQ(cost_ns, measured * 1000000);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        g_queries.emplace_back(1000000, 0);
        frame(1.0 + i * 0.01);
    }
    stop = true;
    reader.join();
}

} // namespace
