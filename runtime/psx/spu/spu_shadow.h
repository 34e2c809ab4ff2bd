// The float shadow renderer (SPU HQ): every rendered block is also mixed in floating point with
// cubic interpolation from what the voice engine records in the shadow tap. A verifier compares
// the two mixes over windows of 65,536 frames; only once the shadow has proven equivalent does it
// replace the integer mix, and it falls back on its own when the agreement breaks down.
#pragma once

#include <cstdint>

struct SpuShadowVoiceSlot {
    int16_t s[4];   // block samples at positions p-1, p, p+1, p+2 (clamped into 0..27)
    float fraction; // pitch counter / 4096
    uint16_t level; // envelope level
    int16_t vol_l;  // current volume / 2
    int16_t vol_r;
    uint8_t valid;
    uint8_t reserved;
};

struct SpuShadowFrame {
    SpuShadowVoiceSlot voices[48];
    int16_t main_l; // current main volume / 2
    int16_t main_r;
    int32_t enabled;
};

struct SpuShadowInfo {
    int32_t enabled;
    int32_t proven;
    uint64_t reverts;
    float correlation;
    float level_ratio;
    float gain;
    char reason[160];
};

constexpr uint32_t kSpuShadowTapFrames = 2048;

void spu_shadow_set_enabled(bool on);
bool spu_shadow_enabled();
void spu_shadow_reset();
// Called by the renderer for every block; may replace the block's samples.
void spu_shadow_process(int16_t* block, int frames);
void spu_shadow_get_info(SpuShadowInfo* out);

const SpuShadowFrame* spu_shadow_tap_buffer();
uint32_t spu_shadow_tap_count();

// Renderer side: start a block's recording, then per frame the main volumes and each voice.
void spu_shadow_tap_begin_block();
SpuShadowFrame* spu_shadow_tap_frame(); // null when the block does not record
void spu_shadow_tap_end_frame();
