// The dynamic-resolution controller for a renderer drawing on its render thread: the guest thread
// sees how long the render thread worked on the frames it finished and how long it waited for
// room in the ring. Quarter-second windows, a load per rendered frame, a back-pressure share, a
// guest-bound test that does not blame the renderer, a two-strike rule for step downs that did not
// help and a fast descent after events that make the load jump. Prediction, relapse back-off and
// share learning are the direct controller's (dynres_levels.h).
#pragma once

#include "dynres/dynres_levels.h"

#include <cstdint>

struct DynrtParams {
    double window_s;
    double reserve;
    int32_t over_windows;
    double hard_load;
    double queue_full_share;
    double queue_idle_share;
    double guest_slow_factor;
    double guest_bound_ratio;
    double up_target_load;
    double up_headroom_s;
    double up_after_change_s;
    double not_bound_ratio;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double strike_expiry_s;
    double relapse_window_s;
    double up_block_s;
    double up_block_max_s;
    double stable_s;
    double scaled_share;
    double share_rate;
    double gap_factor;
    double gap_hold_s;
    double min_measured_share;
    double descent_window_s;
    double descent_target_load;
};

// One presented frame: the target period, the time since the previous sample, the frames the
// render thread finished since then and its time on them (frame generation included, and that
// part apart), the guest thread's wait for the render thread, and whether not to measure.
struct DynrtSample {
    double period_s;
    double frame_s;
    int32_t gpu_frames;
    double busy_s;
    double wait_s;
    int32_t skip;
    double framegen_s;
};

struct DynrtController {
    DynrtParams params;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // The current window.
    double win_period, win_frame, win_busy, win_wait, win_framegen;
    int32_t win_frames, win_measured;
    // The last closed window.
    double load, wait_share, rate, load_without_framegen;
    int32_t closed, guest_bound, over, over_streak;
    double hold_until, headroom, last_change, last_down;
    DynresLevelBlocks blocks;
    DynresDownBlock down_block;
    // The step being evaluated.
    int32_t evaluating, from, to, windows_since, was_down;
    double load_before, predicted_load, wait_share_before;
    // A step down that did not help, waiting for a second one.
    int32_t strike, strike_level;
    double strike_at;
    int32_t descent_armed, descent_used;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows,
        fast_downs;
    const char* last_reason;
    double last_reason_at;
};

DynrtParams dynrt_default_params();
// Clears the controller with `params` (null: the defaults) and the clamped range and level.
void dynrt_init(DynrtController* ctrl, const DynrtParams* params, int floor, int ceiling,
                int current);
// Arms the fast descent (unless it is switched off by a descent window of 0 or less).
void dynrt_arm_descent(DynrtController* ctrl);
// The level a fast descent from `level` at `load` goes to.
int dynrt_descent_target(const DynrtController* ctrl, double load, int level);
double dynrt_predict(const DynrtController* ctrl, double load, int from, int to);
// Seconds that stepping up to `level` stays blocked (0 when not, or for a level outside 0..32).
double dynrt_up_blocked_s(const DynrtController* ctrl, int level, double now);
void dynrt_hold(DynrtController* ctrl, double now, double seconds);
// Forces `level` (clamped to the range); 0 or less releases. Returns the level in force.
int dynrt_force(DynrtController* ctrl, int level);
// Takes one frame's sample (null: none) and returns the level to use.
int dynrt_sample(DynrtController* ctrl, double now, const DynrtSample* sample);
