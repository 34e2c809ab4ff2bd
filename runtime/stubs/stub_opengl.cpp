// The OpenGL renderer's presentation and render thread are not built yet: nothing starts and
// nothing is presented.
#include "stubs/stub_opengl.h"

void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_frame_generation_method(int) {}
void gl_renderer_frame_gen_configure(double, double) {}
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
}
int gl_renderer_present_wide_fbo(int, int, int, int) {
    return 0;
}
