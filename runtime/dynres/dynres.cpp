#include "dynres/dynres.h"

#include <algorithm>

namespace {

constexpr double kStepCostRate = 0.3;
// Below this load a step's effect is noise, so nothing is learnt from it.
constexpr double kLearnMinLoad = 0.05;

constexpr DynresParams kDefaults = {
    .window_s = 0.5,
    .late_factor = 1.1,
    .gap_factor = 4.0,
    .gap_hold_s = 1.0,
    .busy_load = 0.9,
    .busy_late_frames = 2,
    .busy_two_window_load = 0.92,
    .down_target_load = 0.8,
    .down_interval_s = 2.0,
    .down_late_frames = 6,
    .not_bound_ratio = 0.3,
    .undo_delay_s = 1.0,
    .not_bound_block_s = 30.0,
    .not_bound_block_max_s = 480.0,
    .not_bound_reset_s = 300.0,
    .up_target_load = 0.75,
    .up_headroom_s = 3.0,
    .up_after_up_s = 3.0,
    .up_after_down_s = 5.0,
    .relapse_window_s = 10.0,
    .up_block_s = 10.0,
    .up_block_max_s = 160.0,
    .stable_s = 60.0,
    .scaled_share = 0.6,
    .share_rate = 0.3,
    .step_cost_s = 0.004,
};

void set_reason(DynresController* c, const char* reason, double now) {
    c->last_reason = reason;
    c->last_reason_at = now;
}

void window_reset(DynresController* c) {
    if (c->win_frames > 0) ++c->held_windows;
    c->win_period = c->win_busy = c->win_frame = 0.0;
    c->win_frames = c->win_late = 0;
    c->previous_load = -1.0;
    c->headroom = 0.0;
    c->up_armed = 0;
    c->evaluating = 0;
}

void begin_step(DynresController* c, int target, bool down, double load, double now) {
    c->evaluating = 1;
    c->from = c->level;
    c->to = target;
    c->windows_since = 0;
    c->was_down = down ? 1 : 0;
    c->load_before = load;
    c->predicted_load = dynres_predict_load(load, c->level, target, c->scaled_share);
    c->level = target;
    c->last_change = now;
    c->last_change_up = down ? 0 : 1;
    c->headroom = 0.0;
    c->up_armed = 0;
    c->previous_load = -1.0;
}

void step_up(DynresController* c, double now) {
    const int target = c->level + 1;
    begin_step(c, target, false, c->load, now);
    c->blocks.entered_up_at[target] = now;
    ++c->ups;
    set_reason(c, "headroom", now);
}

void step_down(DynresController* c, double load, double now, const char* reason) {
    const int from = c->level;
    int target = c->floor;
    for (int t = from - 1; t >= c->floor; --t) {
        if (dynres_predict_load(load, from, t, c->scaled_share) <= c->params.down_target_load) {
            target = t;
            break;
        }
    }
    if (dynres_blocks_step_down(&c->blocks, from, now, c->params.relapse_window_s,
                                c->params.up_block_max_s))
        ++c->relapses;
    begin_step(c, target, true, load, now);
    c->last_down = now;
    ++c->downs;
    set_reason(c, reason, now);
}

// Ends the evaluation of the last step; true when the window only settled after it.
bool evaluate_step(DynresController* c, double now) {
    if (!c->evaluating) return false;
    if (c->windows_since == 0) {
        c->windows_since = 1;
        return true;
    }
    c->evaluating = 0;
    const DynresParams& p = c->params;
    const double predicted_fall = c->load_before - c->predicted_load;
    if (c->was_down && predicted_fall > 0.0 &&
        predicted_fall * p.not_bound_ratio > c->load_before - c->load) {
        dynres_down_block(&c->down_block, now, p.not_bound_block_s, p.not_bound_block_max_s,
                          p.not_bound_reset_s);
        c->undo_level = c->from;
        c->undo_at = now + p.undo_delay_s;
        set_reason(c, "down step did not lower the load (not resolution-bound)", now);
    } else if (c->load_before > kLearnMinLoad && c->from != c->to) {
        c->scaled_share = dynres_learn_share(c->scaled_share, c->load, c->load_before, c->from,
                                             c->to, p.share_rate);
    }
    return false;
}

int close_window(DynresController* c, double now) {
    const DynresParams& p = c->params;
    const double period_sum = c->win_period;
    c->load = c->win_busy / c->win_period;
    c->rate = c->win_frame > 0.0 ? c->win_frames / c->win_frame : 0.0;
    c->late = c->win_late;
    c->closed = 1;
    ++c->windows;
    c->win_period = c->win_busy = c->win_frame = 0.0;
    c->win_frames = c->win_late = 0;

    const bool settling = evaluate_step(c, now);
    bool undo_pending = false;
    if (c->undo_level != 0) {
        if (now >= c->undo_at) {
            const int target = std::clamp(static_cast<int>(c->undo_level),
                                          static_cast<int>(c->floor), static_cast<int>(c->ceiling));
            c->undo_level = 0;
            if (target != c->level) {
                ++c->undos;
                c->level = target;
                c->last_change = now;
                c->last_change_up = 1;
                c->previous_load = -1.0;
                c->headroom = 0.0;
                c->up_armed = 0;
                set_reason(c, "undo", now);
                return c->level;
            }
        } else {
            undo_pending = true;
        }
    }
    dynres_blocks_settle(&c->blocks, c->level, now, p.stable_s, p.up_block_s);
    const double previous = c->previous_load;
    c->previous_load = c->load;
    if (settling || undo_pending) return c->level;

    const bool late_busy = c->load >= p.busy_load && c->late >= p.busy_late_frames;
    const bool two_busy = c->load > p.busy_two_window_load && previous > p.busy_two_window_load;
    if (late_busy || two_busy) {
        c->headroom = 0.0;
        c->up_armed = 0;
        if (c->level > c->floor && now >= c->down_block.until &&
            (now - c->last_down >= p.down_interval_s || c->late >= p.down_late_frames))
            step_down(c, c->load, now,
                      c->late >= p.busy_late_frames ? "busy with late frames"
                                                    : "busy for two windows");
    } else if (c->level < c->ceiling) {
        if (c->late > 0 || dynres_predict_load(c->load, c->level, c->level + 1, c->scaled_share) >
                               p.up_target_load)
            c->headroom = 0.0;
        else
            c->headroom += period_sum;
        const double after = c->last_change_up ? p.up_after_up_s : p.up_after_down_s;
        c->up_armed = c->headroom >= p.up_headroom_s - kDynresEpsilon &&
                      now - c->last_change >= after &&
                      now >= c->blocks.up_blocked_until[c->level + 1];
    } else {
        c->headroom = 0.0;
        c->up_armed = 0;
    }
    return c->level;
}

} // namespace

