/*
 * Computes SHA-1 of a buffer in one call, with no context kept between calls. Whole 64-byte blocks
 * are mixed straight from the caller's memory, then the remainder is copied to a local tail,
 * padded and mixed the same way, and the five state words are written out big-endian.
 */
#include "util/psx_sha1.h"

#include <cstring>

namespace {

constexpr size_t kBlockBytes = 64;
// A block ends in the message length; a remainder longer than this needs a second block.
constexpr size_t kLastBlockRoom = kBlockBytes - 1 - sizeof(uint64_t);
constexpr int kRounds = 80;
constexpr int kStateWords = 5;

// n must be 1 to 31; the calls here use 1, 5 and 30.
inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Updates state in place, so blocks must be passed in message order.
void sha1_block(uint32_t state[kStateWords], const uint8_t* block) {
    uint32_t w[kRounds];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 |
               uint32_t(block[i * 4 + 2]) << 8 | uint32_t(block[i * 4 + 3]);
    // The one-bit rotation is part of SHA-1; leaving it out would give a different digest.
    for (int i = 16; i < kRounds; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < kRounds; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the shifts below, because it needs the old values of all five variables.
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

void psx_sha1_compute(const void* data, size_t size, uint8_t out[kPsxSha1Bytes]) {
    uint32_t state[kStateWords] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const size_t whole = size / kBlockBytes * kBlockBytes;
    for (size_t off = 0; off < whole; off += kBlockBytes)
        sha1_block(state, p + off);
    uint8_t tail[2 * kBlockBytes] = {};
    const size_t rest = size - whole;
    // Skips the copy when nothing is left, so an empty message with a null pointer never reaches
    // memcpy.
    if (rest) std::memcpy(tail, p + whole, rest);
    tail[rest] = 0x80;
    // A remainder of 55 fits one block with its marker and length; 56 spills into a second.
    const size_t blocks = rest <= kLastBlockRoom ? 1 : 2;
    const uint64_t bits = uint64_t(size) * 8;
    for (size_t i = 0; i < sizeof(bits); ++i)
        tail[blocks * kBlockBytes - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b)
        sha1_block(state, tail + b * kBlockBytes);
    for (int i = 0; i < kStateWords; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = uint8_t(state[i] >> (24 - 8 * j));
}
