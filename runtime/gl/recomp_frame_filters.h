// Two CPU filters over 32-bit frames in memory (channels 0..2 are colour, channel 3 alpha):
// a two-frame 50% blend, and a flash guard that limits sudden whole-frame brightness jumps.
// Frames are a pointer to the top row, a size in pixels and a row stride in bytes (at least
// width x 4). Each state belongs to one caller at a time; a null state is ignored.
#pragma once

#include <cstdint>

struct FrameBlendState {
    uint32_t* previous; // the previous frame, width x height pixels, densely packed
    uint64_t capacity;  // pixels the buffer holds
    uint32_t width, height;
    int32_t has_previous;
};
static_assert(sizeof(FrameBlendState) == 32, "frame blend state layout");

struct FlashGuardState {
    uint32_t* reference; // the last frame shown, densely packed
    uint64_t capacity;
    uint32_t width, height;
    int32_t has_reference;
    int32_t limit; // largest allowed jump of a channel mean, 0..255; 0 turns the guard off
    int32_t ref_mean[3];
    int32_t input_mean[3];
    int32_t limited_run; // consecutive limited frames
    int32_t polarity;    // sign of the last large input change, 0 none
    int32_t hold;        // frames left in the flicker hold
    uint64_t frames, limited, reversals;
    int32_t max_delta;
};
static_assert(sizeof(FlashGuardState) == 104, "flash guard state layout");

struct FlashGuardStats {
    uint64_t frames, limited, reversals;
    int32_t max_delta;
    int32_t hold_active;
};
static_assert(sizeof(FlashGuardStats) == 32, "flash guard statistics layout");

// Null when out of memory.
FrameBlendState* recomp_frame_blend_create();
void recomp_frame_blend_destroy(FrameBlendState* state);
void recomp_frame_blend_reset(FrameBlendState* state);
// Blends the frame in place with the previous one and keeps the unblended frame as the next
// previous; 1 when blended.
int recomp_frame_blend_apply(FrameBlendState* state, uint32_t* pixels, int width, int height,
                             int stride);
// Blends with the stored previous frame without storing this one; 1 when blended.
int recomp_frame_blend_apply_holding(FrameBlendState* state, uint32_t* pixels, int width,
                                     int height, int stride);

FlashGuardState* recomp_flash_guard_create();
void recomp_flash_guard_destroy(FlashGuardState* state);
void recomp_flash_guard_set_limit(FlashGuardState* state, int limit);
int recomp_flash_guard_get_limit(const FlashGuardState* state);
void recomp_flash_guard_reset(FlashGuardState* state);
// 1 when the frame was limited (changed in place).
int recomp_flash_guard_apply(FlashGuardState* state, uint32_t* pixels, int width, int height,
                             int stride);
void recomp_flash_guard_get_stats(const FlashGuardState* state, FlashGuardStats* out);
