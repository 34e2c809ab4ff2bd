/*
 * Searches for the filter and range that best reproduce each 28-sample block, packs the chosen
 * units into sound groups, and separately wraps a payload as a raw disc sector. Each unit starts
 * from the history its predecessor left, and the caller's XaEncoderState carries that history into
 * the next sector. Sectors of one stream must therefore be encoded in playing order with the same
 * state object.
 */
#include "xa_encoder.h"

#include <algorithm>
#include <climits>

namespace xa_test {

namespace {

// Predictor weights in 64ths, since the sum is shifted right by 6: filter 1 predicts 60/64 of the
// previous sample.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

struct UnitChoice {
    uint8_t param = 0;
    uint8_t nibbles[28] = {};
    // The two latest rebuilt samples, newest first.
    int32_t h[2] = {0, 0};
    int64_t error = INT64_MAX;
};

// Tries every filter and range for 28 samples from the history `h`, the way the decoder will
// rebuild them, and keeps the closest.
UnitChoice encode_unit(const int16_t* samples, int stride, const int32_t h_in[2]) {
    UnitChoice best;
    for (int filter = 0; filter < 4; ++filter) {
        for (int range = 0; range <= 12; ++range) {
            UnitChoice c;
            c.param = static_cast<uint8_t>(filter << 4 | range);
            c.h[0] = h_in[0];
            c.h[1] = h_in[1];
            c.error = 0;
            // Range 0 gives a coarse step of 4096, range 12 a step of 1.
            const int shift = 12 - range;
            for (int i = 0; i < 28; ++i) {
                const int32_t pred = (kK0[filter] * c.h[0] + kK1[filter] * c.h[1] + 32) >> 6;
                const int32_t want = samples[i * stride];
                const int32_t step = 1 << shift;
                // Half a step is added away from zero because division truncates: a difference of
                // -7 at step 4 gives -9 / 4 = -2.
                int32_t n = (want - pred + (want - pred >= 0 ? step / 2 : -step / 2)) / step;
                n = std::clamp(n, -8, 7);
                const int32_t s = std::clamp(n * step + pred, -32768, 32767);
                c.nibbles[i] = static_cast<uint8_t>(n & 0x0F);
                // A difference can reach 65,535, whose square overflows 32 bits.
                c.error += int64_t{s - want} * (s - want);
                // History takes the rebuilt sample, not the wanted one, so prediction stays in
                // step with the decoder.
                c.h[1] = c.h[0];
                c.h[0] = s;
            }
            // A tie keeps the earlier candidate.
            if (c.error < best.error) best = c;
        }
    }
    return best;
}

uint8_t bcd(uint32_t v) {
    return static_cast<uint8_t>(v / 10 * 16 + v % 10);
}

} // namespace

std::vector<uint8_t> encode_xa_sector(const std::vector<int16_t>& pcm, bool stereo,
                                      XaEncoderState& state) {
    std::vector<uint8_t> out(18 * 128, 0);
    for (int g = 0; g < 18; ++g) {
        uint8_t* grp = out.data() + g * 128;
        for (int unit = 0; unit < 8; ++unit) {
            UnitChoice c;
            if (stereo) {
                // Stereo units come in pairs over the same 28 frames, even for left and odd for
                // right.
                const int frame0 = g * 112 + (unit / 2) * 28;
                int32_t* h = (unit & 1) ? state.r : state.l;
                c = encode_unit(pcm.data() + 2 * frame0 + (unit & 1), 2, h);
                h[0] = c.h[0];
                h[1] = c.h[1];
            } else {
                c = encode_unit(pcm.data() + g * 224 + unit * 28, 1, state.l);
                state.l[0] = c.h[0];
                state.l[1] = c.h[1];
            }
            grp[4 + unit] = c.param;
            if (unit < 4)
                grp[unit] = c.param;
            else
                grp[8 + unit] = c.param;
            for (int j = 0; j < 28; ++j) {
                // Two units share each byte: unit 5, sample 3 lands in the high nibble of byte 16
                // + 2 + 12 = 30.
                uint8_t& b = grp[16 + unit / 2 + 4 * j];
                b = (unit & 1) ? static_cast<uint8_t>((b & 0x0F) | c.nibbles[j] << 4)
                               : static_cast<uint8_t>((b & 0xF0) | c.nibbles[j]);
            }
        }
    }
    return out;
}

std::vector<uint8_t> raw_mode2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode,
                                      uint8_t coding, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> s(2352, 0);
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    // LBA 16 becomes 166, which is 00:02:16.
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::copy(sub, sub + 4, s.begin() + 16);
    std::copy(sub, sub + 4, s.begin() + 20);
    std::copy(payload.begin(), payload.begin() + std::min<size_t>(payload.size(), 2328),
              s.begin() + 24);
    return s;
}

} // namespace xa_test