DynresParams dynres_default_params() {
    return kDefaults;
}

void dynres_init(DynresController* ctrl, const DynresParams* params, int floor, int ceiling,
                 int current) {
    const double first_block = (params != nullptr ? *params : kDefaults).not_bound_block_s;
    dynres_init_common(ctrl, params, kDefaults, floor, ceiling, current, first_block);
    ctrl->previous_load = -1.0;
    ctrl->step_cost = ctrl->params.step_cost_s;
}

double dynres_predict(const DynresController* ctrl, double load, int from, int to) {
    return dynres_predict_load(load, from, to, ctrl->scaled_share);
}

double dynres_up_blocked_s(const DynresController* ctrl, int level, double now) {
    return dynres_blocks_left(&ctrl->blocks, level, now);
}

void dynres_hold(DynresController* ctrl, double now, double seconds) {
    ctrl->hold_until = dynres_hold_until(ctrl->hold_until, now, seconds);
    window_reset(ctrl);
}

void dynres_note_step_cost(DynresController* ctrl, double seconds) {
    if (seconds > 0.0) ctrl->step_cost += (seconds - ctrl->step_cost) * kStepCostRate;
}

int dynres_force(DynresController* ctrl, int level) {
    dynres_force_common(ctrl, level);
    if (level > 0) ctrl->undo_level = 0;
    window_reset(ctrl);
    return ctrl->level;
}

int dynres_sample(DynresController* ctrl, double now, const DynresSample* sample) {
    if (ctrl->forced != 0 || sample == nullptr || !(sample->period_s > 0.0)) return ctrl->level;
    const DynresParams& p = ctrl->params;
    if (sample->skip != 0) {
        window_reset(ctrl);
        return ctrl->level;
    }
    if (now < ctrl->hold_until) {
        if (ctrl->win_frames > 0) window_reset(ctrl);
        return ctrl->level;
    }
    if (sample->frame_s > sample->period_s * p.gap_factor) {
        dynres_hold(ctrl, now, p.gap_hold_s);
        set_reason(ctrl, "gap", now);
        return ctrl->level;
    }
    const double busy = std::max(sample->busy_s, 0.0);
    if (ctrl->up_armed && sample->period_s - busy >= ctrl->step_cost &&
        ctrl->level < ctrl->ceiling) {
        step_up(ctrl, now);
        return ctrl->level;
    }
    ctrl->win_period += sample->period_s;
    ctrl->win_busy += busy;
    ctrl->win_frame += sample->frame_s;
    ++ctrl->win_frames;
    if (sample->frame_s > sample->period_s * p.late_factor) ++ctrl->win_late;
    if (ctrl->win_period >= p.window_s - kDynresEpsilon) return close_window(ctrl, now);
    return ctrl->level;
}
