/*
 * Turns a present cadence, a budget and a pass cost into ascending Q16 phases, and later turns a
 * position back into one image or a blend of two. The cost comes from a small model:
 * render_pass_cost_add feeds it samples, render_pass_cost_estimate reads it, and
 * render_pass_cost_note_plan sends it back to warm-up when too many plans go by without an
 * accepted sample. The generation helpers choose which slot to overwrite. Several tests are
 * written negated, as in !(p > x), so that NaN lands in the refusing or default branch.
 */
#include "renderpass/api/render_pass_plan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kMaxCandidates = 64;
constexpr uint32_t kMaxPlanned = 16;
constexpr double kMinPhase = 1.0 / 64.0;
constexpr uint32_t kMaxQ16 = kRenderPassQ16One - 1;
// Bracketing snaps to one image when the weight is within 1/256 of either end.
constexpr double kSnap = 1.0 / 256.0;
// The generation select refuses positions past four spans.
constexpr double kMaxGenPosition = 4.0;
// Slot masks are 32 bits wide, and a shift by 32 or more would be undefined.
constexpr uint32_t kMaxSlots = 32;
constexpr double kEmaKeep = 0.75;
constexpr uint32_t kWarmSamples = 3;
constexpr uint32_t kPairFreshFrames = 24; // how long a published pair may stay on screen
constexpr uint32_t kColdSkipMax = 7;
constexpr uint32_t kDefaultRewarm = 30;
constexpr uint32_t kFirstRewarm = 60;
constexpr uint32_t kRewarmCap = 480;
constexpr double kCostDropFraction = 0.75;
constexpr uint64_t kImageBudgetBytes = 268435456;
constexpr uint64_t kImageBytes = 4;
constexpr uint64_t kSlots = 3;

// Rounds to the nearest step, then clamps so that a phase just under 1 cannot become 65536, the
// start of the next window. 0.5 gives 32768.
uint32_t to_q16(double phase) {
    const double q = std::floor(phase * kRenderPassQ16One + 0.5);
    return static_cast<uint32_t>(std::clamp(q, 1.0, static_cast<double>(kMaxQ16)));
}

// An average of 0 or less means none yet, so the first sample is taken whole. After that, 8 with a
// sample of 4 gives 0.75 * 8 + 0.25 * 4 = 7.
double ema(double average, double sample) {
    return average > 0.0 ? kEmaKeep * average + (1.0 - kEmaKeep) * sample : sample;
}

// For 9, 2, 3 this is max(2, min(9, 3)) = 3, so one outlier among three samples has no effect.
double median3(const double* v) {
    return std::max(std::min(v[0], v[1]), std::min(std::max(v[0], v[1]), v[2]));
}

} // namespace

// phases needs room for the smaller of max_passes and 16 entries. The candidate count is reported
// before the pass limit and the budget reduce it, so it can be above 0 when the result is 0.
uint32_t render_pass_plan_phases(const PlanPhaseParams* params, uint32_t* phases,
                                 uint32_t* candidates_out) {
    if (candidates_out) *candidates_out = 0;
    if (params == nullptr || phases == nullptr || params->max_passes == 0) return 0;
    const PlanPhaseParams& p = *params;
    if (!std::isfinite(p.window_length) || p.window_length <= 0.0 ||
        !std::isfinite(p.present_interval) || p.present_interval <= 0.0 ||
        !std::isfinite(p.first_present) || !std::isfinite(p.window_start))
        return 0;
    // Moves to the first present strictly after the window start: with start 100, interval 16 and
    // first present 60, floor(40 / 16) + 1 = 3 intervals lead to 108.
    double t = p.first_present;
    if (t <= p.window_start)
        t += (std::floor((p.window_start - t) / p.present_interval) + 1.0) * p.present_interval;
    const double end = p.window_start + p.window_length;
    if (t >= end) return 0;
    double candidates[kMaxCandidates];
    uint32_t m = 0;
    for (; t < end && m < kMaxCandidates; t += p.present_interval) {
        const double phase = (t - p.window_start) / p.window_length;
        if (phase < kMinPhase) continue;
        // A t just below end can still divide to exactly 1.0 after rounding.
        if (phase >= 1.0) break;
        candidates[m++] = phase;
    }
    if (m == 0) return 0;
    if (candidates_out) *candidates_out = m;
    uint32_t n = std::min({m, p.max_passes, kMaxPlanned});
    if (p.budget >= 0.0) {
        double allowed = 0.0;
        // A known cost allows as many whole passes as fit, 3 for a budget of 10 and a cost of 3.
        // With an unknown cost a positive budget allows one.
        if (p.pass_cost > 0.0)
            allowed = std::floor(p.budget / p.pass_cost);
        else if (p.budget > 0.0)
            allowed = 1.0;
        // The minimum is taken in double because a tiny cost can give a quotient too large for
        // uint32_t.
        n = static_cast<uint32_t>(std::min(static_cast<double>(n), std::max(allowed, 0.0)));
    }
    if (n == 0) return 0;
    if (n == m) {
        for (uint32_t i = 0; i < m; ++i)
            phases[i] = to_q16(candidates[i]);
        return m;
    }
    uint32_t written = 0;
    int64_t previous = -1;
    // Picks the middle of n equal shares of the candidates: 5 candidates and 2 passes give
    // floor(1.25) = 1 and floor(3.75) = 3.
    for (uint32_t k = 0; k < n; ++k) {
        const auto index = std::min(
            static_cast<uint32_t>(std::floor((k + 0.5) * m / static_cast<double>(n))), m - 1);
        if (static_cast<int64_t>(index) == previous) continue;
        previous = index;
        phases[written++] = to_q16(candidates[index]);
    }
    return written;
}

