// The backdrop coverage detector: the tiles drawn at the start of a native-wide frame are marked
// on a coarse grid over the display and both margins; a frame whose tiles cover the display but
// leave a margin uncovered is a positive, and positives close together make the detection
// sustained (the scene is then presented at 4:3). The GPU core lays out each frame's grid in
// ws_bdx.
#pragma once

#include <cstdint>

// Adds a rectangle [x0, x1) x [y0, y1) in drawing-area coordinates to the open grid.
void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Evaluates the grid.
void ws_bdx_evaluate();
