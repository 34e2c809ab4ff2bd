// The OpenGL renderer's live internal scale and dynamic resolution are not built yet: the scale
// never changes while running.
#include "stubs/stub_opengl.h"

int gl_renderer_present_rect_dirty(int, int, int, int) {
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
void gl_renderer_dynres_stats(GlDynresStats* out) {
    *out = GlDynresStats{};
    if (s_live.dynres_stats != nullptr) s_live.dynres_stats(out);
}
void gl_renderer_host_ledger(GlHostLedger* out) {
    *out = GlHostLedger{};
    if (s_live.host_ledger != nullptr) s_live.host_ledger(out);
}
