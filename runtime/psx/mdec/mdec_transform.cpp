// The vector paths use 4 x 32-bit lanes (GCC vector extensions, 128-bit registers): eight
// multiply-accumulate rows per pass for the transform and eight pixels per conversion call. All
// arithmetic wraps in 32 bits exactly like the scalar definitions, which the self-test checks.
#include "psx/mdec/mdec_transform.h"

#include <algorithm>
#include <cstring>

namespace {

using v4i = int32_t __attribute__((vector_size(16)));
using v4u = uint32_t __attribute__((vector_size(16)));

// Multiplying as unsigned keeps overflow defined: the product wraps modulo 2^32, as it does in the
// unsigned lanes of the vector path, so both paths agree bit for bit.
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Divides by 32768, rounding to nearest, then saturates. The shift left by 8 first drops the top
// byte, so the quotient wraps to nine signed bits before the clamp: 0x4000 gives 1, but 0x800000
// (256 times 32768) becomes -256 and ends as -128, not 127.
int8_t final_sample(int32_t s) {
    int32_t v = static_cast<int32_t>((static_cast<uint32_t>(s) << 8) + 0x400000u) >> 23;
    return static_cast<int8_t>(std::clamp(v, -128, 127));
}

// Starts at 1 because coef[0] may hold any value; the shortcut in mdec_idct_vector still
// multiplies by it.
bool ac_all_zero(const int16_t* coef) {
    for (int i = 1; i < 64; ++i)
        if (coef[i] != 0) return false;
    return true;
}

v4i splat(int32_t x) {
    return v4i{x, x, x, x};
}

// A lane comparison yields a mask, and the conditional then picks lane by lane, so each lane is
// clamped on its own.
v4i clamp_vec(v4i v, int32_t lo, int32_t hi) {
    v = v < lo ? splat(lo) : v;
    return v > hi ? splat(hi) : v;
}

// wrap9: the low 9 bits as a signed value.
v4i wrap9_vec(v4u x) {
    v4i low = reinterpret_cast<v4i>(x & 0x1FFu);
    return (low ^ 0x100) - 0x100;
}

// Flipping bit 8 and subtracting 256 extends the sign without a branch: 0x1FF becomes 0x0FF -
// 0x100 = -1, and 0x0FF becomes 0x1FF - 0x100 = 255.
int32_t wrap9(uint32_t x) {
    return static_cast<int32_t>((x & 0x1FF) ^ 0x100) - 0x100;
}

} // namespace

// Two passes of the same matrix product. The first writes its result transposed into t, so the
// second can again walk rows and its output lands in row order.
void mdec_idct_scalar(const int16_t* scale, const int16_t* coef, int8_t* samples) {
    int16_t t[64];
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 8; ++k) {
            int32_t sum = 0;
            for (int j = 0; j < 8; ++j)
                sum = wrap_add(sum, wrap_mul(scale[k * 8 + j], coef[i * 8 + j]));
            // 0x4000 is half of 1 << 15 and rounds to nearest. The cast keeps the low 16 bits
            // without saturating, which the vector path has to reproduce.
            t[k * 8 + i] = static_cast<int16_t>(wrap_add(sum, 0x4000) >> 15);
        }
    }
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 8; ++k) {
            int32_t s = 0;
            for (int j = 0; j < 8; ++j)
                s = wrap_add(s, wrap_mul(t[i * 8 + j], scale[k * 8 + j]));
            samples[i * 8 + k] = final_sample(s);
        }
    }
}

