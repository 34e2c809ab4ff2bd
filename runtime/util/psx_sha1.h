// SHA-1 (FIPS 180-4) of a buffer in memory, for recognising game images by their published
// fingerprints. Not for anything that needs collision resistance.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPsxSha1Bytes = 20;

void psx_sha1_compute(const void* data, size_t size, uint8_t out[kPsxSha1Bytes]);
