// The two rings around the SPU: the CD audio input ring (44,100 Hz stereo frames from the CD-ROM
// drive, one consumed per rendered frame) and the output ring that the host audio pump drains,
// plus the output gate and the PCM hook of the output chain.
#pragma once

#include <cstdint>

constexpr uint32_t kSpuCdRingFrames = 352800;
constexpr uint32_t kSpuOutRingFrames = 16384;

void spu_cd_audio_reset();
// Appends count interleaved stereo frames.
void spu_cd_audio_push(const int16_t* frames, int count);

// CD input counters, for diagnostics and snapshots.
uint32_t spu_cd_frames_waiting();
uint64_t spu_cd_push_frames();
uint64_t spu_cd_overflow_frames();
uint64_t spu_cd_underflow_frames();
// Copies the waiting CD frames oldest first (4 bytes each) and restores them.
void spu_cd_copy_waiting(int16_t* out);
void spu_cd_restore(const uint8_t* frames, uint32_t count);

uint32_t spu_output_available();
uint32_t spu_output_pop(int16_t* destination, uint32_t n);
void spu_output_drop(uint32_t n);
void spu_output_flush();
uint64_t spu_output_overflow_drops();

// The gate returns non-zero while rendered audio is to be discarded.
void spu_set_output_gate(int (*gate)());
// The hook may change the block's interleaved frames in place; null removes it.
void spu_set_pcm_overlay(void (*hook)(int16_t* frames, int count));
