/*
 * Supplies the arithmetic and block timers behind the resolution controllers' steps: it clamps the
 * range, predicts load from pixel area, learns the scaled share and times the blocks on steps up
 * and down. It keeps no state and reads no clock; the caller owns the block records, passes the
 * time in, and must initialise the records before the first step.
 */
#include "dynres/dynres_levels.h"

#include <algorithm>

namespace {

constexpr double kShareMin = 0.1;
constexpr double kShareMax = 0.95;

bool level_in_table(int level) {
    return level >= 0 && level <= kDynresMaxLevel;
}

} // namespace

void dynres_clamp_range(int floor, int ceiling, int current, int32_t* out_floor,
                        int32_t* out_ceiling, int32_t* out_level) {
    // Order matters: the ceiling is settled before the floor is cut down to it, so floor 40 with
    // ceiling 50 ends as 32 and 32.
    floor = std::max(floor, 1);
    ceiling = std::min(std::max(ceiling, 1), kDynresMaxLevel);
    floor = std::min(floor, ceiling);
    *out_floor = floor;
    *out_ceiling = ceiling;
    *out_level = std::min(std::max(current, floor), ceiling);
}

double dynres_predict_load(double load, int from, int to, double share) {
    if (from <= 0 || to <= 0) return load;
    // Pixel area goes with the square of the level: 10 to 9 gives 0.81, so at share 0.8 a load of
    // 0.9 becomes 0.9 * (0.648 + 0.2) = 0.763.
    const double area = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    return load * (area * share + (1.0 - share));
}

double dynres_learn_share(double share, double load, double load_before, int from, int to,
                          double rate) {
    const double area = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    // Solves the prediction for the share: load 1.0 falling to 0.848 at area 0.81 gives -0.152 /
    // -0.19 = 0.8. Callers must exclude a zero load_before and equal levels, which would divide by
    // zero.
    const double measured =
        std::clamp((load / load_before - 1.0) / (area - 1.0), kShareMin, kShareMax);
    return share + (measured - share) * rate;
}

void dynres_blocks_init(DynresLevelBlocks* blocks, double up_block_s) {
    for (int level = 0; level < kDynresLevelCount; ++level) {
        blocks->entered_up_at[level] = kDynresNever;
        blocks->up_blocked_until[level] = 0.0;
        blocks->up_backoff[level] = up_block_s;
    }
}

bool dynres_blocks_step_down(DynresLevelBlocks* blocks, int level, double now, double window_s,
                             double block_max_s) {
    if (!level_in_table(level)) return false;
    const bool relapse = now - blocks->entered_up_at[level] < window_s;
    if (relapse) {
        // The block takes the current backoff before it doubles: starting at 10 s with a cap of
        // 160 s, relapses block for 10, 20, 40, 80, then 160 s.
        blocks->up_blocked_until[level] = now + blocks->up_backoff[level];
        blocks->up_backoff[level] = std::min(2.0 * blocks->up_backoff[level], block_max_s);
    }
    blocks->entered_up_at[level] = kDynresNever;
    return relapse;
}

void dynres_blocks_settle(DynresLevelBlocks* blocks, int level, double now, double stable_s,
                          double up_block_s) {
    if (!level_in_table(level) || now - blocks->entered_up_at[level] < stable_s) return;
    blocks->up_backoff[level] = up_block_s;
    blocks->entered_up_at[level] = kDynresNever;
}

double dynres_blocks_left(const DynresLevelBlocks* blocks, int level, double now) {
    if (!level_in_table(level)) return 0.0;
    return std::max(blocks->up_blocked_until[level] - now, 0.0);
}

void dynres_down_block(DynresDownBlock* block, double now, double first_s, double max_s,
                       double reset_s) {
    // The distance runs from when the last block was imposed, not from when it ended.
    const double length = now - block->last_at > reset_s ? first_s : block->backoff;
    block->until = now + length;
    block->backoff = std::min(2.0 * length, max_s);
    block->last_at = now;
}