// values must ascend. Before the first value the first image is used, past the last one the last.
// With values 16384 and 49152, position 0.375 is 24576, so lo = 0, hi = 1 and weight = 8192 /
// 32768 = 0.25.
int render_pass_select(const uint32_t* values, uint32_t count, double position, uint32_t* lo,
                       uint32_t* hi, float* weight) {
    if (values == nullptr || count == 0) return 0;
    const double p = position * kRenderPassQ16One;
    uint32_t l = count - 1, h = count - 1;
    double w = 0.0;
    if (!(p > values[0])) {
        l = h = 0;
    } else {
        for (uint32_t i = 1; i < count; ++i) {
            if (!(p < values[i])) continue;
            const double span = static_cast<double>(values[i]) - values[i - 1];
            w = span == 0.0 ? 0.0 : (p - values[i - 1]) / span;
            if (w <= kSnap) {
                l = h = i - 1;
                w = 0.0;
            } else if (w >= 1.0 - kSnap) {
                l = h = i;
                w = 0.0;
            } else {
                l = i - 1;
                h = i;
            }
            break;
        }
    }
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (weight) *weight = static_cast<float>(w);
    return 1;
}

int render_pass_gen_select(const uint32_t* values, uint32_t count, double position, uint32_t* lo,
                           uint32_t* hi, float* weight) {
    if (!(position <= kMaxGenPosition)) return 0;
    return render_pass_select(values, count, position, lo, hi, weight);
}

// Works on locals so that a refusal leaves the caller's outputs untouched. With hold the lower
// image is shown unblended; close to the upper value the snap has already made that the upper
// image.
int render_pass_gen_select_mode(const uint32_t* values, uint32_t count, double position, int hold,
                                uint32_t* lo, uint32_t* hi, float* weight) {
    uint32_t l = 0, h = 0;
    float w = 0.0f;
    if (!render_pass_gen_select(values, count, position, &l, &h, &w)) return 0;
    if (hold) {
        h = l;
        w = 0.0f;
    }
    if (lo) *lo = l;
    if (hi) *hi = h;
    if (weight) *weight = w;
    return 1;
}

// Equal stamps go to the lower index; -1 means that the mask selects no slot below count.
int render_pass_generation_oldest(uint32_t mask, const uint64_t* stamps, uint32_t count) {
    if (stamps == nullptr) return -1;
    const uint32_t n = std::min(count, kMaxSlots);
    int best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if (!(mask & (1u << i))) continue;
        if (best < 0 || stamps[i] < stamps[best]) best = static_cast<int>(i);
    }
    return best;
}

// Prefers the first slot that is neither current nor busy. If there is none, the oldest slot other
// than current is given up even though it is busy: with 3 slots, current 1 and busy 0b101, the
// older of 0 and 2. A lone current slot gives -1.
int render_pass_generation_write(uint32_t current, uint32_t busy, const uint64_t* stamps,
                                 uint32_t count) {
    const uint32_t n = std::min(count, kMaxSlots);
    if (n == 0) return -1;
    for (uint32_t i = 0; i < n; ++i)
        if (i != current && !(busy & (1u << i))) return static_cast<int>(i);
    uint32_t all = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (i != current) all |= 1u << i;
    return render_pass_generation_oldest(all, stamps, n);
}

