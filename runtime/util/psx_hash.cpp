/*
 * Computes CRC-32 and SHA-256 over caller memory. A CRC update sends the 16-byte multiple at the
 * front of a long buffer through carry-less folding when the processor allows it, and the rest
 * through lookup tables; both work on the same uninverted register, so they can be chained.
 * SHA-256 runs as init, any number of updates, then final, with the context holding the chaining
 * state, the byte total and a partly filled block between calls.
 */
#include "util/psx_hash.h"
#include "util/psx_le.h"

#include <array>
#include <cstring>
#include <immintrin.h>

namespace {

// Slicing-by-8 tables, built by the compiler: table 0 is the byte-wise table, table k folds
// one more byte of zeros through table k-1.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Row 0 holds the register left after one byte is shifted out bit by bit, lowest bit first as the
// reflected form needs. For n = 1, the eight steps end at 0x77073096, the value asserted below.
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    // Rows must be built in rising order, since row k is read from row k-1.
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr CrcTables s_tables = make_crc_tables();
static_assert(s_tables[0][1] == 0x77073096u);

// Takes eight bytes per step. The register is xored into the first four; p[0] has seven bytes
// after it and so uses table 7, while p[7] has none and uses table 0.
uint32_t crc32_bytes(uint32_t crc, const uint8_t* p, size_t size) {
    while (size >= 8) {
        uint32_t lo = crc ^ psx_get_le32(p);
        uint32_t hi = psx_get_le32(p + 4);
        crc = s_tables[7][lo & 0xFF] ^ s_tables[6][(lo >> 8) & 0xFF] ^
              s_tables[5][(lo >> 16) & 0xFF] ^ s_tables[4][lo >> 24] ^ s_tables[3][hi & 0xFF] ^
              s_tables[2][(hi >> 8) & 0xFF] ^ s_tables[1][(hi >> 16) & 0xFF] ^
              s_tables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    // Handles the last 0 to 7 bytes with the byte-wise table.
    while (size--)
        crc = (crc >> 8) ^ s_tables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Long buffers (a whole BIOS image, a disc's file) are folded 64 bytes at a time with carry-less
// multiplies where the processor has them: the same remainder as the tables, at a tenth of the
// cost. The constants are x^n mod P for the reflected polynomial (the fold distances 4*128+32,
// 4*128-32, 128+32, 128-32 and 64 bits), then P itself and floor(x^64 / P) for the final
// Barrett reduction.
constexpr size_t kFoldBlock = 64;
constexpr size_t kFoldLane = 16;
constexpr uint64_t kFold4Lo = 0x0154442bd4, kFold4Hi = 0x01c6e41596;
constexpr uint64_t kFold1Lo = 0x01751997d0, kFold1Hi = 0x00ccaa009e;
constexpr uint64_t kFold64 = 0x0163cd6124;
constexpr uint64_t kPoly = 0x01db710641, kPolyQuotient = 0x01f7011641;

// Moves x forward by the distance built into k: each 64-bit half is multiplied by its own
// constant, and the products are xored onto the data found there. The target attribute lets this
// function use instructions the processor may lack, so crc32_can_fold must be true first.
__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// SIZE is a multiple of kFoldLane and at least kFoldBlock.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_folded(uint32_t crc, const uint8_t* p,
                                                               size_t size) {
    // An unaligned load, so the caller's buffer needs no particular alignment.
    const auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    // The incoming register is xored into the first four bytes, just as the table path does.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + kFoldLane), x3 = load(p + 2 * kFoldLane), x4 = load(p + 3 * kFoldLane);
    p += kFoldBlock;
    size -= kFoldBlock;
    const __m128i k4 = _mm_set_epi64x(kFold4Hi, kFold4Lo);
    // Four independent lanes each jump 64 bytes per round, so the multiplies need not wait for one
    // another.
    for (; size >= kFoldBlock; p += kFoldBlock, size -= kFoldBlock) {
        x1 = fold(x1, k4, load(p));
        x2 = fold(x2, k4, load(p + kFoldLane));
        x3 = fold(x3, k4, load(p + 2 * kFoldLane));
        x4 = fold(x4, k4, load(p + 3 * kFoldLane));
    }
    const __m128i k1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
    // Merges the lanes oldest first, each fold moving the sum 16 bytes on to the next lane.
    x1 = fold(fold(fold(x1, k1, x2), k1, x3), k1, x4);
    for (; size >= kFoldLane; p += kFoldLane, size -= kFoldLane)
        x1 = fold(x1, k1, load(p));
    // 128 bits to 64, then 64 to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    // Selector 0x10 multiplies the low half of x1 by the high constant, kFold1Hi.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k1, 0x10));
    const __m128i k64 = _mm_set_epi64x(0, kFold64);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00),
                       _mm_srli_si128(x1, 4));
    const __m128i poly = _mm_set_epi64x(kPolyQuotient, kPoly);
    // Selector 0x10 picks the quotient from the high half of poly; the next line's 0x00 picks P
    // from the low half.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    // The remainder ends up in the second 32-bit element, hence index 1.
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// Asked once and kept. Both features are needed: pclmul for the multiplies, SSE4.1 for
// _mm_extract_epi32.
bool crc32_can_fold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}

constexpr uint32_t k_sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must be 1 to 31, as a shift by 32 is undefined; the callers here pass constants in that range.
inline uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Mixes one 64-byte block into state. Words are assembled from bytes in big-endian order, so
// neither host byte order nor alignment matters.
void sha256_compress(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 |
               uint32_t(block[i * 4 + 2]) << 8 | uint32_t(block[i * 4 + 3]);
    // Each new word depends only on words at least two places back, so the array fills in one
    // forward pass.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + k_sha_k[i] + w[i];
        uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // The order matters: each variable is copied down before it is overwritten, and e must
        // take the old d before d changes.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size >= kFoldBlock && crc32_can_fold()) {
        // Rounds down to a multiple of 16, as crc32_folded requires: 100 bytes give 96 folded and
        // 4 left for the tables.
        const size_t folded = size & ~(kFoldLane - 1);
        crc = crc32_folded(crc, p, folded);
        p += folded;
        size -= folded;
    }
    return crc32_bytes(crc, p, size);
}

