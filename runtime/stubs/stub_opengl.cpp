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

namespace {
constexpr int kAnisotropyMax = 16;
constexpr unsigned kWsAblateModes = 4;
int s_tex_lod = 0;
int s_tex_aniso = 1;
int s_accurate_blend = 1;
int s_ws_ablate = 0;
int s_twin_batching = 0;
} // namespace

int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
        g_bdg_off = 0;

int gl_renderer_set_texture_lod(int lod_on, int anisotropy) {
    s_tex_lod = lod_on != 0 ? 1 : 0;
    s_tex_aniso = anisotropy < 2 ? 1 : anisotropy > kAnisotropyMax ? kAnisotropyMax : anisotropy;
    return s_tex_lod;
}
int gl_renderer_texture_lod() {
    return s_tex_lod;
}
int gl_renderer_anisotropy() {
    return s_tex_aniso;
}
int gl_renderer_set_accurate_blending(int on) {
    s_accurate_blend = on != 0 ? 1 : 0;
    return s_accurate_blend;
}
int gl_renderer_accurate_blending() {
    return s_accurate_blend;
}
int gl_renderer_set_ws_ablate(unsigned mode) {
    s_ws_ablate = mode < kWsAblateModes ? static_cast<int>(mode) : 0;
    return s_ws_ablate;
}
int gl_renderer_get_ws_ablate() {
    return s_ws_ablate;
}
int gl_renderer_set_texture_window_batching(int on) {
    s_twin_batching = on != 0 ? 1 : 0;
    return s_twin_batching;
}
int gl_renderer_get_texture_window_batching() {
    return s_twin_batching;
}
uint64_t gl_renderer_fmv_chroma_frames() {
    return 0;
}
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears,
                                   uint64_t* seam_tris) {
    for (uint64_t* p : {depth_tris, depth_clears, seam_tris})
        if (p != nullptr) *p = 0;
}
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[kGlDepthClearReasons]) {
    for (int i = 0; i < kGlDepthClearReasons; ++i)
        out[i] = 0;
}
int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
    if (out != nullptr) *out = GlPerfAggregate{};
    return 0;
}
uint64_t gl_renderer_perf_prim_split(double* fraction) {
    if (fraction != nullptr) *fraction = 0;
    return 0;
}
