/*
 * Turns per-frame samples into a resolution level. Samples are summed until their target periods
 * fill a window; closing it derives the load, the queue-wait share and the guest-bound flag,
 * judges the previous step, and then takes the over-budget or within-budget branch, which may step
 * again. A step is judged on the second window after it, the first being left to settle. Holds,
 * skips, gaps and forces drop the partial window and any pending judgement. All state lives in the
 * caller's controller, which dynrt_init must fill before the first sample.
 */
#include "dynres/dynrt.h"

#include <algorithm>

namespace {

// At or below this earlier load no share is learned, because a tiny divisor turns noise into a
// large ratio.
constexpr double kLearnMinLoad = 0.05;

constexpr DynrtParams kDefaults = {
    .window_s = 0.25,
    .reserve = 0.15,
    .over_windows = 2,
    .hard_load = 1.0,
    .queue_full_share = 0.05,
    .queue_idle_share = 0.01,
    .guest_slow_factor = 1.03,
    .guest_bound_ratio = 0.9,
    .up_target_load = 0.7,
    .up_headroom_s = 3.0,
    .up_after_change_s = 2.0,
    .not_bound_ratio = 0.3,
    .down_block_s = 20.0,
    .down_block_max_s = 320.0,
    .down_block_reset_s = 300.0,
    .strike_expiry_s = 2.0,
    .relapse_window_s = 10.0,
    .up_block_s = 10.0,
    .up_block_max_s = 160.0,
    .stable_s = 60.0,
    .scaled_share = 0.8,
    .share_rate = 0.3,
    .gap_factor = 4.0,
    .gap_hold_s = 1.0,
    .min_measured_share = 0.5,
    .descent_window_s = 6.0,
    .descent_target_load = 0.78,
};

void set_reason(DynrtController* c, const char* reason, double now) {
    c->last_reason = reason;
    c->last_reason_at = now;
}

void clear_window(DynrtController* c) {
    c->win_period = c->win_frame = c->win_busy = c->win_wait = c->win_framegen = 0.0;
    c->win_frames = c->win_measured = 0;
}

// Drops the partial window and what builds up across windows, so time before an interruption is
// not joined to time after it. The strike, the blocks and the level survive.
void window_reset(DynrtController* c) {
    if (c->win_frames > 0) ++c->held_windows;
    clear_window(c);
    c->over_streak = 0;
    c->headroom = 0.0;
    c->evaluating = 0;
}

// Records the step before changing the level: the prediction, the relapse test and the later
// judgement need the old level and the load of the window just closed.
void rt_step(DynrtController* c, int target, double now, const char* reason) {
    const bool down = target < c->level;
    c->evaluating = 1;
    c->from = c->level;
    c->to = target;
    c->windows_since = 0;
    c->was_down = down ? 1 : 0;
    c->load_before = c->load;
    c->wait_share_before = c->wait_share;
    c->predicted_load = dynres_predict_load(c->load, c->level, target, c->scaled_share);
    if (down) {
        if (dynres_blocks_step_down(&c->blocks, c->level, now, c->params.relapse_window_s,
                                    c->params.up_block_max_s))
            ++c->relapses;
        c->last_down = now;
        ++c->downs;
    } else {
        // A step down from this level within relapse_window_s of this time counts as a relapse.
        c->blocks.entered_up_at[target] = now;
        ++c->ups;
    }
    c->level = target;
    c->last_change = now;
    c->over_streak = 0;
    c->headroom = 0.0;
    set_reason(c, reason, now);
}

// Settling and Undone end the window's work at once; Strike lets it go on but rules out a fast
// descent.
enum class Evaluation { None, Settling, Undone, Strike };

Evaluation evaluate_step(DynrtController* c, double now) {
    if (!c->evaluating) return Evaluation::None;
    // The first window after a step may still hold frames begun before it, so the comparison waits
    // for the next one.
    if (c->windows_since == 0) {
        c->windows_since = 1;
        return Evaluation::Settling;
    }
    c->evaluating = 0;
    const DynrtParams& p = c->params;
    const double predicted_fall = c->load_before - c->predicted_load;
    // A step that emptied a full queue did help, even if the load per frame hardly moved, so it
    // earns no strike.
    const bool queue_relieved =
        c->wait_share_before >= p.queue_full_share && c->wait_share < p.queue_idle_share;
    // With a ratio of 0.3 and a predicted fall from 1.0 to 0.8, a real fall below 0.06 counts as
    // no help.
    if (c->was_down && predicted_fall > 0.0 &&
        predicted_fall * p.not_bound_ratio > c->load_before - c->load && !queue_relieved) {
        c->descent_armed = 0;
        if (c->strike) {
            c->strike = 0;
            dynres_down_block(&c->down_block, now, p.down_block_s, p.down_block_max_s,
                              p.down_block_reset_s);
            // Returns to the higher starting level of the two failed steps: 10 to 9 and then 9 to
            // 8 goes back to 10. This bypasses rt_step, so the return is neither judged nor marked
            // as a step up that could relapse.
            const int target = std::clamp(std::max(c->strike_level, c->from), c->floor, c->ceiling);
            if (target != c->level) {
                ++c->undos;
                c->level = target;
                c->last_change = now;
            }
            c->over_streak = 0;
            c->headroom = 0.0;
            set_reason(c, "two down steps did not lower the cost: undone, down steps blocked", now);
            return Evaluation::Undone;
        }
        c->strike = 1;
        c->strike_level = c->from;
        c->strike_at = now;
        set_reason(c, "down step removed less than predicted (one strike)", now);
        return Evaluation::Strike;
    }
    // A step down that helped clears the strike; a step up leaves it standing.
    if (c->was_down) c->strike = 0;
    if (c->load_before > kLearnMinLoad && c->from != c->to)
        c->scaled_share = dynres_learn_share(c->scaled_share, c->load, c->load_before, c->from,
                                             c->to, p.share_rate);
    return Evaluation::None;
}

int over_budget(DynrtController* c, double now, bool may_descend) {
    const DynrtParams& p = c->params;
    ++c->over_streak;
    c->headroom = 0.0;
    const bool queue_full = c->wait_share >= p.queue_full_share;
    // Strong evidence steps down after a single window; a milder excess needs over_windows in a
    // row.
    const bool strong = queue_full || c->load >= p.hard_load;
    if (c->level <= c->floor) {
        set_reason(c, "over budget at the floor", now);
        return c->level;
    }
    // The streak was already counted above, so a step can follow as soon as the block has run out.
    if (now < c->down_block.until) return c->level;
    if (!strong && c->over_streak < p.over_windows) return c->level;
    const char* reason = strong ? "render cost over the interval" : "render cost over budget";
    if (queue_full) reason = "queue full (render thread behind)";
    int target = c->level - 1;
    // A full queue alone does not start a fast descent, since its target is worked out from the
    // load.
    if (may_descend && c->descent_armed &&
        (c->load >= p.hard_load || c->over_streak >= p.over_windows)) {
        const int fast = dynrt_descent_target(c, c->load, c->level);
        if (fast < c->level - 1) {
            target = fast;
            ++c->fast_downs;
            reason = "fast descent (predicted from area)";
        }
        c->descent_used = 1;
    }
    rt_step(c, target, now, reason);
    return c->level;
}

int within_budget(DynrtController* c, double now, double period_sum) {
    const DynrtParams& p = c->params;
    c->over_streak = 0;
    if (c->descent_used) c->descent_armed = 0;
    if (c->guest_bound) set_reason(c, "guest-bound (no step)", now);
    // Must come before the uses of level + 1 below, which at level 32 would index past the block
    // arrays.
    if (c->level >= c->ceiling) {
        c->headroom = 0.0;
        return c->level;
    }
    // Headroom is counted in seconds of target period while the next level is predicted to fit. At
    // level 9 with load 0.5 and share 0.8, level 10 is predicted at 0.5 * (0.988 + 0.2) = 0.594,
    // within 0.7. One window that does not fit starts the count again.
    if (c->wait_share < p.queue_idle_share &&
        dynres_predict_load(c->load, c->level, c->level + 1, c->scaled_share) <= p.up_target_load)
        c->headroom += period_sum;
    else
        c->headroom = 0.0;
    if (c->headroom >= p.up_headroom_s - kDynresEpsilon &&
        now - c->last_change >= p.up_after_change_s &&
        now >= c->blocks.up_blocked_until[c->level + 1]) {
        c->descent_armed = 0;
        rt_step(c, c->level + 1, now, "headroom");
    }
    return c->level;
}

int rt_close_window(DynrtController* c, double now) {
    const DynrtParams& p = c->params;
    // Copied out before the clear, so each return below leaves an empty window behind.
    const double period = c->win_period, frame = c->win_frame, busy = c->win_busy;
    const double wait = c->win_wait, framegen = c->win_framegen;
    const int frames = c->win_frames, measured = c->win_measured;
    clear_window(c);
    ++c->windows;
    // Too few frames were measured to trust a load, so nothing is judged and the level stays. The
    // zero test also protects the divisions by `measured`.
    if (measured == 0 || measured < p.min_measured_share * frames) {
        ++c->thin_windows;
        c->over_streak = 0;
        c->headroom = 0.0;
        c->evaluating = 0;
        return c->level;
    }
    const double mean_period = period / frames;
    const double busy_per_frame = busy / measured;
    // Busy time is averaged over measured frames but the period over presented ones: 0.18 s over
    // 15 frames is 12 ms, which against 16.7 ms is a load of 0.72.
    c->load = busy_per_frame / mean_period;
    c->load_without_framegen = (busy - framegen) / measured / mean_period;
    c->wait_share = frame > 0.0 ? wait / frame : 0.0;
    c->rate = frame > 0.0 ? frames / frame : 0.0;
    c->closed = 1;
    if (c->descent_armed) {
        // Zero means not yet set: the descent period starts with the first usable window after
        // arming, not with the arming itself.
        if (c->descent_deadline == 0.0)
            c->descent_deadline = now + p.descent_window_s;
        else if (now > c->descent_deadline)
            c->descent_armed = 0;
    }
    const double mean_frame = frame / frames;
    // Frames came late although the queue was idle and the render thread had time left, so fewer
    // pixels would not help. At a 16.7 ms period, 20 ms frames with 12 ms of work qualify: 20 >
    // 17.2 and 12 < 18.
    c->guest_bound = c->wait_share < p.queue_idle_share &&
                     mean_frame > mean_period * p.guest_slow_factor &&
                     busy_per_frame < mean_frame * p.guest_bound_ratio;
    if (c->guest_bound) ++c->guest_bound_windows;

    // Must run before the branches below, whose rt_step overwrites the record of the step being
    // judged.
    const Evaluation evaluation = evaluate_step(c, now);
    if (evaluation == Evaluation::Undone) return c->level;
    if (c->strike && now - c->strike_at > p.strike_expiry_s) c->strike = 0;
    dynres_blocks_settle(&c->blocks, c->level, now, p.stable_s, p.up_block_s);
    if (evaluation == Evaluation::Settling) return c->level;

    // With a reserve of 0.15 a load from 0.85 up is over budget. The step-up target of 0.7 lies
    // well below that, which keeps the level from swinging back and forth.
    c->over =
        !c->guest_bound && (c->wait_share >= p.queue_full_share || c->load >= 1.0 - p.reserve);
    if (c->over) return over_budget(c, now, evaluation != Evaluation::Strike);
    return within_budget(c, now, period);
}

} // namespace

