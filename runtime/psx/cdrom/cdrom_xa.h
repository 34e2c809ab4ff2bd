// XA-ADPCM sector decoding and resampling to 44,100 Hz, separated from the drive so the
// arithmetic can be checked on its own.
#pragma once

#include <cstdint>

inline constexpr int kXaMaxOutputFrames = 9408;

struct XaHistory {
    int32_t l[2]; // newest, previous; serves the mono channel
    int32_t r[2];
};

// Decodes the 2,048 user bytes of one XA sector with `coding` (bit 0 stereo, bits 2-3 rate) into
// interleaved stereo source frames; returns the frame count (4,032 mono, 2,016 stereo).
int xa_decode_adpcm(const uint8_t* user, bool stereo, XaHistory& hist, int16_t* out);

// Resamples source frames at `rate` Hz to 44,100 Hz; the phase starts at 0 for every sector.
int xa_resample(const int16_t* in, int frames, int rate, int16_t* out);

// Applies the CD volume matrix (LL, LR, RL, RR; 128 is unity) in place unless it is the identity.
void cd_apply_volume(int16_t* frames, int count, const uint8_t vol[4]);
