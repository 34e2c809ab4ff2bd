// Wide surfaces of the software rasteriser: wider copies of the display buffers, keyed by the
// VRAM x of the buffer they widen, that native widescreen draws into beside VRAM.
#pragma once

#include <cstdint>

// width <= 0 switches wide surfaces off; the same width only changes the margin.
void sw_wide_configure(int width, int margin);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
// The surface for the key becomes the current wide target; null when none can be had.
uint16_t* sw_wide_set_target(int key);
void sw_wide_disable_target();
void sw_wide_clear(int key, int y, int h, uint16_t colour);
// flags bit 0: left margin, bit 1: right margin.
void sw_wide_clear_margins(int key, int y, int h, uint16_t colour, int flags);
// Returns the number of 0xAARRGGBB pixels written; 0 when the key has no surface.
int sw_render_wide_display(uint32_t* out, int stride_bytes, int key, int y, int h);
int sw_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int key);
// mode -1 draws opaque; otherwise the blend mode for the duration of the call.
void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int mode);
// Frees every surface and clears the current target; an internal scale change needs this
// because surfaces are sized by the scale.
void sw_wide_drop_surfaces();
