// Field readers shared by the donor loader and the Mode 2 donor view: ISO9660 stores most
// numbers twice, little-endian then big-endian, and the readers compare both copies.
#pragma once

#include <cstdint>
#include <cstring>

namespace FenwarpV4 {

inline uint32_t iso_le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t iso_be32(const uint8_t* p) {
    return uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}

// Type 1, "CD001", version 1.
inline bool iso_primary_volume(const uint8_t* descriptor) {
    return descriptor[0] == 1 && std::memcmp(descriptor + 1, "CD001", 5) == 0 && descriptor[6] == 1;
}

} // namespace FenwarpV4
