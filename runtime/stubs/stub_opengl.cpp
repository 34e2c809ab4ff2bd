// The OpenGL renderer's statistics it does not keep yet.
#include "stubs/stub_opengl.h"

int gl_renderer_present_rect_dirty(int, int, int, int) {
    return 0;
}

uint64_t gl_renderer_fmv_chroma_frames() {
    return 0;
}