DynrtParams dynrt_default_params() {
    return kDefaults;
}

void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int current) {
    const double first_block = (params != nullptr ? *params : kDefaults).down_block_s;
    dynres_init_common(ctrl, params, kDefaults, floor, ceiling, current, first_block);
    ctrl->descent_armed = ctrl->params.descent_window_s > 0.0 ? 1 : 0;
}

void dynrt_arm_descent(DynrtController* ctrl) {
    if (ctrl->params.descent_window_s <= 0.0) return;
    ctrl->descent_armed = 1;
    ctrl->descent_deadline = 0.0;
}

// Treats the whole load as scaling with area, unlike dynres_predict_load. Load 1.2 at level 10
// gives 0.972 at 9 and 0.768 at 8, so with a target of 0.78 it picks 8. The floor is returned when
// no level above it fits.
int dynrt_descent_target(const DynrtController* ctrl, double load, int level) {
    const double area_level = static_cast<double>(level) * level;
    for (int t = level - 1; t >= ctrl->floor + 1; --t)
        if (static_cast<double>(t) * t * load / area_level <= ctrl->params.descent_target_load)
            return t;
    return ctrl->floor;
}

double dynrt_predict(const DynrtController* ctrl, double load, int from, int to) {
    return dynres_predict_load(load, from, to, ctrl->scaled_share);
}

