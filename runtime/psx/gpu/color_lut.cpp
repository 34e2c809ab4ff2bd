/*
 * Precomputes the output bytes for every 15-bit console colour, so that mapping a pixel is a
 * single table read. The plain path only widens 5 bits to 8. The television path turns each
 * channel into linear light with the set's gamma and peak, converts from its phosphors to the
 * display gamut through XYZ, raises the black level and encodes the result as sRGB. Creation
 * selects the path and returns a heap object that the caller releases with color_lut_destroy.
 */
#include "psx/gpu/color_lut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

struct Chroma {
    double x, y;
};

struct TvModel {
    Chroma primaries[3];
    double gamma;
    double peak;
    double black;
};

// Source and target matrices are both scaled to this white, so the conversion between them leaves
// greys neutral.
constexpr Chroma kWhiteD65{0.3127, 0.329};
constexpr Chroma kSrgbPrimaries[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Chroma kP3Primaries[3] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
constexpr Chroma kNtscPhosphors[3] = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}};
constexpr Chroma kTrinitronPhosphors[3] = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}};

double det3(const Mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Divides the adjugate by the determinant, so the matrix must not be singular. Primaries that form
// a real triangle meet this.
Mat3 inverse3(const Mat3& m) {
    const double d = det3(m);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    return r;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Luminance is fixed at 1, so y must not be zero. The white point gives about (0.9505, 1, 1.0891).
std::array<double, 3> xyz_of(Chroma c) {
    return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y};
}

// Columns are the primaries' XYZ, each scaled so that RGB (1, 1, 1) lands on the white point.
Mat3 rgb_to_xyz(const Chroma (&primaries)[3]) {
    Mat3 p{};
    for (int col = 0; col < 3; ++col) {
        const auto xyz = xyz_of(primaries[col]);
        for (int row = 0; row < 3; ++row)
            p[row][col] = xyz[row];
    }
    const Mat3 inv = inverse3(p);
    const auto white = xyz_of(kWhiteD65);
    Mat3 m{};
    for (int col = 0; col < 3; ++col) {
        // Solves for the amount of each primary whose sum is white. Without this scale, full RGB
        // would not land on the white point.
        const double s = inv[col][0] * white[0] + inv[col][1] * white[1] + inv[col][2] * white[2];
        for (int row = 0; row < 3; ++row)
            m[row][col] = p[row][col] * s;
    }
    return m;
}

// A negative amount selects the kind's own default: 0 for CRT, giving gamma 2.4, and 0.25 for
// composite, giving 2.5. Amounts above 1 count as 1, for gamma 2.8. Other kinds ignore the amount.
TvModel tv_model(int32_t kind, double amount) {
    const double clamped = std::min(1.0, amount);
    switch (kind) {
    case kScreenCrt: {
        const double a = amount < 0 ? 0.0 : clamped;
        return {
            {kNtscPhosphors[0], kNtscPhosphors[1], kNtscPhosphors[2]}, 2.4 + 0.4 * a, 0.92, 0.004};
    }
    case kScreenComposite: {
        const double a = amount < 0 ? 0.25 : clamped;
        return {
            {kNtscPhosphors[0], kNtscPhosphors[1], kNtscPhosphors[2]}, 2.4 + 0.4 * a, 0.9, 0.012};
    }
    default:
        return {{kTrinitronPhosphors[0], kTrinitronPhosphors[1], kTrinitronPhosphors[2]},
                2.35,
                0.95,
                0.002};
    }
}

uint8_t encode_srgb_byte(double v) {
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    if (e < 0) return 0;
    // Adding 0.5 rounds to the nearest byte. A linear value of 0.004, the CRT black level, comes
    // out as 13.
    return static_cast<uint8_t>(std::min(1.0, e) * 255.0 + 0.5);
}

void fill_plain(ColorLut* lut) {
    for (int i = 0; i < 32768; ++i) {
        const int ch[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        // The top bits are repeated at the bottom so that the full range is reached: 31 becomes
        // 255, 16 becomes 132 and 0 stays 0.
        for (int c = 0; c < 3; ++c)
            lut->rgb[i * 3 + c] = static_cast<uint8_t>((ch[c] << 3) | (ch[c] >> 2));
    }
    lut->passthrough = 1;
}

void fill_tv(ColorLut* lut, const ColorLutParams& params) {
    const TvModel model = tv_model(params.kind, params.gamma_amount);
    const Mat3 target =
        rgb_to_xyz(params.target_gamut == kColorGamutDisplayP3 ? kP3Primaries : kSrgbPrimaries);
    const Mat3 convert = multiply(inverse3(target), rgb_to_xyz(model.primaries));
    double level[32];
    for (int n = 0; n < 32; ++n)
        level[n] = std::min(1.0, model.peak * std::pow(n / 31.0, model.gamma));
    for (int i = 0; i < 32768; ++i) {
        const double lin[3] = {level[i & 31], level[(i >> 5) & 31], level[(i >> 10) & 31]};
        for (int row = 0; row < 3; ++row) {
            double v =
                convert[row][0] * lin[0] + convert[row][1] * lin[1] + convert[row][2] * lin[2];
            // A phosphor colour outside the target gamut can give a negative or too large channel.
            // Clamping before the black lift keeps the result between black and 1.
            v = std::clamp(v, 0.0, 1.0);
            v = v * (1.0 - model.black) + model.black;
            lut->rgb[i * 3 + row] = encode_srgb_byte(v);
        }
    }
    lut->passthrough = 0;
}

} // namespace

int screen_kind_from_name(const char* name, int32_t* out_kind) {
    if (name == nullptr || out_kind == nullptr) return 0;
    // The position in this list is the value returned as the kind, so the order must follow the
    // kScreen constants. Matching is case sensitive, and an unknown name leaves the output
    // untouched.
    static constexpr const char* kNames[] = {"raw", "crt", "composite", "trinitron"};
    for (int32_t k = 0; k < 4; ++k) {
        if (std::strcmp(name, kNames[k]) == 0) {
            *out_kind = k;
            return 1;
        }
    }
    return 0;
}

// Missing parameters give the plain table. A failed allocation returns null instead of throwing.
ColorLut* color_lut_create(const ColorLutParams* params) {
    auto* lut = new (std::nothrow) ColorLut;
    if (lut == nullptr) return nullptr;
    if (params == nullptr || params->kind == kScreenRaw)
        fill_plain(lut);
    else
        fill_tv(lut, *params);
    return lut;
}

void color_lut_destroy(ColorLut* lut) {
    delete lut;
}

int color_lut_is_passthrough(const ColorLut* lut) {
    return lut != nullptr ? lut->passthrough : 0;
}

void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Bit 15 is not part of the colour and is masked off, which keeps the index in range: 0xFFFF
    // reads the entry at byte 98301. The table pointer must not be null.
    const uint8_t* e = &lut->rgb[(colour & 0x7FFF) * 3];
    *r = e[0];
    *g = e[1];
    *b = e[2];
}
