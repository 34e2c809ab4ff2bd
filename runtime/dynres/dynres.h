// The dynamic-resolution controller for a renderer drawing on the guest thread: it learns how
// much of the load scales with the pixel count, measures load over half-second windows, steps
// down quickly when frames run late, steps up slowly after sustained headroom, undoes a step
// down that did not help and backs off levels that oscillate. A plain record the host frame owns
// and feeds one sample per presented frame; times are seconds on the caller's clock and loads are
// busy time over frame period.
#pragma once

#include "dynres/dynres_levels.h"

#include <cstdint>

struct DynresParams {
    double window_s;
    double late_factor;
    double gap_factor;
    double gap_hold_s;
    double busy_load;
    int32_t busy_late_frames;
    double busy_two_window_load;
    double down_target_load;
    double down_interval_s;
    int32_t down_late_frames;
    double not_bound_ratio;
    double undo_delay_s;
    double not_bound_block_s;
    double not_bound_block_max_s;
    double not_bound_reset_s;
    double up_target_load;
    double up_headroom_s;
    double up_after_up_s;
    double up_after_down_s;
    double relapse_window_s;
    double up_block_s;
    double up_block_max_s;
    double stable_s;
    double scaled_share;
    double share_rate;
    double step_cost_s;
};

// One presented frame: the target period, the time since the previous sample, the frame's
// rendering work, and whether the frame must not be measured.
struct DynresSample {
    double period_s;
    double frame_s;
    double busy_s;
    int32_t skip;
};

struct DynresController {
    DynresParams params;
    int32_t floor, ceiling, level;
    int32_t forced; // 0: not forced
    double scaled_share;
    // The current window.
    double win_period, win_busy, win_frame;
    int32_t win_frames, win_late;
    // The last closed window: load, frames per second of frame time, late frames.
    double load, rate;
    int32_t late;
    int32_t closed;
    double previous_load; // -1 when none
    double hold_until;
    double headroom;
    int32_t up_armed;
    double last_change, last_down;
    int32_t last_change_up;
    DynresLevelBlocks blocks;
    DynresDownBlock down_block;
    // The step being evaluated.
    int32_t evaluating, from, to, windows_since, was_down;
    double load_before, predicted_load;
    int32_t undo_level; // 0: none
    double undo_at;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char* last_reason;
    double last_reason_at;
};

DynresParams dynres_default_params();
// Clears the controller with `params` (null: the defaults) and the clamped range and level.
void dynres_init(DynresController* ctrl, const DynresParams* params, int floor, int ceiling,
                 int current);
double dynres_predict(const DynresController* ctrl, double load, int from, int to);
// Seconds that stepping up to `level` stays blocked (0 when not, or for a level outside 0..32).
double dynres_up_blocked_s(const DynresController* ctrl, int level, double now);
// Keeps the level still until now + seconds and drops the current window.
void dynres_hold(DynresController* ctrl, double now, double seconds);
// What a level change cost, blended into the estimate.
void dynres_note_step_cost(DynresController* ctrl, double seconds);
// Forces `level` (clamped to the range); 0 or less releases. Returns the level in force.
int dynres_force(DynresController* ctrl, int level);
// Takes one frame's sample (null: none) and returns the level to use.
int dynres_sample(DynresController* ctrl, double now, const DynresSample* sample);
