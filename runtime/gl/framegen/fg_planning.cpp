// How many generated frames fit before each real frame, and the records that keep generation
// from costing the real frames their time: breaker, cost average, ceiling and the pace note.
#include "gl/framegen/fg_framegen.h"

#include <algorithm>
#include <cmath>

namespace {

// Planning runs in two halves for a real frame. The first, fg_plan_real_frame_begin, consumes the
// late, hold and back-pressure signals, trips the breaker and the ceiling, works out the time one
// generated frame may cost and takes in finished cost queries. The second,
// fg_plan_real_frame_finish, combines its gate with the breaker, the cost estimate and the ceiling
// and hands them to fg_plan. The halves share the globals below: slots and fit time written by the
// first are read by the second, so they must run in that order with the same input.
constexpr double kNanosecond = 1e-9;
constexpr double kMillisPerNano = 1e-6;
// Far enough in the past that a fresh breaker lets generation run at once and a first trip never
// falls inside a backoff window.
constexpr double kNever = -1e30;
// A time below this has never been set.
constexpr double kNeverBelow = -1e29;
// A display counts as reaching k slots at 98.5 % of them.
constexpr double kSlotTolerance = 0.985;
constexpr int32_t kMaxSlotsTried = 63;
constexpr int32_t kSlotsCapped = 64;
constexpr double kDefaultGuestHz = 59.94;
constexpr double kBudgetFraction = 0.85;
// A clamped sample is at most this many times the average.
constexpr double kClampFactor = 4.0;
// The two weights add up to 1: an average of 4 ms and a sample of 9 ms give 3.2 + 1.8 = 5 ms.
constexpr double kAverageKeep = 0.8;
constexpr double kAverageTake = 0.2;
// Generation was recent when a generated frame was shown this long ago or less.
constexpr uint64_t kRecentNs = 500000000;
// Late guest frames do not trip reprojection whose last frame took less CPU time than this.
constexpr double kCheapReprojectMs = 3.0;
// Back-pressure over this share of a guest frame per flip trips the breaker.
constexpr double kBackPressureShare = 0.25;

// Breaker parameters (base, maximum, window) per method.
constexpr FgBreaker kReplayBreaker{0, 0, 0, 0.5, 8.0, 2.0, 0, nullptr};
// Repeated trips hold for 0.1, 0.2, 0.4, 0.8 and then 1.0 s, much shorter than replay's 0.5 to 8
// s.
constexpr FgBreaker kReprojectBreaker{0, 0, 0, 0.1, 1.0, 1.0, 0, nullptr};
constexpr double kCostHoldBase = 2.0;
constexpr double kCostHoldMax = 16.0;
constexpr int32_t kCeilingMax = 15;
constexpr double kCeilingStep = 2.0;

// The smallest k in 1..63 with k × x reaching the tolerance (a NaN product reaches it), else 64.
int32_t smallest_slots(double x) {
    // With x = 0.4995, k = 2 gives 0.999 and is taken; with x = 0.49, k = 2 gives 0.98, just
    // short, so the answer is 3.
    for (int32_t k = 1; k <= kMaxSlotsTried; ++k)
        if (!(k * x < kSlotTolerance)) return k;
    return kSlotsCapped;
}

// Single-writer counters: the render thread is the only writer, readers load whole values.
template <typename T> void bump(std::atomic<T>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

double seconds(uint64_t ns) {
    return static_cast<double>(ns) * kNanosecond;
}

double guest_rate() {
    // Rates of 1 or less and NaN fall back to the default, which keeps the divisions by this rate
    // finite.
    const double g = s_fg_guest_hz.load(std::memory_order_relaxed);
    return g > 1.0 ? g : kDefaultGuestHz;
}

void breaker_ready(int32_t method) {
    // The stored value is 1 or 2, so the initial 0 means not set up. A change of method starts the
    // breaker afresh, dropping its trip count and any running hold.
    const int32_t wanted = (method == FG_METHOD_REPROJECT ? 1 : 0) + 1;
    if (s_fg_brk_init == wanted) return;
    const FgBreaker& p = method == FG_METHOD_REPROJECT ? kReprojectBreaker : kReplayBreaker;
    fg_breaker_init(&s_fg_brk, p.base, p.maximum, p.window);
    s_fg_brk_init = wanted;
}

// The count a trip lowers the ceiling by: the pending interval's, else the last plan's.
void ceiling_trip(const FgPlanInput* in) {
    // The last plan's count is still there during the first half, because that half clears it only
    // at its very end.
    const int32_t n = in->pending_n != FG_NO_PENDING ? in->pending_n
                                                     : s_fg_last_n.load(std::memory_order_relaxed);
    fg_ceiling_trip(fg_ceiling_ready(), n, seconds(in->now_ns));
}

void publish_cost() {
    // s_fg_cost is a plain struct, so its average is copied into an atomic for readers outside the
    // render thread.
    s_fg_cost_ema_pub.exchange(s_fg_cost.average);
}

double reserved_time(const FgPlanInput* in) {
    return s_fg_flip_vb.load(std::memory_order_relaxed) * in->real_ema + in->swap_ema;
}

// Takes every finished cost query into the average, oldest first.
void drain_cost_queries(const FgPlanInput* in) {
    // With no reader the average stays 0, and fg_plan then allows at most one frame at a time.
    if (fg_cost_query_reader == nullptr) return;
    uint64_t gpu_ns = 0, cpu_ns = 0;
    while (fg_cost_query_reader(&gpu_ns, &cpu_ns)) {
        // The slower side decides what a generated frame costs.
        const uint64_t sample_ns = std::max(gpu_ns, cpu_ns);
        // The budget is s_fg_fit_s, so the first half has to store the new fit before it drains
        // the queries.
        fg_cost_add(fg_cost_ready(in->method), seconds(sample_ns),
                    s_fg_fit_s.load(std::memory_order_relaxed));
        publish_cost();
        // The sequence is odd while the two totals change; fg_gen_cost_totals retries on an odd or
        // changed value.
        s_fg_gen_cost_seq.fetch_add(1, std::memory_order_relaxed);
        // Keeps the odd sequence ahead of the stores to the totals; without it a reader could pair
        // new totals with the old even number.
        std::atomic_thread_fence(std::memory_order_release);
        s_fg_gen_cost_ns.store(s_fg_gen_cost_ns.load(std::memory_order_relaxed) + sample_ns,
                               std::memory_order_relaxed);
        bump(s_fg_gen_measured);
        s_fg_gen_cost_seq.fetch_add(1, std::memory_order_release);
        // These two gauges lie outside the sequence, so a reader may see them from another sample
        // than the totals.
        s_fg_gen_gpu_ms.store(static_cast<double>(gpu_ns) * kMillisPerNano,
                              std::memory_order_relaxed);
        s_fg_gen_cpu_ms.store(static_cast<double>(cpu_ns) * kMillisPerNano,
                              std::memory_order_relaxed);
    }
}

} // namespace

// Taken and cleared by one exchange in the first half, so several late reports before a real frame
// count as one.
std::atomic<int32_t> s_fg_late{0};
std::atomic<const char*> s_fg_hold_reason{nullptr};
std::atomic<uint64_t> s_fg_hold_until{0};
std::atomic<double> s_fg_refresh_hz{0.0};
std::atomic<double> s_fg_guest_hz{kDefaultGuestHz};
std::atomic<int32_t> s_fg_flip_vb{1};
FgPaceNote s_fg_pace{};

std::atomic<double> s_fg_fit_s{0.0};
std::atomic<int32_t> s_fg_last_slots{0};
std::atomic<int32_t> s_fg_last_n{0};
std::atomic<const char*> s_fg_hold_why{nullptr};
int64_t s_fg_bp_seen = 0;
// Back-pressure arrives as a running total; this is the total at the last look, and the difference
// is the new wait.
uint64_t s_fg_bp_ns_seen = 0;
std::atomic<uint64_t> s_fg_last_gen_ns{0};
FgBreaker s_fg_brk{};
int32_t s_fg_brk_init = 0;
FgCostAverage s_fg_cost{};
int32_t s_fg_cost_init = 0;
FgCeiling s_fg_ceil{};
int32_t s_fg_ceil_init = 0;

std::atomic<double> s_fg_cost_ema_pub{0.0};
std::atomic<int32_t> s_fg_gen_cost_seq{0};
std::atomic<uint64_t> s_fg_gen_measured{0};
std::atomic<uint64_t> s_fg_gen_cost_ns{0};
std::atomic<double> s_fg_gen_gpu_ms{0.0};
std::atomic<double> s_fg_gen_cpu_ms{0.0};

// Each unforced plan that comes out empty adds one here and one to exactly one of the four reason
// counters below.
std::atomic<uint64_t> s_fg_skipped_plan{0};
std::atomic<uint64_t> s_fg_np_brk{0};
std::atomic<uint64_t> s_fg_np_stale{0};
std::atomic<uint64_t> s_fg_np_held{0};
std::atomic<uint64_t> s_fg_np_room{0};
std::atomic<int32_t> s_fg_trip_late{0};
std::atomic<int32_t> s_fg_trip_bp{0};
std::atomic<int32_t> s_fg_trip_behind{0};
std::atomic<uint64_t> s_fg_ignored_late{0};
std::atomic<uint64_t> s_fg_ignored_bp{0};

FgCostQueryReader fg_cost_query_reader = nullptr;

FgCostAverage* fg_cost_ready(int32_t method) {
    if (!s_fg_cost_init) {
        fg_cost_init(&s_fg_cost, kCostHoldBase, kCostHoldMax);
        s_fg_cost_init = 1;
    }
    // Set on each call because the method can change after the first one; the average itself
    // carries over.
    s_fg_cost.clamp = method == FG_METHOD_REPROJECT ? 1 : 0;
    return &s_fg_cost;
}

FgCeiling* fg_ceiling_ready() {
    if (!s_fg_ceil_init) {
        fg_ceiling_init(&s_fg_ceil, kCeilingMax, kCeilingStep);
        s_fg_ceil_init = 1;
    }
    return &s_fg_ceil;
}

// x is one refresh slot's share of the interval: 1/30 s at 120 Hz gives 0.25, hence 4 slots. An
// unknown interval or rate gives 0.
int32_t fg_slots(double interval, double rate) {
    if (interval <= 0 || rate <= 0) return 0;
    return smallest_slots(1.0 / (interval * rate));
}

// Snaps the refresh rate to a whole number of slots per interval: 1/30 s at 119.9 Hz gives 4 slots
// and so exactly 120 Hz. An unknown rate comes back unchanged for fg_plan to refuse.
double fg_plan_hz(double interval, double rate) {
    if (interval <= 0 || rate <= 0) return rate;
    return smallest_slots(1.0 / (interval * rate)) / interval;
}

// Takes the smallest of the free slots, the ceiling and what the time allows. For 33.3 ms at 120
// Hz there are 4 slots, one of them the real frame's, leaving 3. A fraction of 0.85 gives 28.3 ms;
// with 12 ms reserved and 6 ms per frame, 16.3 / 6 rounds down to 2 frames.
int32_t fg_plan(double interval, double plan_hz, double reserved, double cost,
                double budget_fraction, int32_t ceiling) {
    if (plan_hz <= 0 || interval <= 0 || ceiling <= 0) return 0;
    const auto g = static_cast<int64_t>(std::floor(plan_hz * interval + 0.5));
    if (g < 2) return 0;
    const int64_t m = std::min<int64_t>(g - 1, ceiling);
    const double budget = interval * budget_fraction;
    // A negative reserve counts as zero, so it cannot enlarge the budget.
    const double avail = budget - std::max(reserved, 0.0);
    if (avail <= 0) return 0;
    // Without a measured cost one probe frame runs when a third of the budget is free.
    if (cost <= 0) return avail >= budget / 3 ? 1 : 0;
    // Stays a double until it is known to be below m, since a tiny cost gives a quotient too large
    // for an int32_t.
    const double h = std::floor(avail / cost);
    if (h >= static_cast<double>(m)) return static_cast<int32_t>(m);
    return h > 0 ? static_cast<int32_t>(h) : 0;
}

// With an unknown rate the interval is split evenly: 2 generated frames in 30 ms give steps of 10
// ms.
double fg_step_s(double interval, double rate, int32_t n) {
    if (rate > 0) return 1.0 / rate;
    if (n > 0 && interval > 0) return interval / (n + 1);
    return std::max(interval, 0.0);
}

uint64_t fg_next_due(uint64_t due, uint64_t now, uint64_t step) {
    // A frame less than half a step late keeps the old cadence; otherwise the schedule restarts
    // from now. With a step of 8 and due at 100, now = 103 gives 108, but now = 104 gives 112.
    // Testing due <= now first keeps the unsigned difference from wrapping.
    if (due != 0 && due <= now && now - due < step / 2) return due + step;
    return now + step;
}

// Where the next step falls within the interval: 8 elapsed plus a step of 8 in 32 gives 0.5. From
// 98.5 % on it coincides with the interval's end and the result is 0.
double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval) {
    if (interval == 0) return 0;
    const double x = static_cast<double>(elapsed + step) / static_cast<double>(interval);
    return x < kSlotTolerance ? x : 0;
}

