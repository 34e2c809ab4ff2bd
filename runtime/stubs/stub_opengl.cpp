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

void gl_renderer_set_present_thread(int, int) {}
int gl_renderer_render_thread_start(int) {
    return 0;
}
int gl_renderer_render_thread_active() {
    return 0;
}
void gl_renderer_render_thread_frame_boundary() {}
void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_frame_generation_method(int) {}
void gl_renderer_frame_gen_configure(double, double) {}
void gl_renderer_set_interpolation(int, double, double, double, int) {}
void gl_renderer_set_interpolation_suspended(int) {}
int gl_renderer_interpolation_owns_cadence() {
    return 0;
}
int gl_renderer_vendor_is_nvidia() {
    return 0;
}
void gl_renderer_set_swap_interval(int) {}
int gl_renderer_swap_timing_json(char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_flush_cpu_uploads() {}
int gl_renderer_present_wide_fbo(int, int, int, int) {
    return 0;
}
int gl_renderer_present_vram(int, int, int, int, int, int) {
    return 0;
}
void gl_renderer_sync_cpu() {}
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_note_present_depth24(int) {}
void gl_renderer_present(const uint32_t*, int, int, int, int, int, uint64_t, uint32_t, uint32_t,
                         uint64_t, int32_t, int32_t, uint32_t) {}
void gl_renderer_present_blank() {}

void vk_renderer_present_vram(int, int, int, int) {}
void vk_renderer_present_wide(int, int, int) {}
void vk_renderer_present_cpu(const uint32_t*, int, int) {}
void vk_renderer_present_blank() {}
void vk_renderer_set_display_aspect(int, int) {}
void vk_renderer_set_present_mode(int) {}
