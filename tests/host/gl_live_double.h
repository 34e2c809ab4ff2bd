// A fake OpenGL renderer's live scale and dynamic-resolution answers for tests of the host: the
// test binary links with the renderer's entry points wrapped, and while a table is installed its
// answers take their place (null restores the renderer's own).
#pragma once

#include "gl/gl_renderer.h"

struct GlStubLive {
    int (*internal_scale_live_capable)();
    // The scale the renderer took, 0 when it did not.
    int (*set_internal_scale_live)(int scale);
    int (*dynamic_resolution_ceiling)();
    // 1 when the renderer stepped to the level.
    int (*step_internal_scale_now)(int level);
    void (*dynres_stats)(GlDynresStats* out);
    void (*host_ledger)(GlHostLedger* out);
};
void gl_stub_set_live(const GlStubLive* live);
