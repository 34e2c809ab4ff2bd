/*
 * Forwards the calls of a render transaction to the function table that the renderer registered
 * and answers with a fixed fallback when there is none. The table is looked up again on each call,
 * so nothing is cached here. Begin and end choose the table entry from the transaction kind, so an
 * end must be given the kind of its begin to reach the matching entry.
 */
#include "renderpass/render_pass_gl.h"

#include "platform/platform_clock.h"

namespace {

// The renderer's table, registered with the console; null without one.
const RenderPassGlTable* gl() {
    return render_pass_gl_table();
}

// One range test covers the stereo eyes and the local-pair eyes, which needs their enumerators to
// stay contiguous.
bool eye(int kind) {
    return kind >= kTxStereoEye0 && kind <= kTxLocalPairEye1;
}

} // namespace

int rp_gl_unavailable(int type) {
    if (gl() == nullptr) return kRpUnavailable;
    switch (type) {
    case kGlPass:
        return gl()->pass_unavailable();
    case kGlStereoEye:
        return gl()->stereo_unavailable();
    case kGlLocalView:
        return gl()->local_view_unavailable();
    default:
        return gl()->local_pair_unavailable();
    }
}

int rp_gl_begin(int kind, const RenderPassRequest& req, int open_generation, int span,
                int unchanged) {
    if (gl() == nullptr) return 0;
    if (kind == kTxPass)
        return gl()->pass_begin(req.x, req.y, req.w, req.h, open_generation, span, unchanged);
    if (kind == kTxLocalView) return gl()->local_view_begin(req.x, req.y, req.w, req.h);
    // The pass and the local view are already handled, so the order of the enumerators decides
    // here: a kind above kTxStereoEye1 goes to the local pair.
    if (kind <= kTxStereoEye1) return gl()->stereo_begin(req.x, req.y, req.w, req.h, unchanged);
    return gl()->local_pair_begin(req.x, req.y, req.w, req.h, unchanged);
}

int transaction_end(int kind, uint32_t arg, int commit) {
    if (gl() == nullptr) return kind == kTxPass ? 1 : 0;
    // Both eye families end through stereo_end, and the lowest bit of the kind selects the eye, so
    // renumbering the enumerators must keep their parity.
    if (eye(kind)) return gl()->stereo_end(kind & 1, commit);
    if (kind == kTxLocalView) return gl()->local_view_end(commit);
    gl()->pass_end(arg, commit);
    return 1;
}

uint32_t rp_gl_leaks() {
    return gl() ? gl()->pass_leaks() : 0;
}

int rp_gl_verify_vram() {
    return gl() ? gl()->pass_verify_vram() : 1;
}

void rp_gl_begin_diag(GlPassBeginDiag* out) {
    *out = GlPassBeginDiag{};
    if (gl()) gl()->pass_begin_diag(out);
}

void rp_gl_note_cost(uint64_t ticks) {
    if (gl()) gl()->pass_note_cost(ticks);
}

void rp_gl_service_presents() {
    if (gl()) gl()->pass_service_presents();
}

uint32_t rp_gl_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t max,
                    uint32_t* wanted) {
    *wanted = 0;
    return gl() ? gl()->pass_plan(period, offset, phases, max, wanted) : 0;
}

int rp_gl_set_flip_shown(int flag) {
    return gl() ? gl()->pass_set_flip_shown(flag) : 0;
}

int rp_gl_stereo_set_presentation(uint32_t mode) {
    return gl() ? gl()->stereo_set_presentation(mode) : 0;
}

int rp_gl_local_pair_set_presentation(int mode) {
    return gl() ? gl()->local_pair_set_presentation(mode) : 0;
}

void rp_gl_stereo_reset() {
    if (gl()) gl()->stereo_reset();
}

// Ticks and frequency pick their source by the same test, so a tick difference must be converted
// with rp_gl_perf_frequency and not with the platform constant.
uint64_t rp_gl_perf_ticks() {
    return gl() ? gl()->perf_ticks() : platform_clock_ticks();
}

uint64_t rp_gl_perf_frequency() {
    return gl() ? gl()->perf_frequency() : PLATFORM_CLOCK_FREQUENCY;
}

void rp_gl_scene_prims(int32_t* prims, int32_t* textured) {
    *prims = 0;
    *textured = 0;
    if (gl()) gl()->scene_prim_counts(prims, textured);
}

uint64_t rp_gl_uploaded_pixels() {
    return gl() ? gl()->uploaded_pixels() : 0;
}

void rp_gl_stereo_stage_reset() {
    if (gl()) gl()->stereo_stage_reset();
}

int rp_gl_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]) {
    return gl() ? gl()->stereo_publish(pair_id, guest_cycle, view) : 0;
}

int rp_gl_stereo_stage_readback_pair(int w, int h, uint8_t* out) {
    return gl() ? gl()->stereo_stage_readback_pair(w, h, out) : 0;
}

int rp_gl_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age_frames) {
    return gl() ? gl()->perf_latest_gpu(scene_ms, present_ms, age_frames) : 0;
}
