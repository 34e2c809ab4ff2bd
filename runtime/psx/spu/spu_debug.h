// SPU diagnostics: state getters (no catch-up; they report the state as last rendered) and the
// ring of voice and interrupt events.
#pragma once

#include <cstdint>

// Holds the plain snapshot structs that the getters fill and the record type of the event ring.
// Each getter clears the caller's struct and copies values out of the shared SPU state, so a
// snapshot does not change afterwards. The getters render nothing, so a caller that needs values
// for the current guest cycle must call spu_catch_up first. Events are numbered from 0 after a
// reset, and the newest ones are copied out with spu_event_get.
struct SpuDebugInfo {
    uint32_t spucnt;
    uint32_t active_voices;
    int16_t main_volume_l; // current level / 2
    int16_t main_volume_r;
    uint16_t cd_volume_l;
    uint16_t cd_volume_r;
    uint32_t key_on_count;
    uint32_t reserved0;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    uint32_t cd_frames_waiting;
    uint32_t reserved1;
    uint64_t cd_frames_pushed;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
};

struct SpuVoiceDebugState {
    int32_t active;
    uint16_t volume_l, volume_r, pitch, start, adsr_lo, adsr_hi, repeat_reg;
    uint16_t reserved0;
    uint32_t address;
    uint32_t repeat;
    uint8_t block_flags;
    uint8_t position;
    uint16_t counter;
    uint16_t level;
    uint8_t phase;
    uint8_t reserved1;
    int16_t current_volume_l;
    int16_t current_volume_r;
};

// Holds chip-wide state. In its voice masks, bit v stands for hardware voice v.
struct SpuGlobalDebugState {
    uint16_t spucnt;
    uint16_t main_volume_l, main_volume_r;
    // The last key-on value written to each half of the register pair, not the voices now playing.
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t pitch_mod;
    uint32_t noise;
    uint32_t reverb_send;
    uint32_t end_flags;
    uint32_t active_voices;
    uint16_t irq_pending;
    uint16_t reverb_enabled;
    uint32_t irq_address;
    uint32_t reverb_base;
    uint32_t rev_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint16_t reserved;
    uint32_t sweep_left_mask;
    uint32_t sweep_right_mask;
    uint32_t main_sweep_modes;
};

// Kinds: 1 key-on, 2 key-off, 3 end without repeat, 4 loop, 5 SPU interrupt.
struct SpuEventRecord {
    uint64_t sequence;
    uint32_t frame;
    uint8_t kind;
    // Values from 24 up are private voices, logged as 24 plus their own number.
    uint8_t voice; // 0..47, 0xFF for the interrupt
    uint16_t pitch;
    uint32_t address;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    uint16_t volume_l;
    uint16_t volume_r;
};

// Room for 1,048,576 records.
constexpr uint32_t kSpuEventRing = 1u << 20;

void spu_debug_info(SpuDebugInfo* out);
void spu_get_voice_state(int voice, SpuVoiceDebugState* out);
void spu_get_global_state(SpuGlobalDebugState* out);
uint64_t spu_event_total();
uint64_t spu_event_get(SpuEventRecord* out, uint64_t max);
void spu_event_reset();
