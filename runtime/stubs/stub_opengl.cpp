// No OpenGL renderer yet: an OpenGL request falls back to the software rasteriser.
#include "stubs/stub_opengl.h"

const GpuRenderBackend* gl_backend_get() {
    return nullptr;
}

int gl_renderer_texture_banks_supported() {
    return 0;
}

int32_t g_ws_bd_stretch_on = 0;
int32_t g_ws_bd_stretch_pct = 0;
