// Stand-in declarations of the OpenGL renderer until it lands.
#pragma once

#include "psx/gpu/gr_backend.h"

// The OpenGL back-end table, or null when there is none.
const GpuRenderBackend* gl_backend_get();

// Texture banks of the OpenGL renderer: none.
int gl_renderer_texture_banks_supported();