void fg_breaker_init(FgBreaker* b, double base, double maximum, double window) {
    *b = FgBreaker{};
    b->base = base;
    b->maximum = maximum;
    b->window = window;
    b->reopen_at = kNever;
    b->last_end = kNever;
}

double fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
    ++b->trips;
    b->reason = reason;
    // A trip during a running hold is counted and its reason kept, but the hold is not extended.
    if (b->reopen_at > now) return b->reopen_at;
    // The window runs from the end of the last hold. For replay, a trip at 10 s holds until 10.5;
    // another at 12 s is 1.5 s after that, within 2 s, so its hold doubles to 1 s.
    if (b->backoff > 0 && now - b->last_end <= b->window)
        b->backoff = std::min(2 * b->backoff, b->maximum);
    else
        b->backoff = b->base;
    b->reopen_at = b->last_end = now + b->backoff;
    return b->backoff;
}

// Open means here that generation may run; during a hold the result is 0.
int fg_breaker_open(const FgBreaker* b, double now) {
    return now >= b->reopen_at ? 1 : 0;
}

void fg_cost_init(FgCostAverage* c, double hold_base, double hold_max) {
    *c = FgCostAverage{};
    c->hold = c->hold_base = hold_base;
    c->hold_max = hold_max;
    // Times are never negative, so -1 marks that the average is not over budget.
    c->over_since = -1;
}

