// The OpenGL renderer's presentation and render thread are not built yet: nothing starts and
// nothing is presented.
#include "stubs/stub_opengl.h"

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
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
}
int gl_renderer_present_wide_fbo(int, int, int, int) {
    return 0;
}
