/*
 * Folds 1024x512 VRAM words, read row by row through gpu_vram_peek, into one 64-bit FNV-1a hash.
 */
#include "gl/gl_renderer.h"
#include "psx/gpu/gpu.h"

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr int kVramWords = 1024;
constexpr int kVramRows = 512;
constexpr unsigned kByteBits = 8;
constexpr uint16_t kByteMask = 0xFF;

} // namespace

uint64_t gl_renderer_vram_hash() {
    uint64_t hash = kFnvOffsetBasis;
    for (int y = 0; y < kVramRows; ++y) {
        for (int x = 0; x < kVramWords; ++x) {
            const uint16_t word = gpu_vram_peek(x, y);
            // The low byte goes first whatever the host's byte order: 0x1234 feeds 0x34, then
            // 0x12.
            hash = (hash ^ (word & kByteMask)) * kFnvPrime;
            hash = (hash ^ (word >> kByteBits)) * kFnvPrime;
        }
    }
    return hash;
}
