// Little-endian words in byte buffers: the console's own order, used by snapshots, disc formats
// and guest data read from host memory.
#pragma once

#include <cstdint>

inline uint32_t psx_get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t psx_get_le64(const uint8_t* p) {
    return uint64_t(psx_get_le32(p)) | uint64_t(psx_get_le32(p + 4)) << 32;
}

inline void psx_put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
