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
int gl_renderer_present_hold_last() {
    return 0;
}
int gl_renderer_set_scanlines(int, float) {
    return 1;
}
