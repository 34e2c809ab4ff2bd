// Pass planning, bracketing, generation slots, the cost model, the budget and the image cap.
#include "renderpass/api/render_pass_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

PlanPhaseParams params(double first, double interval, double start, double length, double cost,
                       double budget, uint32_t max_passes) {
    return PlanPhaseParams{first, interval, start, length, cost, budget, max_passes};
}

uint32_t q16(double phase) {
    return static_cast<uint32_t>(std::floor(phase * 65536 + 0.5));
}

std::vector<uint32_t> plan(const PlanPhaseParams& p, uint32_t* candidates = nullptr) {
    std::vector<uint32_t> phases(64, 0);
    phases.resize(render_pass_plan_phases(&p, phases.data(), candidates));
    return phases;
}

TEST(RenderPassPlan, CandidatesAndPicks) {
    // A present exactly at the window start is not a candidate: the next one is.
    EXPECT_EQ(plan(params(0, 16, 0, 64, 0, -1, 16)), (std::vector<uint32_t>{16384, 32768, 49152}));
    // A phase of exactly 1/64 is a candidate; one just below is skipped.
    EXPECT_EQ(plan(params(1, 100, 0, 64, 0, -1, 1)), (std::vector<uint32_t>{1024}));
    EXPECT_TRUE(plan(params(0.999, 100, 0, 64, 0, -1, 1)).empty());
    // Ten candidates with a maximum of 4 keep indexes 1, 3, 6 and 8.
    uint32_t m = 0;
    const auto picks = plan(params(1, 1, 0, 11, 0, -1, 4), &m);
    EXPECT_EQ(m, 10u);
    const std::vector<uint32_t> expected{q16(2.0 / 11), q16(4.0 / 11), q16(7.0 / 11),
                                         q16(9.0 / 11)};
    EXPECT_EQ(picks, expected);
    // A phase of 0.99999 becomes 65535.
    EXPECT_EQ(plan(params(0.99999, 1, 0, 1, 0, -1, 1)), (std::vector<uint32_t>{65535}));
}

TEST(RenderPassPlan, Budget) {
    struct Case {
        double cost, budget;
        size_t passes;
    };
    const Case cases[] = {
        {1, 0, 0},  // a known cost and no budget: nothing
        {2, 5, 2},  // floor(5 / 2)
        {0, 5, 1},  // no cost yet: one pass
        {2, -1, 7}, // negative budget: no limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan(params(0, 1, 0, 8, c.cost, c.budget, 16)).size(), c.passes)
            << "cost " << c.cost << " budget " << c.budget;
}

TEST(RenderPassPlan, RefusedInputs) {
    uint32_t phases[4] = {};
    uint32_t m = 99;
    EXPECT_EQ(render_pass_plan_phases(nullptr, phases, &m), 0u);
    EXPECT_EQ(m, 0u);
    const PlanPhaseParams bad[] = {
        params(0, 1, 0, 8, 0, -1, 0),        params(0, 0, 0, 8, 0, -1, 4),
        params(0, 1, 0, 0, 0, -1, 4),        params(NAN, 1, 0, 8, 0, -1, 4),
        params(0, 1, INFINITY, 8, 0, -1, 4), params(100, 1, 0, 8, 0, -1, 4),
    };
    for (const PlanPhaseParams& p : bad)
        EXPECT_EQ(render_pass_plan_phases(&p, phases, nullptr), 0u);
}

TEST(RenderPassPlan, Select) {
    const uint32_t values[] = {0, 256, 512};
    uint32_t lo = 9, hi = 9;
    float w = -1;
    ASSERT_EQ(render_pass_select(values, 3, 128.0 / 65536, &lo, &hi, &w), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 1u);
    EXPECT_FLOAT_EQ(w, 0.5f);
    // Before the first value, past the last, and within 1/256 of either end.
    render_pass_select(values, 3, 0.0, &lo, &hi, &w);
    EXPECT_EQ(lo + hi, 0u);
    render_pass_select(values, 3, 1.0, &lo, &hi, &w);
    EXPECT_EQ(lo + hi, 4u);
    render_pass_select(values, 3, 257.0 / 65536, &lo, &hi, &w);
    EXPECT_EQ(lo + hi, 2u);
    EXPECT_EQ(w, 0.0f);
    render_pass_select(values, 3, 511.5 / 65536, &lo, &hi, &w);
    EXPECT_EQ(lo + hi, 4u);
    EXPECT_EQ(render_pass_select(nullptr, 3, 0.5, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_gen_select(values, 3, 4.5, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_gen_select(values, 3, NAN, &lo, &hi, &w), 0);
    ASSERT_EQ(render_pass_gen_select_mode(values, 3, 128.0 / 65536, 1, &lo, &hi, &w), 1);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(w, 0.0f);
}

TEST(RenderPassPlan, GenerationSlots) {
    const uint64_t stamps[] = {5, 3, 3};
    EXPECT_EQ(render_pass_generation_oldest(0b111, stamps, 3), 1);
    EXPECT_EQ(render_pass_generation_oldest(0b101, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 3), -1);
    EXPECT_EQ(render_pass_generation_write(0, 0b010, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_write(1, 0b111, stamps, 3), 2);
    EXPECT_EQ(render_pass_generation_write(0, 0b111, stamps, 1), -1);
    EXPECT_EQ(render_pass_generation_write(0, 0, stamps, 0), -1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 0);
    EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 3, 4, 5, 9, 2, 3, 4, 5), 1);
    EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 6), 0);
}

