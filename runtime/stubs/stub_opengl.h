// Stand-in declarations of the OpenGL renderer's statistics it does not keep yet, until they land.
#pragma once

#include <cstdint>

// The presents, the render thread, frame generation and the settings are the renderer's own.
#include "gl/gl_renderer.h"

// Whether the presenter holds the display rectangle marked dirty: never without a renderer.
int gl_renderer_present_rect_dirty(int x, int y, int width, int height);

// ---- Statistics the renderer does not keep yet: all 0. ----
uint64_t gl_renderer_fmv_chroma_frames();
