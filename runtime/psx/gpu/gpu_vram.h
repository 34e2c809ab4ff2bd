// The console's 1024 x 512 16-bit VRAM image, shared by the GPU core and the renderer back ends.
// Pixel (x, y) lives at index y * 1024 + x: bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask
// bit.
#pragma once

#include <cstdint>

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr int kVramPixels = kVramWidth * kVramHeight;

extern uint16_t vram[kVramPixels];
