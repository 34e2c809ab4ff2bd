// The OpenGL renderer's presentation and render thread are not built yet: nothing starts and
// nothing is presented.
#include "stubs/stub_opengl.h"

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
int gl_renderer_swap_timing_json(char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
}
void gl_renderer_set_display_aspect(int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) {
    return 0;
}
int gl_renderer_present_vram(int, int, int, int, int, int) {
    return 0;
}
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_note_present_depth24(int) {}
void gl_renderer_present(const uint32_t*, int, int, int, int, int, uint64_t, uint32_t, uint32_t,
                         uint64_t, int32_t, int32_t, uint32_t) {}
void gl_renderer_present_blank() {}
void gl_renderer_set_post_aa(int) {}
void gl_renderer_set_bloom(float) {}
void gl_renderer_set_post_shader(const char*) {}
void gl_renderer_set_interpolation_blend(int) {}
int gl_renderer_present_hold_last() {
    return 0;
}
int gl_renderer_set_scanlines(int, float) {
    return 1;
}

namespace {
GlStubLive s_live{};
} // namespace

void gl_stub_set_live(const GlStubLive* live) {
    s_live = live != nullptr ? *live : GlStubLive{};
}
int gl_renderer_internal_scale_live_capable() {
    return s_live.internal_scale_live_capable != nullptr ? s_live.internal_scale_live_capable() : 0;
}
int gl_renderer_set_internal_scale_live(int scale) {
    return s_live.set_internal_scale_live != nullptr ? s_live.set_internal_scale_live(scale) : 0;
}
int gl_renderer_dynamic_resolution_ceiling() {
    return s_live.dynamic_resolution_ceiling != nullptr ? s_live.dynamic_resolution_ceiling() : 0;
}
int gl_renderer_step_internal_scale_now(int level) {
    return s_live.step_internal_scale_now != nullptr ? s_live.step_internal_scale_now(level) : 0;
}
void gl_renderer_dynres_stats(int* level, int* alloc_scale) {
    int l = 0, a = 0;
    if (s_live.dynres_stats != nullptr) s_live.dynres_stats(&l, &a);
    if (level != nullptr) *level = l;
    if (alloc_scale != nullptr) *alloc_scale = a;
}