void mdec_idct_vector(const int16_t* scale, const int16_t* coef, int8_t* samples) {
    // Column j of the scale table as two lane groups (k = 0..3, 4..7).
    v4i sc[8][2];
    // With the table gathered by column, one coefficient multiplies four values of k at once; row
    // order would need a horizontal sum for each output.
    for (int j = 0; j < 8; ++j)
        for (int h = 0; h < 2; ++h)
            sc[j][h] = v4i{scale[(h * 4 + 0) * 8 + j], scale[(h * 4 + 1) * 8 + j],
                           scale[(h * 4 + 2) * 8 + j], scale[(h * 4 + 3) * 8 + j]};
    int16_t t[64];
    // With coef[0] alone, the first pass has a non-zero sum only for i = 0. The other sums are 0
    // and round to 0x4000 >> 15 = 0, so clearing t gives exactly what the full loop would.
    if (ac_all_zero(coef)) {
        // Only row 0 of the input is non-zero: every other row of T's columns is the rounding.
        std::memset(t, 0, sizeof(t));
        for (int k = 0; k < 8; ++k)
            t[k * 8] =
                static_cast<int16_t>(wrap_add(wrap_mul(scale[k * 8], coef[0]), 0x4000) >> 15);
    } else {
        for (int i = 0; i < 8; ++i) {
            v4u acc[2] = {v4u{0, 0, 0, 0}, v4u{0, 0, 0, 0}};
            for (int j = 0; j < 8; ++j) {
                v4u m = reinterpret_cast<v4u>(splat(coef[i * 8 + j]));
                acc[0] += reinterpret_cast<v4u>(sc[j][0]) * m;
                acc[1] += reinterpret_cast<v4u>(sc[j][1]) * m;
            }
            for (int h = 0; h < 2; ++h) {
                // The sum goes back to signed lanes before the shift so that the shift copies the
                // sign bit; on unsigned lanes negative sums would turn into large positive ones.
                v4i r = reinterpret_cast<v4i>(acc[h] + 0x4000u) >> 15;
                // Sign-extends the low 16 bits, matching the int16_t cast of the scalar path.
                r = (r << 16) >> 16;
                for (int l = 0; l < 4; ++l)
                    t[(h * 4 + l) * 8 + i] = static_cast<int16_t>(r[l]);
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        v4u acc[2] = {v4u{0, 0, 0, 0}, v4u{0, 0, 0, 0}};
        for (int j = 0; j < 8; ++j) {
            v4u m = reinterpret_cast<v4u>(splat(t[i * 8 + j]));
            acc[0] += reinterpret_cast<v4u>(sc[j][0]) * m;
            acc[1] += reinterpret_cast<v4u>(sc[j][1]) * m;
        }
        for (int h = 0; h < 2; ++h) {
            // The lane form of final_sample; a change to either rounding or wrap must be made in
            // both.
            v4i r = reinterpret_cast<v4i>((acc[h] << 8) + 0x400000u) >> 23;
            r = clamp_vec(r, -128, 127);
            for (int l = 0; l < 4; ++l)
                samples[i * 8 + h * 4 + l] = static_cast<int8_t>(r[l]);
        }
    }
}

// Converts eight pixels from eight luminance and four chroma samples, each chroma sample serving
// two neighbouring pixels.
void mdec_rgb_row_scalar(const int8_t* y, const int8_t* cr, const int8_t* cb, int8_t* rgb) {
    for (int x = 0; x < 8; ++x) {
        uint32_t r_ = static_cast<uint32_t>(cr[x / 2]);
        uint32_t b_ = static_cast<uint32_t>(cb[x / 2]);
        uint32_t yy = static_cast<uint32_t>(y[x]);
        // The unsigned shift does not keep the sign, but wrap9 later reads only the low nine bits,
        // which are still right. With cr = -128 they stand for -179.
        uint32_t dr = (359u * r_ + 128u) >> 8;
        // Only the low 17 bits of this sum reach the result, so 0x1FFA8 acts as -88 and 0x1FF49 as
        // -183. The mask clears the low five bits of the cb product before the addition, so the
        // two products can't be merged or reordered past it.
        uint32_t dg = (((0x1FFA8u * b_) & 0x1FFE0u) + 0x1FF49u * r_ + 128u) >> 8;
        uint32_t db = (454u * b_ + 128u) >> 8;
        // The sum wraps to nine bits before it saturates: y = 127 with cr = 127 gives 127 + 178 =
        // 305, which wraps to -207 and is stored as -128.
        rgb[x * 3 + 0] = static_cast<int8_t>(std::clamp(wrap9(yy + dr), -128, 127));
        rgb[x * 3 + 1] = static_cast<int8_t>(std::clamp(wrap9(yy + dg), -128, 127));
        rgb[x * 3 + 2] = static_cast<int8_t>(std::clamp(wrap9(yy + db), -128, 127));
    }
}

void mdec_rgb_row_vector(const int8_t* y, const int8_t* cr, const int8_t* cb, int8_t* rgb) {
    for (int h = 0; h < 2; ++h) {
        const int b = h * 4;
        v4u yy = reinterpret_cast<v4u>(v4i{y[b], y[b + 1], y[b + 2], y[b + 3]});
        // Each chroma sample fills two lanes, as x / 2 does in the scalar loop: the second half (b
        // = 4) reads entries 2, 2, 3, 3.
        v4u r_ = reinterpret_cast<v4u>(v4i{cr[b / 2], cr[b / 2], cr[b / 2 + 1], cr[b / 2 + 1]});
        v4u b_ = reinterpret_cast<v4u>(v4i{cb[b / 2], cb[b / 2], cb[b / 2 + 1], cb[b / 2 + 1]});
        v4u dr = (r_ * 359u + 128u) >> 8;
        v4u dg = (((b_ * 0x1FFA8u) & 0x1FFE0u) + r_ * 0x1FF49u + 128u) >> 8;
        v4u db = (b_ * 454u + 128u) >> 8;
        v4i rr = clamp_vec(wrap9_vec(yy + dr), -128, 127);
        v4i gg = clamp_vec(wrap9_vec(yy + dg), -128, 127);
        v4i bb = clamp_vec(wrap9_vec(yy + db), -128, 127);
        for (int l = 0; l < 4; ++l) {
            rgb[(b + l) * 3 + 0] = static_cast<int8_t>(rr[l]);
            rgb[(b + l) * 3 + 1] = static_cast<int8_t>(gg[l]);
            rgb[(b + l) * 3 + 2] = static_cast<int8_t>(bb[l]);
        }
    }
}

// mdec_init stores the result in s_vector_ok, so a single differing byte sends all block and
// colour decoding down the scalar path.
bool mdec_transform_self_test() {
    // Test matrix: row 0 runs -1024..768 in steps of 256, each further row rotated right by one.
    int16_t scale[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            scale[r * 8 + c] = static_cast<int16_t>(-1024 + 256 * ((c - r + 8) % 8));
    // A fixed seed makes each run test the same inputs. It must not be zero, since the shifts and
    // XORs would then yield zero forever.
    uint32_t seed = 0x2545F491u;
    auto next = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int16_t coef[64];
    int8_t a[64], b[64];
    for (int n = 0; n < 512; ++n) {
        std::memset(coef, 0, sizeof(coef));
        // The first eight rounds set only coef[0] (0 to 700) and so reach the shortcut; the later
        // ones scatter values from -16384 to 16383, the range clamp_coef allows.
        if (n < 8) {
            coef[0] = static_cast<int16_t>(n * 100);
        } else {
            int count = 1 + static_cast<int>(next() % 64);
            for (int i = 0; i < count; ++i)
                coef[next() % 64] =
                    static_cast<int16_t>(static_cast<int32_t>(next() % 32768) - 16384);
        }
        mdec_idct_scalar(scale, coef, a);
        mdec_idct_vector(scale, coef, b);
        if (std::memcmp(a, b, sizeof(a)) != 0) return false;
    }
    int8_t y[8], cr[4], cb[4], ra[24], rb[24];
    for (int row = 0; row < 256 + 64; ++row) {
        // Unsigned rows first, then signed ones; both cover -128..126.
        for (int8_t& v : y)
            v = static_cast<int8_t>(static_cast<int32_t>(next() % 255) - 128);
        for (int i = 0; i < 4; ++i) {
            cr[i] = static_cast<int8_t>(static_cast<int32_t>(next() % 255) - 128);
            cb[i] = static_cast<int8_t>(static_cast<int32_t>(next() % 255) - 128);
        }
        mdec_rgb_row_scalar(y, cr, cb, ra);
        mdec_rgb_row_vector(y, cr, cb, rb);
        if (std::memcmp(ra, rb, sizeof(ra)) != 0) return false;
    }
    return true;
}
