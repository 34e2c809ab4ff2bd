// The OpenGL renderer's frame generation and its fit of the wide display aspect are not built yet:
// frame generation stays off and no wide aspect is offered.
#include "stubs/stub_opengl.h"

void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_frame_generation_method(int) {}
void gl_renderer_frame_gen_configure(double, double) {}
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
}