TEST(RenderPassPlan, CostModel) {
    EXPECT_EQ(render_pass_ema(4, -1), 4);
    EXPECT_EQ(render_pass_ema(0, 8), 8);
    EXPECT_EQ(render_pass_ema(4, 8), 5);
    RenderPassCostModel m{};
    for (int i = 0; i < 8; ++i)
        render_pass_cost_add(&m, 100, 1); // the first eight cold samples are ignored
    EXPECT_EQ(m.samples, 0u);
    render_pass_cost_add(&m, 3, 0);
    render_pass_cost_add(&m, 1, 0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 0.0);
    render_pass_cost_add(&m, 2, 0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 2.0); // the median of the warm-up
    // The re-warm interval grows while the cost does not drop below 75 % of its reference.
    const uint32_t intervals[] = {60, 120, 240, 480, 960, 960};
    for (uint32_t expected : intervals) {
        const uint32_t due = m.rewarm_interval == 0 ? 30 : m.rewarm_interval;
        for (uint32_t i = 1; i < due; ++i)
            ASSERT_EQ(render_pass_cost_note_plan(&m), 0);
        ASSERT_EQ(render_pass_cost_note_plan(&m), 1);
        EXPECT_EQ(render_pass_cost_estimate(&m), 0.0);
        for (int i = 0; i < 3; ++i)
            render_pass_cost_add(&m, 2, 0);
        EXPECT_EQ(m.rewarm_interval, expected);
    }
    EXPECT_EQ(render_pass_cost_note_plan(nullptr), 0);
    EXPECT_EQ(render_pass_cost_estimate(nullptr), 0.0);
}

TEST(RenderPassPlan, BudgetAndImageCap) {
    EXPECT_EQ(render_pass_budget(4, 6, 100, 0.5), 5);
    EXPECT_EQ(render_pass_budget(-4, 6, 2, 2.0), 2);
    EXPECT_EQ(render_pass_budget(4, 6, 0, 0.5), 0);
    EXPECT_EQ(render_pass_budget(4, 6, 10, 0), 0);
    EXPECT_EQ(render_pass_image_cap(2560, 1920), 4u);
    EXPECT_EQ(render_pass_image_cap(4096, 4096), 1u);
    EXPECT_EQ(render_pass_image_cap(1280, 960), 17u);
    EXPECT_EQ(render_pass_image_cap(16384, 16384), 0u); // w x h x 12 passes 2^31
    EXPECT_EQ(render_pass_image_cap(0, 0), 17u);
}

TEST(RenderPassPlan, StereoPairFresh) {
    constexpr uint32_t kNtscFrame = 564480;
    constexpr uint64_t kPair = 1000;
    struct Case {
        uint64_t now;
        int fresh;
    } const cases[] = {
        {kPair - 1, 0},                      // a pair from the future
        {kPair, 1},                          // the same cycle
        {kPair + 24ull * kNtscFrame, 1},     // 24 frames old
        {kPair + 24ull * kNtscFrame + 1, 0}, // 24 frames and one cycle
    };
    for (const Case& c : cases)
        EXPECT_EQ(render_pass_stereo_pair_fresh(kPair, c.now, kNtscFrame), c.fresh) << c.now;
}

} // namespace
