// The few OpenGL calls of the launcher (textures, the clear), looked up through SDL once the
// launcher's context is current. The launcher closes its window before the game's renderer
// exists, so it keeps its own short table instead of the renderer's.
#pragma once

#include <cstdint>

// Looks the entry points up; false when one is missing.
bool launcher_gl_load();
// The maximum texture side, 0 when unknown.
int32_t launcher_gl_max_texture_size();
// A new linear, edge-clamped RGBA texture holding `pixels`; 0 on failure.
uint32_t launcher_gl_texture_create(const void* pixels, int32_t width, int32_t height);
void launcher_gl_texture_delete(uint32_t id);
// Reads the framebuffer's rectangle (0, 0, width, height) as RGBA bytes, bottom row first, into
// `out` (width * height * 4 bytes); false when nothing can be read.
bool launcher_gl_read_rgba(int32_t width, int32_t height, uint8_t* out);
// Clears the whole drawable to one colour over the given viewport.
void launcher_gl_clear(float r, float g, float b, float a, int32_t width, int32_t height);
