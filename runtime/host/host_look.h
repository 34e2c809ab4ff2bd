// The host look: the scanline overlay the player toggles with a hotkey and the debug server sets.
#pragma once

#include <cstdint>

extern int32_t g_video_scanlines;
extern float g_video_scanline_strength;

// Sets the scanline overlay; a strength outside 0..1 keeps the stored one. Returns the renderer's
// answer.
int psx_video_set_scanlines(int on, float strength);
// The on flag; the strength is stored when the pointer is set.
int psx_video_get_scanlines(float* strength);
