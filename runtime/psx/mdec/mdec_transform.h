// The MDEC's arithmetic: the 8x8 inverse transform of a block and the YCbCr to RGB conversion,
// each as a 128-bit vector path and as the plain scalar definition it must match exactly.
#pragma once

#include <cstdint>

// Scale table as stored (transposed, pre-shifted): scale[k * 8 + j].
void mdec_idct_scalar(const int16_t* scale, const int16_t* coef, int8_t* samples);
void mdec_idct_vector(const int16_t* scale, const int16_t* coef, int8_t* samples);

// Converts one row of eight pixels: y[8] samples, cr[4] and cb[4] (each used for two pixels) to
// signed R, G, B components (-128..127) in rgb[24].
void mdec_rgb_row_scalar(const int8_t* y, const int8_t* cr, const int8_t* cb, int8_t* rgb);
void mdec_rgb_row_vector(const int8_t* y, const int8_t* cr, const int8_t* cb, int8_t* rgb);

// Runs both paths over fixed test data; true when they agree everywhere.
bool mdec_transform_self_test();
