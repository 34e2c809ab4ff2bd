// FNV-1a, 32-bit: the small non-cryptographic hash of identities and cookies (pack identity,
// snapshot cookies, vertex-source keys). Bytes go in one at a time; words go in low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFnv1a32Basis = 0x811C9DC5u;
inline constexpr uint32_t kFnv1a32Prime = 0x01000193u;

inline uint32_t fnv1a32_byte(uint32_t hash, uint8_t byte) {
    return (hash ^ byte) * kFnv1a32Prime;
}

inline uint32_t fnv1a32_bytes(uint32_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = fnv1a32_byte(hash, bytes[i]);
    return hash;
}

// The word's `count` low bytes, low byte first (independent of the host's byte order).
inline uint32_t fnv1a32_le(uint32_t hash, uint64_t word, unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        hash = fnv1a32_byte(hash, static_cast<uint8_t>(word >> (8 * i)));
    return hash;
}
