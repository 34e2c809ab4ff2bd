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
