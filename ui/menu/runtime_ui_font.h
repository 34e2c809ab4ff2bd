// The software renderer's built-in 5 x 7 capital-letter font for the codes 32 to 95.
#pragma once

#include <cstdint>

inline constexpr int kRuntimeUiGlyphWidth = 5;
inline constexpr int kRuntimeUiGlyphHeight = 7;
inline constexpr int kRuntimeUiGlyphFirst = 32;
inline constexpr int kRuntimeUiGlyphCount = 64;

// The glyph of a character code: seven rows of five bits, row 0 in bits 0 to 4, the value 16 the
// leftmost column. Codes outside the table give the placeholder glyph.
uint64_t runtime_ui_glyph(int code);
