// One SPU voice and one volume sweep, shared by the 24 hardware voices and the 24 private mod
// voices, and the tables of the voice engine.
#pragma once

#include <array>
#include <cstdint>

struct SpuVoice {
    int32_t active;      // 1 from key-on until a release reaches level 0
    uint32_t address;    // byte address of the next 16-byte block
    uint32_t repeat;     // loop address in bytes
    uint32_t bank;       // 0 = sound RAM, 1..31 = mod sample bank
    uint32_t next_bank;  // bank taken at the next key-on
    int16_t samples[28]; // the current decoded block
    int16_t previous[3]; // last three samples of the block before, oldest first
    int32_t position;    // current sample; 28 or more means the next block is due
    uint32_t counter;    // pitch counter fraction, 12 bits
    int16_t history1;    // ADPCM filter history, newest first
    int16_t history2;
    uint8_t flags;       // current block flags: bit 0 loop end, bit 1 repeat, bit 2 loop start
    int16_t level;       // envelope level 0..0x7FFF
    int32_t env_counter; // envelope step counter
    uint8_t phase;       // 0 attack, 1 decay, 2 sustain, 3 release
};

struct SpuVolumeSweep {
    int16_t level;
    int32_t counter;
};

enum SpuAdsrPhase : uint8_t { kSpuAttack = 0, kSpuDecay = 1, kSpuSustain = 2, kSpuRelease = 3 };

// The console's 512-entry interpolation table, and its four weights at each of the pitch
// counter's 256 fractions in the order of the samples they weigh, oldest first: entries 255-i,
// 511-i, 256+i and i.
extern const std::array<int16_t, 512> spu_gauss_table;
struct SpuGaussWeights {
    int16_t w[256][4];
};
extern const SpuGaussWeights spu_gauss_weights;

// Decodes one 16-byte ADPCM block into 28 samples with the voice's filter history.
void spu_decode_adpcm_block(const uint8_t* block, int16_t* out28, int16_t& history1,
                            int16_t& history2);

// One step of a volume sweep register value on its current level (no-op in fixed mode).
void spu_sweep_step(SpuVolumeSweep& sweep, uint16_t reg);