void fg_cost_cold(FgCostAverage* c, int32_t k) {
    // Overlapping requests do not add up; the longer one wins.
    c->cold = std::max(c->cold, k);
}

void fg_cost_add(FgCostAverage* c, double sample, double budget) {
    // Written this way round so that NaN is dropped along with zero and negative samples.
    if (!(sample > 0)) return;
    if (c->cold > 0) {
        --c->cold;
        ++c->cold_skipped;
        return;
    }
    ++c->samples;
    // The sample of a probe replaces the average outright, so an old spike does not linger. If it
    // is still over budget the wait before the next probe doubles up to its maximum.
    if (c->remeasure) {
        c->average = sample;
        c->remeasure = 0;
        c->hold = budget > 0 && sample > budget ? std::min(2 * c->hold, c->hold_max) : c->hold_base;
    } else if (c->average > 0) {
        // With an average of 1 ms a 20 ms spike counts as 4 ms and moves the average to 1.6 ms.
        if (c->clamp) sample = std::min(sample, kClampFactor * c->average);
        c->average = kAverageKeep * c->average + kAverageTake * sample;
    } else {
        c->average = sample;
    }
    if (budget <= 0 || c->average <= budget) c->over_since = -1;
}

// An average over budget plans no frames, so no new sample could ever bring it down. After it has
// been over for the hold time this returns 0, cost unknown, which makes fg_plan try one frame, and
// fg_cost_add takes the new sample as the average.
double fg_cost_estimate(FgCostAverage* c, double now, double budget) {
    if (c->average <= 0) return 0;
    if (c->remeasure) {
        // Until the probe's sample arrives the old average stands; if none comes within the hold,
        // the probe is given up and the wait starts again.
        if (now - c->probe_started < c->hold) return c->average;
        c->remeasure = 0;
        c->over_since = now;
    }
    if (budget > 0 && c->average > budget) {
        if (c->over_since < 0) {
            c->over_since = now;
            return c->average;
        }
        if (now - c->over_since >= c->hold) {
            c->over_since = now;
            c->remeasure = 1;
            c->probe_started = now;
            ++c->probes;
            return 0;
        }
        return c->average;
    }
    c->over_since = -1;
    return c->average;
}

