// What the two dynamic-resolution controllers share: the level range, the load prediction from
// the pixel count, the per-level up-step blocks after relapses, the learning of the scaled share
// and the growing block of step downs that did not help.
#pragma once

#include <cstdint>

inline constexpr int kDynresMaxLevel = 32;
inline constexpr int kDynresLevelCount = kDynresMaxLevel + 1;
// "Never": a time far enough in the past that every interval from it has passed.
inline constexpr double kDynresNever = -1e9;
// Tolerance when a summed period is compared with a window length or headroom with its goal.
inline constexpr double kDynresEpsilon = 1e-9;

// Per level 0..32: when a step up entered it (kDynresNever when not), until when stepping up to
// it is blocked, and the length of its next block.
struct DynresLevelBlocks {
    double entered_up_at[kDynresLevelCount];
    double up_blocked_until[kDynresLevelCount];
    double up_backoff[kDynresLevelCount];
};

// The growing block of step downs: its next length and when it was last imposed.
struct DynresDownBlock {
    double until;
    double backoff;
    double last_at;
};

// floor >= 1, ceiling in 1..32, floor <= ceiling and the level between them.
void dynres_clamp_range(int floor, int ceiling, int current, int32_t* out_floor,
                        int32_t* out_ceiling, int32_t* out_level);

// The load at level `to` of a load measured at level `from` when `share` of it scales with the
// pixel count; the load unchanged when either level is 0 or less.
double dynres_predict_load(double load, int from, int to, double share);

// The scaled share after a step from `from` to `to` moved the load from `load_before` to `load`:
// the measured share, clamped to 0.1..0.95, blended in at `rate`.
double dynres_learn_share(double share, double load, double load_before, int from, int to,
                          double rate);

void dynres_blocks_init(DynresLevelBlocks* blocks, double up_block_s);
// A step down from `level`: when the level was entered by a step up less than `window_s` ago it
// is blocked for its backoff, which then doubles up to `block_max_s` (true: a relapse). Either
// way the level no longer counts as entered by a step up.
bool dynres_blocks_step_down(DynresLevelBlocks* blocks, int level, double now, double window_s,
                             double block_max_s);
// A level held `stable_s` since its step up has its backoff reset to `up_block_s`.
void dynres_blocks_settle(DynresLevelBlocks* blocks, int level, double now, double stable_s,
                          double up_block_s);
// Seconds that stepping up to `level` stays blocked at `now` (0 for a level outside 0..32).
double dynres_blocks_left(const DynresLevelBlocks* blocks, int level, double now);

// Blocks step downs from `now`: for `first_s` when the last block lies more than `reset_s` back,
// else for the backoff, which then doubles up to `max_s`.
void dynres_down_block(DynresDownBlock* block, double now, double first_s, double max_s,
                       double reset_s);

// The parts of initialisation both controllers share: the record cleared, the parameters (or
// the defaults), the clamped range and level, the starting share, no change yet, the level
// blocks and the down block at their first lengths, and the reason "start".
template <typename Controller, typename Params>
void dynres_init_common(Controller* c, const Params* params, const Params& defaults, int floor,
                        int ceiling, int current, double down_block_first_s) {
    *c = Controller{};
    c->params = params != nullptr ? *params : defaults;
    dynres_clamp_range(floor, ceiling, current, &c->floor, &c->ceiling, &c->level);
    c->scaled_share = c->params.scaled_share;
    c->last_change = c->last_down = kDynresNever;
    dynres_blocks_init(&c->blocks, c->params.up_block_s);
    c->down_block.backoff = down_block_first_s;
    c->down_block.last_at = kDynresNever;
    c->last_reason = "start";
}

// Forcing a level above 0 (clamped to the range) or releasing the force (0 or less).
template <typename Controller> void dynres_force_common(Controller* c, int level) {
    if (level > 0) {
        c->level = level < c->floor ? c->floor : level > c->ceiling ? c->ceiling : level;
        c->forced = c->level;
        c->last_reason = "forced";
    } else {
        c->forced = 0;
        c->last_reason = "force released";
    }
}

// A hold extends to now + seconds (a negative length counts as 0) and never shortens.
inline double dynres_hold_until(double until, double now, double seconds) {
    const double end = now + (seconds > 0.0 ? seconds : 0.0);
    return end > until ? end : until;
}
