// No OpenGL renderer yet: an OpenGL request falls back to the software rasteriser.
#include "stubs/stub_opengl.h"

namespace {
const GpuRenderBackend* g_stub_backend = nullptr;
int (*g_bank_answer)(int) = nullptr;
} // namespace

const GpuRenderBackend* gl_backend_get() {
    return g_stub_backend;
}

void gl_stub_set_backend(const GpuRenderBackend* backend) {
    g_stub_backend = backend;
}

void gl_stub_set_bank_answer(int (*answer)(int bank)) {
    g_bank_answer = answer;
}

int gl_renderer_select_texture_bank_live_clut(int bank) {
    return g_bank_answer ? g_bank_answer(bank) : 0;
}

int gl_renderer_select_texture_bank(int bank) {
    return g_bank_answer ? g_bank_answer(bank) : 0;
}

int gl_renderer_texture_banks_supported() {
    return 0;
}

int32_t g_ws_bd_stretch_on = 0;
int32_t g_ws_bd_stretch_pct = 0;