void fg_ceiling_init(FgCeiling* c, int32_t maximum, double step) {
    c->current = c->maximum = maximum;
    c->last_trip = kNever;
    c->step = step;
}

void fg_ceiling_trip(FgCeiling* c, int32_t n, double now) {
    if (n <= 0) return;
    // A trip leaves at least 1: n = 3 lowers the ceiling to 2, n = 1 or 2 to 1. Repeating a trip
    // with the same n lowers nothing more but restarts the recovery time.
    const int32_t at_least_two = std::max(n, 2);
    c->last_trip = now;
    if (at_least_two <= c->current) c->current = at_least_two - 1;
}

int32_t fg_ceiling_get(FgCeiling* c, double now) {
    // Recovery catches up one step at a time. After a trip at 10 s to a ceiling of 1, a call at 15
    // s counts the steps at 12 and 14 and returns 3, with the remaining second kept.
    while (c->current < c->maximum && now - c->last_trip >= c->step) {
        ++c->current;
        c->last_trip = c->last_trip < kNeverBelow ? now : c->last_trip + c->step;
    }
    return c->current;
}

// With a period of 16, a tolerance of 4 and 100 expected, 103 is on time and 116 comes next, so
// small jitter does not shift the beat. 105 is late and restarts the beat at 121, as does a note
// more than one period early.
int fg_pace_note(FgPaceNote* p, double now, double period, double tolerance) {
    if (period <= 0) return 0;
    if (!p->started) {
        p->started = 1;
        p->expected = now + period;
        return 0;
    }
    const int late = now > p->expected + tolerance ? 1 : 0;
    if (late || now < p->expected - period)
        p->expected = now + period;
    else
        p->expected += period;
    return late;
}