// Empty input gives 0, since the untouched register 0xFFFFFFFF is inverted.
uint32_t crc32_compute(const void* data, size_t size) {
    return ~crc32_update(0xFFFFFFFFu, data, size);
}

// Must run before the first update. The buffer is left uncleared because buffered = 0 marks its
// contents as unused.
void psx_sha256_init(PsxSha256Ctx* ctx) {
    static constexpr uint32_t k_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, k_init, sizeof k_init);
    ctx->total = 0;
    ctx->buffered = 0;
}

void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    ctx->total += size;
    // Tops up a partial block first to keep bytes in order. With 60 buffered and 10 arriving, 4
    // complete the block and 6 are stored at the end.
    if (ctx->buffered) {
        size_t take = 64 - ctx->buffered;
        if (take > size) take = size;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        size -= take;
        // A block still short of 64 means all the input was used up.
        if (ctx->buffered < 64) return;
        sha256_compress(ctx->state, ctx->buffer);
        ctx->buffered = 0;
    }
    while (size >= 64) {
        sha256_compress(ctx->state, p);
        p += 64;
        size -= 64;
    }
    // Leaves at most 63 bytes buffered, which psx_sha256_final relies on to fit its padding.
    if (size) {
        std::memcpy(ctx->buffer, p, size);
        ctx->buffered = size;
    }
}

void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]) {
    // Works on a copy of the state, so the context can still take more data after a digest is
    // read.
    uint32_t state[8];
    std::memcpy(state, ctx->state, sizeof state);
    uint8_t tail[128] = {};
    size_t n = ctx->buffered;
    std::memcpy(tail, ctx->buffer, n);
    tail[n] = 0x80;
    // The 0x80 marker and 8-byte length must fit too: 55 leftover bytes fill one block exactly, 56
    // need a second.
    size_t blocks = (n + 1 + 8 <= 64) ? 1 : 2;
    uint64_t bits = ctx->total * 8;
    // Writes the bit count big-endian at the end of the last block; a 3-byte message puts 24 in
    // the final byte.
    for (int i = 0; i < 8; ++i)
        tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b)
        sha256_compress(state, tail + b * 64);
    for (int i = 0; i < 8; ++i) {
        out[i * 4] = uint8_t(state[i] >> 24);
        out[i * 4 + 1] = uint8_t(state[i] >> 16);
        out[i * 4 + 2] = uint8_t(state[i] >> 8);
        out[i * 4 + 3] = uint8_t(state[i]);
    }
}

void psx_sha256_compute(const void* data, size_t size, uint8_t out[32]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, size);
    psx_sha256_final(&ctx, out);
}
