// Screen colour tables: how a 15-bit display pixel becomes 8-bit RGB for a chosen kind of screen.
// "raw" expands the 5-bit channels; the television kinds model phosphors, gamma, peak and black
// level and convert to the monitor's gamut. Each table is precomputed for all 32768 colours.
#pragma once

#include <cstdint>

enum ScreenKind : int32_t {
    kScreenRaw = 0,
    kScreenCrt = 1,
    kScreenComposite = 2,
    kScreenTrinitron = 3,
};

inline constexpr int32_t kColorGamutSrgb = 0;
inline constexpr int32_t kColorGamutDisplayP3 = 1;

struct ColorLutParams {
    int32_t kind;         // ScreenKind
    double gamma_amount;  // negative: the kind's default
    int32_t target_gamut; // kColorGamutDisplayP3, anything else sRGB
};

struct ColorLut {
    uint8_t rgb[32768 * 3]; // entry i: red, green, blue of the 15-bit colour i
    uint8_t passthrough;    // 1 when the table is the plain 5-to-8-bit expansion
};

// 1 and *out_kind set when name is exactly "raw", "crt", "composite" or "trinitron"; else 0.
int screen_kind_from_name(const char* name, int32_t* out_kind);
// Null params or kind 0 give the plain expansion. Returns null when memory runs out.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);
