// Mod sample banks (host copies of ADPCM data) and the 24 private voices that only mods use.
#pragma once

#include <cstdint>

int spu_register_sample_bank(int index, const void* data, uint32_t length);
uint32_t spu_sample_bank_epoch();
int spu_bind_next_voice_bank(int voice, int bank);
// registers: volume left, volume right, pitch, start, ADSR low, ADSR high, (unused), repeat.
int spu_private_voice_play(int voice, int bank, const uint16_t* registers, int mode);
// Returns the mask of private voices that were released.
int spu_private_voice_stop(uint32_t mask);
int spu_private_voice_volume(int voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active();
