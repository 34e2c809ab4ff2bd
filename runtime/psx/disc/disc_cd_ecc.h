// CD-ROM sector framing shared by the image readers: the sync pattern, BCD time fields and the
// P/Q Reed-Solomon parity of a Mode 1 style sector. CHD images store many frames with their
// sync and parity stripped; the reader rebuilds them here.
#pragma once

#include <cstdint>

namespace PS1 {

inline constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

inline constexpr uint8_t to_bcd(uint32_t value) {
    return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

inline constexpr uint32_t kMode1UserData = 16;
inline constexpr uint32_t kMode2UserData = 24;
inline constexpr uint32_t kModeByte = 15;

// Where the 2,048 bytes of user data begin in a raw 2,352-byte sector, of which only the first
// 16 bytes are read: after the 16-byte header of a Mode 1 sector, after the header and 8-byte
// subheader of a Mode 2 sector. The sector's own mode byte decides, since dumps do not always
// declare their tracks rightly; anything without a sync pattern (audio, silence) counts as Mode 2.
uint32_t cd_raw_user_data_offset(const uint8_t* sector);

// Writes minutes, seconds and frames of a frame count as three BCD bytes.
void cd_frames_to_bcd_msf(uint32_t frames, uint8_t out[3]);

// Computes the 172 bytes of P parity (at 0x81C) and 104 bytes of Q parity (at 0x8C8) over
// bytes 12 to 2075 of the 2352-byte sector; a Mode 2 sector's four header bytes count as zero.
void cd_ecc_generate(uint8_t sector[2352]);

} // namespace PS1
