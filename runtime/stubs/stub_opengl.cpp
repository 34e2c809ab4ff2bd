// The OpenGL renderer's frame generation, its fit of the wide display aspect, its live internal
// scale and dynamic resolution are not built yet: frame generation stays off, no wide aspect is
// offered and the scale never changes while running.
#include "stubs/stub_opengl.h"

void gl_renderer_set_frame_generation(int) {}
void gl_renderer_set_frame_generation_method(int) {}
void gl_renderer_frame_gen_configure(double, double) {}
int gl_renderer_fit_wide_aspect(int, int*, int*) {
    return 0;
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
