// Shared helpers of the SPU tests: guest time control, register access and ADPCM data.
#pragma once

#include "psx/spu/spu.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace spu_test {

constexpr uint32_t kBase = 0x1F801C00;
constexpr uint32_t kMainVolL = 0x1F801D80;
constexpr uint32_t kMainVolR = 0x1F801D82;
constexpr uint32_t kKonLo = 0x1F801D88;
constexpr uint32_t kKoffLo = 0x1F801D8C;
constexpr uint32_t kIrqAddr = 0x1F801DA4;
constexpr uint32_t kTransferAddr = 0x1F801DA6;
constexpr uint32_t kFifo = 0x1F801DA8;
constexpr uint32_t kCtrl = 0x1F801DAA;
constexpr uint32_t kStatus = 0x1F801DAE;

inline uint32_t voice_reg(uint32_t v, uint32_t offset) {
    return kBase + v * 16 + offset;
}

inline void set_cycles(uint64_t c) {
    g_psx_cyc_batch = 0;
    psx_cycle_count = c;
}

inline void advance(uint64_t n) {
    set_cycles(psx_cycle_count + n);
}

// A fresh SPU at a round guest time.
inline void reset(uint64_t at = 1'000'000) {
    set_cycles(at);
    spu_init();
}

inline void upload(uint32_t byte_address, const std::vector<uint8_t>& bytes) {
    spu_write(kTransferAddr, byte_address / 8);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        spu_write(kFifo, static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8)));
}

// Encodes 16-bit samples as ADPCM blocks (28 samples each), trying every filter and shift per
// block with the decoder in the loop and keeping the one with the least error. The filter
// history starts at h1, h2 and ends there.
inline std::vector<uint8_t> encode_adpcm_from(const std::vector<int16_t>& pcm, bool loop, int& h1,
                                              int& h2) {
    static const int f0[5] = {0, 60, 115, 98, 122};
    static const int f1[5] = {0, 0, -52, -55, -60};
    std::vector<uint8_t> out;
    const size_t blocks = (pcm.size() + 27) / 28;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t best[16] = {};
        double best_err = 1e300;
        int best_h1 = 0, best_h2 = 0;
        for (int filter = 0; filter < 5; ++filter) {
            for (int shift = 0; shift <= 12; ++shift) {
                uint8_t blk[16] = {};
                blk[0] = static_cast<uint8_t>((filter << 4) | shift);
                int a = h1, c = h2;
                double err = 0;
                for (int k = 0; k < 28; ++k) {
                    const size_t i = b * 28 + k;
                    const int target = i < pcm.size() ? pcm[i] : 0;
                    const int pred = (f0[filter] * a + f1[filter] * c + 32) >> 6;
                    const double want = (target - pred) * std::pow(2.0, shift) / 4096.0;
                    const int n = std::clamp(static_cast<int>(std::lround(want)), -8, 7);
                    const int s = std::clamp(((n * 4096) >> shift) + pred, -32768, 32767);
                    err += static_cast<double>(s - target) * (s - target);
                    c = a;
                    a = s;
                    blk[2 + k / 2] |= static_cast<uint8_t>((n & 0xF) << ((k & 1) * 4));
                }
                if (err < best_err) {
                    best_err = err;
                    std::memcpy(best, blk, 16);
                    best_h1 = a;
                    best_h2 = c;
                }
            }
        }
        h1 = best_h1;
        h2 = best_h2;
        if (b == 0 && loop) best[1] |= 0x04;
        if (b + 1 == blocks) best[1] |= loop ? 0x03 : 0x01;
        out.insert(out.end(), best, best + 16);
    }
    return out;
}

// A looped sound is encoded a second time starting from the history its end leaves, so that the
// loop decodes as smoothly as the rest.
inline std::vector<uint8_t> encode_adpcm(const std::vector<int16_t>& pcm, bool loop) {
    int h1 = 0, h2 = 0;
    std::vector<uint8_t> out = encode_adpcm_from(pcm, loop, h1, h2);
    if (loop) out = encode_adpcm_from(pcm, loop, h1, h2);
    return out;
}

// One block of 28 samples with the given header and flags, every nibble set to `nibble`.
inline std::vector<uint8_t> constant_block(uint8_t header, uint8_t flags, uint8_t nibble) {
    std::vector<uint8_t> b(16, static_cast<uint8_t>(nibble | (nibble << 4)));
    b[0] = header;
    b[1] = flags;
    return b;
}

} // namespace spu_test
