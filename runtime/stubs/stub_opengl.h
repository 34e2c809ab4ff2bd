// Stand-in declarations of the OpenGL renderer until it lands.
#pragma once

#include "psx/gpu/gr_backend.h"

#include <cstdint>

// The OpenGL back-end table, or null when there is none.
const GpuRenderBackend* gl_backend_get();

// Texture banks of the OpenGL renderer: none.
int gl_renderer_texture_banks_supported();

// Backdrop stretch settings of the renderers: off, automatic factor.
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;

// Texture banks selected for one draw: refused (0) until the renderer lands; bank 0 restores the
// default.
int gl_renderer_select_texture_bank_live_clut(int bank);
int gl_renderer_select_texture_bank(int bank);

// Test hooks: a back-end table to stand in for OpenGL (null: none), and the bank answer (null:
// refuse).
void gl_stub_set_backend(const GpuRenderBackend* backend);
void gl_stub_set_bank_answer(int (*answer)(int bank));
