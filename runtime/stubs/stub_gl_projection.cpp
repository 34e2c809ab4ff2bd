// The OpenGL renderer's projected-triangle path is not built yet: not supported, nothing drawn.
#include "stubs/stub_gl_projection.h"

int gl_renderer_projective_supported() {
    return 0;
}

void gl_renderer_draw_projected_triangle(const double*, int, int, int, int, int, int) {}
