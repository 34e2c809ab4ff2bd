// A small CHD (v5) writer for tests: re-compresses a whole image with zstd (the cdzs codec,
// which the installed chdman lacks) with a Huffman-coded map, and writes images with made-up
// track metadata for the reader's edge cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace disc_test {

struct ChdImage {
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 2448;
    uint64_t logical_bytes = 0;
    std::vector<std::pair<uint32_t, std::string>> metadata; // tag and text, in chain order
    std::vector<uint8_t> data;                              // logical_bytes bytes of frames
};

struct ChdWriteStats {
    uint32_t ecc_stripped_frames = 0;
    uint32_t zstd_hunks = 0;
    uint32_t plain_hunks = 0;
};

// Damage written into one hunk: its compressed bytes spoiled so that they do not decompress, or
// its CRC in the map changed so that the data it decompresses to does not match.
enum class ChdDamageKind { none, data, crc };
struct ChdDamage {
    uint32_t hunk = 0;
    ChdDamageKind kind = ChdDamageKind::none;
};

// The bytes a CD codec's hunk starts with: the bitmap of stripped frames and the length of the
// sector stream.
size_t chd_hunk_head_bytes(uint32_t hunk_bytes);

// Reads every hunk and the track metadata of an image through the reader under test.
ChdImage chd_load(const std::filesystem::path& path);

// Writes `image` with the cdzs codec; frames whose sync and parity verify are stored stripped.
// A damaged hunk is always stored compressed.
ChdWriteStats chd_write_zstd(const std::filesystem::path& path, const ChdImage& image,
                             const ChdDamage& damage = {});

} // namespace disc_test
