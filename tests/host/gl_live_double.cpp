/*
 * Redirects six renderer entry points to callbacks that a test installs with gl_stub_set_live.
 * Each wrapper checks s_installed first: without a table it forwards to the real function, with
 * one it calls the matching callback. A missing callback yields 0 or an empty struct and does not
 * fall back to the real renderer.
 */
#include "gl_live_double.h"

namespace {
GlStubLive s_live{};
bool s_installed = false;
} // namespace

void gl_stub_set_live(const GlStubLive* live) {
    s_installed = live != nullptr;
    // The table is copied, so the caller's struct may go away, but the functions it points to must
    // remain valid. Null clears the table and restores forwarding.
    s_live = s_installed ? *live : GlStubLive{};
}

// The linker sends the host's calls here (--wrap); the real entry points stay reachable.
extern "C" {
// The linker matches mangled C++ names, so changing a renderer function's name or parameter types
// means changing both its __real_ and __wrap_ names here.
int __real__Z39gl_renderer_internal_scale_live_capablev();
int __real__Z35gl_renderer_set_internal_scale_livei(int scale);
int __real__Z38gl_renderer_dynamic_resolution_ceilingv();
int __real__Z35gl_renderer_step_internal_scale_nowi(int level);
void __real__Z24gl_renderer_dynres_statsP13GlDynresStats(GlDynresStats* out);
void __real__Z23gl_renderer_host_ledgerP12GlHostLedger(GlHostLedger* out);

int __wrap__Z39gl_renderer_internal_scale_live_capablev() {
    if (!s_installed) return __real__Z39gl_renderer_internal_scale_live_capablev();
    return s_live.internal_scale_live_capable != nullptr ? s_live.internal_scale_live_capable() : 0;
}
int __wrap__Z35gl_renderer_set_internal_scale_livei(int scale) {
    if (!s_installed) return __real__Z35gl_renderer_set_internal_scale_livei(scale);
    return s_live.set_internal_scale_live != nullptr ? s_live.set_internal_scale_live(scale) : 0;
}
int __wrap__Z38gl_renderer_dynamic_resolution_ceilingv() {
    if (!s_installed) return __real__Z38gl_renderer_dynamic_resolution_ceilingv();
    return s_live.dynamic_resolution_ceiling != nullptr ? s_live.dynamic_resolution_ceiling() : 0;
}
int __wrap__Z35gl_renderer_step_internal_scale_nowi(int level) {
    if (!s_installed) return __real__Z35gl_renderer_step_internal_scale_nowi(level);
    return s_live.step_internal_scale_now != nullptr ? s_live.step_internal_scale_now(level) : 0;
}
void __wrap__Z24gl_renderer_dynres_statsP13GlDynresStats(GlDynresStats* out) {
    if (!s_installed) {
        __real__Z24gl_renderer_dynres_statsP13GlDynresStats(out);
        return;
    }
    *out = GlDynresStats{};
    // The output is reset beforehand, so a callback may fill in just the fields its test needs.
    if (s_live.dynres_stats != nullptr) s_live.dynres_stats(out);
}
void __wrap__Z23gl_renderer_host_ledgerP12GlHostLedger(GlHostLedger* out) {
    if (!s_installed) {
        __real__Z23gl_renderer_host_ledgerP12GlHostLedger(out);
        return;
    }
    *out = GlHostLedger{};
    if (s_live.host_ledger != nullptr) s_live.host_ledger(out);
}
}