void fg_gen_cost_totals(uint64_t* measured, uint64_t* cost_ns) {
    for (;;) {
        const int32_t before = s_fg_gen_cost_seq.load(std::memory_order_acquire);
        const uint64_t m = s_fg_gen_measured.load(std::memory_order_relaxed);
        const uint64_t ns = s_fg_gen_cost_ns.load(std::memory_order_relaxed);
        // Keeps both totals' loads ahead of the second look at the sequence; otherwise a change
        // between them could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && s_fg_gen_cost_seq.load(std::memory_order_relaxed) == before) {
            *measured = m;
            *cost_ns = ns;
            return;
        }
    }
}

// Two guest periods per flip at 59.94 Hz give about 33.4 ms.
double fg_real_interval() {
    return s_fg_flip_vb.load(std::memory_order_relaxed) / guest_rate();
}

// Lowers the ceiling but leaves the breaker alone, so generation goes on with fewer frames.
void fg_trip_behind(int32_t n, uint64_t now_ns) {
    bump(s_fg_trip_behind);
    fg_ceiling_trip(fg_ceiling_ready(), n, seconds(now_ns));
}

void fg_trip(const FgPlanInput* in, const char* reason) {
    // Must precede the trip: a later set-up for a new method would wipe it.
    breaker_ready(in->method);
    // The reason's first letter picks the counter, so a reason that starts with g is counted as
    // late.
    bump(reason != nullptr && reason[0] == 'g' ? s_fg_trip_late : s_fg_trip_bp);
    fg_breaker_trip(&s_fg_brk, seconds(in->now_ns), reason);
    ceiling_trip(in);
}

