// The OpenGL renderer's statistics it does not keep yet.
#include "stubs/stub_opengl.h"

int gl_renderer_present_rect_dirty(int, int, int, int) {
    return 0;
}

int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
        g_bdg_off = 0;

uint64_t gl_renderer_fmv_chroma_frames() {
    return 0;
}
int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
    if (out != nullptr) *out = GlPerfAggregate{};
    return 0;
}
uint64_t gl_renderer_perf_prim_split(double* fraction) {
    if (fraction != nullptr) *fraction = 0;
    return 0;
}
