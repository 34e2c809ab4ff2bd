// Our own XA-ADPCM encoder for test images: 16-bit PCM into the 18 sound groups of an XA audio
// sector, and raw Mode 2 sectors (XA audio and form-1 data) for building small .bin images.
#pragma once

#include <cstdint>
#include <vector>

namespace xa_test {

inline constexpr uint8_t kCodingStereo37800 = 0x01;
inline constexpr uint8_t kCodingMono18900 = 0x04;

// Encoder history carried across sectors of one stream (left serves mono).
struct XaEncoderState {
    int32_t l[2] = {0, 0};
    int32_t r[2] = {0, 0};
};

// Encodes one sector's worth of samples: 4,032 mono samples, or 2,016 interleaved stereo frames
// (4,032 values), into 2,304 bytes.
std::vector<uint8_t> encode_xa_sector(const std::vector<int16_t>& pcm, bool stereo,
                                      XaEncoderState& state);

// A raw 2,352-byte Mode 2 sector: sync, BCD header of lba + 150, a doubled subheader, `payload`
// from byte 24.
std::vector<uint8_t> raw_mode2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode,
                                      uint8_t coding, const std::vector<uint8_t>& payload);

} // namespace xa_test