FgPlanGate fg_plan_real_frame_begin(const FgPlanInput* in) {
    FgPlanGate gate{};
    const uint64_t last_gen = s_fg_last_gen_ns.load(std::memory_order_relaxed);
    // Signals are blamed on generation only if it ran lately. A last time after now wraps to a
    // huge difference and counts as not recent.
    const bool recent = last_gen != 0 && in->now_ns - last_gen < kRecentNs;

    if (s_fg_late.exchange(0)) {
        const bool cheap = in->method == FG_METHOD_REPROJECT &&
                           s_fg_gen_cpu_ms.load(std::memory_order_relaxed) < kCheapReprojectMs;
        if (recent && !cheap)
            fg_trip(in, "guest late");
        else
            bump(s_fg_ignored_late);
    }

    if (const char* why = s_fg_hold_reason.exchange(nullptr))
        s_fg_hold_why.store(why, std::memory_order_relaxed);
    gate.hold_until = s_fg_hold_until.load();

    s_fg_bp_seen = in->bp_events;
    // A ring restarted since the last look counts its totals from zero again: no new wait.
    const uint64_t waited =
        in->bp_wait_ns >= s_fg_bp_ns_seen ? in->bp_wait_ns - s_fg_bp_ns_seen : 0;
    const double bp = static_cast<double>(waited) * kNanosecond;
    s_fg_bp_ns_seen = in->bp_wait_ns;
    // A quarter of the real interval: about 8.3 ms at two guest periods per flip.
    const double limit =
        s_fg_flip_vb.load(std::memory_order_relaxed) * kBackPressureShare / guest_rate();
    bool check_behind = true;
    if (bp > limit) {
        if (recent) {
            fg_trip(in, "queue backed up");
        } else {
            bump(s_fg_ignored_bp);
            // A long wait without recent generation also skips the behind test, so this frame is
            // not marked stale by it.
            check_behind = false;
        }
    } else if (bp > 0) {
        bump(s_fg_ignored_bp);
    }

    // Being behind empties this plan even without recent generation; the ceiling drops only when
    // generation was recent.
    if (check_behind && in->behind) {
        if (recent) {
            bump(s_fg_trip_behind);
            ceiling_trip(in);
        }
        gate.stale = 1;
    }

    // The second half reads the breaker without setting it up, so it must be ready here even when
    // nothing tripped.
    breaker_ready(in->method);

    const double interval = fg_real_interval();
    s_fg_last_slots.store(fg_slots(interval, s_fg_refresh_hz.load(std::memory_order_relaxed)),
                          std::memory_order_relaxed);
    // The swap cost is taken off once more because the second half adds it to the estimate. An
    // average over this value is thus one for which not even one frame fits.
    s_fg_fit_s.store(kBudgetFraction * interval - reserved_time(in) - in->swap_ema,
                     std::memory_order_relaxed);
    drain_cost_queries(in);
    // The plan stays empty unless the second half runs.
    s_fg_last_n.store(0, std::memory_order_relaxed);
    return gate;
}

int32_t fg_plan_real_frame_finish(const FgPlanInput* in, const FgPlanGate* gate) {
    // A forced plan ignores hold, breaker and cost: 4 slots give 3 frames, and unknown slots still
    // give 1.
    if (in->forced) {
        const int32_t n = std::max(s_fg_last_slots.load(std::memory_order_relaxed), 2) - 1;
        s_fg_last_n.store(n, std::memory_order_relaxed);
        return n;
    }
    const double now = seconds(in->now_ns);
    const bool held = in->now_ns < gate->hold_until;
    const bool open = fg_breaker_open(&s_fg_brk, now) != 0;
    int32_t n = 0;
    // The estimate is asked for only when generation may run, since asking can start a probe.
    if (!held && !gate->stale && open) {
        const double estimate = fg_cost_estimate(fg_cost_ready(in->method), now,
                                                 s_fg_fit_s.load(std::memory_order_relaxed));
        publish_cost();
        const double interval = fg_real_interval();
        // An unknown cost has to stay 0; adding the swap time would hide the request for a probe.
        const double cost = estimate > 0 ? estimate + in->swap_ema : 0;
        n = fg_plan(interval, fg_plan_hz(interval, s_fg_refresh_hz.load(std::memory_order_relaxed)),
                    reserved_time(in), cost, kBudgetFraction,
                    fg_ceiling_get(fg_ceiling_ready(), now));
    }
    if (n > 0) {
        s_fg_last_n.store(n, std::memory_order_relaxed);
        return n;
    }
    bump(s_fg_skipped_plan);
    // When several reasons apply the first in this order is counted.
    if (!open)
        bump(s_fg_np_brk);
    else if (gate->stale)
        bump(s_fg_np_stale);
    else if (held)
        bump(s_fg_np_held);
    else
        bump(s_fg_np_room);
    s_fg_last_n.store(0, std::memory_order_relaxed);
    return 0;
}
