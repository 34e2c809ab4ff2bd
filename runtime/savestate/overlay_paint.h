// Software painting of the save-state menu and rewind strip images: ARGB pixels (0xAARRGGBB),
// rows top to bottom. Text uses the 8 x 8 bitmap font of the characters 32 (space) to 90 ("Z");
// lower-case letters are drawn as capitals and anything else as "?".
#pragma once

#include <cstdint>

struct OverlayPanel {
    uint32_t* pixels;
    int width;
    int height;
};

inline constexpr int kOverlayGlyph = 8;

enum class OverlayButton { circle, cross, square, pad };

void overlay_fill_rect(const OverlayPanel& p, int x, int y, int w, int h, uint32_t colour);
// A 1-pixel frame of the given size, clipped to the panel.
void overlay_stroke_rect(const OverlayPanel& p, int x, int y, int w, int h, uint32_t colour);
// Characters advance 8 x scale pixels; each font bit paints a scale x scale block.
void overlay_draw_text(const OverlayPanel& p, int x, int y, const char* text, uint32_t colour,
                       int scale);
// A controller button picture of about 16 x 16 pixels with its top-left corner at (x, y).
void overlay_draw_button(const OverlayPanel& p, int x, int y, OverlayButton kind);
// A 128 x 96 image scaled by nearest neighbour into the w x h box at (x, y), clipped.
void overlay_blit_thumb(const OverlayPanel& p, int x, int y, int w, int h, const uint32_t* thumb);
