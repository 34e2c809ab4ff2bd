// The hunk map of a compressed CHD: per hunk, how it is stored (one of four codecs, plain, a
// copy of an earlier hunk, or data of a parent image), where, and the CRC-16 of its data. The
// map itself is stored Huffman- and run-length-coded behind a 16-byte header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PS1 {

enum class ChdHunkKind : uint8_t {
    Codec0 = 0,
    Codec1 = 1,
    Codec2 = 2,
    Codec3 = 3,
    Plain = 4,
    Self = 5,
    Parent = 6,
};

struct ChdMapEntry {
    ChdHunkKind kind = ChdHunkKind::Plain;
    uint32_t length = 0; // stored bytes (codecs and plain)
    uint64_t offset = 0; // file offset; for Self the source hunk number
    uint16_t crc = 0;    // CRC-16 of the decompressed hunk
};

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection: the container's hunk and
// map checksum.
uint16_t chd_crc16(const uint8_t* data, size_t size);

// Decodes the compressed map. `header` is the 16-byte map header, `packed` the bytes that
// follow it. False when the map is malformed or its CRC does not match.
bool chd_decode_map(const uint8_t header[16], const std::vector<uint8_t>& packed,
                    uint32_t hunk_count, uint32_t hunk_bytes, uint32_t unit_bytes,
                    std::vector<ChdMapEntry>& out);

} // namespace PS1
