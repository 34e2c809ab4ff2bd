// The CD codecs of CHD hunks: each hunk holds frames of 2,352 sector bytes and 96 subcode
// bytes, compressed as two streams. cdzl (deflate), cdlz (LZMA) and cdzs (zstd) carry a bitmap
// of frames whose sync and parity were stripped, which decompression rebuilds; cdfl codes the
// sector bytes as 16-bit stereo FLAC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx/disc/disc_chd_file.h"

namespace PS1 {

inline constexpr uint32_t kChdCodecCdZlib = chd_fourcc('c', 'd', 'z', 'l');
inline constexpr uint32_t kChdCodecCdLzma = chd_fourcc('c', 'd', 'l', 'z');
inline constexpr uint32_t kChdCodecCdFlac = chd_fourcc('c', 'd', 'f', 'l');
inline constexpr uint32_t kChdCodecCdZstd = chd_fourcc('c', 'd', 'z', 's');

inline constexpr uint32_t kChdFrameBytes = 2448;
inline constexpr uint32_t kChdSectorBytes = 2352;
inline constexpr uint32_t kChdSubcodeBytes = 96;

bool chd_codec_supported(uint32_t codec);

// Decompresses `src_len` bytes into a whole hunk of `hunk_bytes` bytes (a multiple of 2448).
bool chd_cd_decompress(uint32_t codec, const uint8_t* src, size_t src_len, uint8_t* dest,
                       uint32_t hunk_bytes);

} // namespace PS1
