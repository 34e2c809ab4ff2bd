// Widescreen adaptations applied while a GP0 primitive is decoded and drawn: the widescreen
// engine's transforms in their order per primitive kind, the bars that extend reveal and mask
// quads into the side margins, the split-screen divider drawn outside the wide surfaces, and the
// tiled, repeated and feedback rectangles. Coordinates are before the draw offset unless stated.
#pragma once

#include "psx/gpu/gpu_commands.h"

#include <cstdint>

// The black divider quad between split-screen halves, checked before the size test: true when
// it was drawn (outside the wide surfaces) and nothing else is.
bool gpu_ws_quad_divider(const GpuPolygon& p);
// After the size test: transforms the vertices and draws margin bars; true when the packet is
// finished.
bool gpu_ws_adapt_polygon(uint32_t opcode, GpuPolygon& p);
// Lines (word0 and the colour of the second vertex): true when drawn as the split-screen
// divider; else the HUD shift is applied.
bool gpu_ws_adapt_line(int32_t* xs, int32_t* ys, uint32_t word0, uint32_t end_colour);
// Rectangles: true when the packet is finished (divider, tiles, a dropped or refused sprite).
bool gpu_ws_adapt_rect(GpuRect& r);
// Horizontal draw-area bounds for rectangles, widened over the margins in native wide.
void gpu_ws_rect_bounds(int32_t* left, int32_t* right);
// After a rectangle was drawn: copies into the margins and the frame-buffer feedback.
void gpu_ws_rect_after_draw(const GpuRect& r);