// The last three values must agree in either case. The first two must both agree when flipped is
// 0, and at least one must differ when it is set.
int render_pass_gen_flip_matches(int flipped, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                 uint32_t a5, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4,
                                 uint32_t b5) {
    if (a3 != b3 || a4 != b4 || a5 != b5) return 0;
    const bool same_pair = a1 == b1 && a2 == b2;
    return same_pair != (flipped != 0) ? 1 : 0;
}

double render_pass_ema(double average, double sample) {
    if (std::isnan(sample) || sample < 0.0) return average;
    return ema(average, sample);
}

void render_pass_cost_add(RenderPassCostModel* model, double sample, int cold) {
    if (model == nullptr || std::isnan(sample) || sample < 0.0) return;
    RenderPassCostModel& m = *model;
    // Cold samples are passed over only for a limited run, so a model that sees nothing else still
    // gets data.
    if (cold && m.cold_skips <= kColdSkipMax) {
        ++m.cold_skips;
        return;
    }
    m.cold_skips = 0;
    // Plans are counted from the last accepted sample, so steady samples keep postponing the next
    // warm-up.
    m.plans = 0;
    if (m.samples >= kWarmSamples) {
        m.estimate = ema(m.estimate, sample);
        return;
    }
    m.warm[m.samples++] = sample;
    if (m.samples < kWarmSamples) return;
    m.estimate = median3(m.warm);
    // A reference is present only after a re-warm. With reference 8, a new median of 6 or less
    // returns to the default interval, while 7 lengthens it.
    if (m.reference > 0.0) {
        if (m.estimate <= kCostDropFraction * m.reference)
            m.rewarm_interval = 0;
        else if (m.rewarm_interval == 0)
            m.rewarm_interval = kFirstRewarm;
        else
            m.rewarm_interval = 2 * std::min(m.rewarm_interval, kRewarmCap);
        m.reference = 0.0;
    }
}

// During warm-up the result is 0, which the planner takes as an unknown cost, although the old
// estimate is still stored.
double render_pass_cost_estimate(const RenderPassCostModel* model) {
    return model != nullptr && model->samples >= kWarmSamples ? model->estimate : 0.0;
}

int render_pass_cost_note_plan(RenderPassCostModel* model) {
    if (model == nullptr || model->samples < kWarmSamples) return 0;
    RenderPassCostModel& m = *model;
    ++m.plans;
    const uint32_t interval = m.rewarm_interval == 0 ? kDefaultRewarm : m.rewarm_interval;
    if (m.plans < interval) return 0;
    // The old estimate is kept so that the end of the coming warm-up can tell whether the cost
    // fell.
    m.reference = m.estimate;
    m.samples = 0;
    m.cold_skips = 0;
    m.plans = 0;
    return 1;
}

// A negative idle or spare counts as 0 and does not eat into the other. The result is never
// negative, which the planner would read as unlimited.
double render_pass_budget(double idle, double spare, double cap, double fraction) {
    if (!(cap > 0.0) || !(fraction > 0.0)) return 0.0;
    return std::min(cap, (std::max(idle, 0.0) + std::max(spare, 0.0)) * std::min(fraction, 1.0));
}

uint32_t render_pass_image_cap(int64_t w, int64_t h) {
    const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(w, 0)) *
                            static_cast<uint64_t>(std::max<int64_t>(h, 0));
    if (pixels == 0) return kRenderPassMaxImages;
    // 1920 x 1080 needs 24883200 bytes for one image in each slot, so 10 fit. Very large sizes
    // give 0.
    const uint64_t cap = kImageBudgetBytes / (pixels * kImageBytes * kSlots);
    return static_cast<uint32_t>(std::min<uint64_t>(cap, kRenderPassMaxImages));
}

int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t now_cycle,
                                  uint32_t cycles_per_frame) {
    // The order test comes first because the unsigned difference would wrap for a pair from a
    // later cycle.
    return now_cycle >= pair_cycle && now_cycle - pair_cycle <=
                                          static_cast<uint64_t>(kPairFreshFrames) * cycles_per_frame
               ? 1
               : 0;
}