double dynrt_up_blocked_s(const DynrtController* ctrl, int level, double now) {
    return dynres_blocks_left(&ctrl->blocks, level, now);
}

void dynrt_hold(DynrtController* ctrl, double now, double seconds) {
    ctrl->hold_until = dynres_hold_until(ctrl->hold_until, now, seconds);
    window_reset(ctrl);
}

int dynrt_force(DynrtController* ctrl, int level) {
    dynres_force_common(ctrl, level);
    window_reset(ctrl);
    return ctrl->level;
}

int dynrt_sample(DynrtController* ctrl, double now, const DynrtSample* sample) {
    // Written as a negated comparison so that a NaN period is turned away too.
    if (ctrl->forced != 0 || sample == nullptr || !(sample->period_s > 0.0)) return ctrl->level;
    const DynrtParams& p = ctrl->params;
    if (sample->skip != 0 || now < ctrl->hold_until) {
        if (sample->skip != 0 || ctrl->win_frames > 0) window_reset(ctrl);
        return ctrl->level;
    }
    // The wait is taken off first, so a slow render thread is not mistaken for a gap. At 16.7 ms
    // and factor 4 the limit is about 67 ms.
    if (sample->frame_s - std::max(sample->wait_s, 0.0) > sample->period_s * p.gap_factor) {
        ctrl->hold_until = dynres_hold_until(ctrl->hold_until, now, p.gap_hold_s);
        window_reset(ctrl);
        set_reason(ctrl, "gap", now);
        return ctrl->level;
    }
    ctrl->win_period += sample->period_s;
    ctrl->win_frame += sample->frame_s;
    ++ctrl->win_frames;
    // A frame without a measurement still counts in win_frames, which is how the thin-window test
    // notices it.
    if (sample->gpu_frames > 0 && sample->busy_s >= 0.0) {
        ctrl->win_measured += sample->gpu_frames;
        ctrl->win_busy += sample->busy_s;
        // Kept within 0..busy_s so that the load without frame generation cannot go negative.
        ctrl->win_framegen += std::min(sample->busy_s, std::max(sample->framegen_s, 0.0));
    }
    if (sample->wait_s > 0.0) ctrl->win_wait += sample->wait_s;
    if (ctrl->win_period >= p.window_s - kDynresEpsilon) return rt_close_window(ctrl, now);
    return ctrl->level;
}
