#include "stubs/stub_framegen.h"

#include "psx/core/psx_cycle_accounting.h"

PsxProjectionCommandFn g_psx_projection_command = nullptr;
int render_pass_mmio_read_allowed(uint32_t, uint32_t) {
    return 1;
}
int render_pass_store_to(const PsxRenderPassStoreTarget*, uint32_t, uint32_t, uint32_t) {
    return -1;
}

void render_stereo_get_stats(RenderStereoStats* out) {
    *out = RenderStereoStats{};
}
void render_pass_get_stats(RenderPassStats* out) {
    *out = RenderPassStats{};
}
void psx_projection_reset_session() {}

void render_pass_reset_session() {}

int psx_mod_local_view_scope() {
    return 0;
}
