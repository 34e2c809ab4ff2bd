// The plain-function entry points through which a mod asks for extra views and the services its
// callback uses while a transaction runs.
#include "host/host_mod_present.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/geometry/gte_projection.h"
#include "psx/trace/host_frame_trace.h"
#include "psx_mod_plugin.h"
#include "renderpass/render_pass_gl.h"
#include "renderpass/render_pass_internal.h"
#include "renderpass/render_pass_mod_rate.h"
#include "renderpass/render_pass_pair.h"

#include <cmath>

namespace {

constexpr uint32_t kMaxPlanOffset = 8;
constexpr uint32_t kMaxPlanPeriod = 8;
constexpr uint32_t kFramePhases = 16;
constexpr uint32_t kFrameRequestMinSize = 20;
constexpr uint32_t kPassRequestSize = 16;
constexpr uint32_t kPoseMinSize = 176;
constexpr uint64_t kSpanBudget = 1000000;
constexpr uint32_t kTraceNoteFlag = 32;
constexpr int32_t kRotationLimit = 4096;
constexpr int32_t kViewLimit = 65536;
constexpr int32_t kRefHMax = 0xFFFF;
constexpr double kWarpMatrixLimit = 1.001;
constexpr double kWarpTranslationLimit = 65536.0;
constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
// Presentation blends: motion-adaptive clarity, and hold while passes supply in-between frames.
constexpr unsigned kBlendCrossfade = 1, kBlendHold = 2;
constexpr unsigned kSourceFlips = 1;

// Blend last chosen by psx_mod_render_pass_frame, 1 for cross-fade and 0 for hold; it lets that
// function send a blend only on a change.
int s_crossfade = 0;

bool in_transaction() {
    return g_cycle_accounting.g_psx_render_pass_active != 0;
}

bool flag01(int32_t v) {
    return v == 0 || v == 1;
}

bool within(double v, double limit) {
    return std::isfinite(v) && v >= -limit && v <= limit;
}

// The size test comes first, so the later fields are read only when the caller declares a
// structure large enough to hold them.
bool pose_ok(const GteRenderPose& p) {
    if (p.size < kPoseMinSize || !flag01(p.projective) || !flag01(p.warp)) return false;
    // The unsigned comparison also rejects negative values: -1 becomes 0xFFFFFFFF, which is above
    // 0xFFFF.
    if (static_cast<uint32_t>(p.ref_h) > static_cast<uint32_t>(kRefHMax)) return false;
    for (int32_t r : p.rotation)
        if (r < -kRotationLimit || r > kRotationLimit) return false;
    for (int32_t v : p.view)
        if (v < -kViewLimit || v > kViewLimit) return false;
    if (p.projective && (p.focal_x <= 0 || p.focal_y <= 0)) return false;
    // While the warp flag is 0 the warp fields are ignored, even when they are out of range.
    if (!p.warp) return true;
    for (double m : p.warp_matrix)
        if (!within(m, kWarpMatrixLimit)) return false;
    for (double t : p.warp_translation)
        if (!within(t, kWarpTranslationLimit)) return false;
    return true;
}

} // namespace

extern "C" {

int psx_mod_render_pass(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                        void* user) {
    return render_transaction(cpu, req, cb, user, kTxPass);
}

int psx_mod_render_pass_status() {
    return transaction_status(kGlPass);
}

uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases,
                                  uint32_t capacity) {
    // Cleared before any check, so a rejected or empty plan cannot leave the flag of an earlier
    // plan set for the next pass.
    g_rp.open_generation = 0;
    if (offset > kMaxPlanOffset || period < 1 || period > kMaxPlanPeriod || phases == nullptr ||
        capacity == 0 || transaction_status(kGlPass) != kRpReady)
        return 0;
    uint32_t wanted = 0;
    const uint32_t n = rp_gl_plan(period, offset, phases, capacity, &wanted);
    RenderPassStats& st = g_rp.stats;
    // Added before the outcome is looked at, so it also grows when no phase is granted.
    st.wanted += wanted;
    if (n > 0) {
        ++st.plans;
        st.planned += n;
        ++g_rp.plan_serial;
        g_rp.open_generation = 1;
        g_rp.plan_period = period;
        return n;
    }
    // A plan that wanted nothing is not a refusal; only a positive wanted with no phase granted
    // counts.
    if (wanted > 0) ++st.refused;
    return 0;
}

// Plans the frame and runs one transaction per planned phase, at most 16. The result counts the
// transactions that returned 1, so it can be lower than the number planned.
int psx_mod_render_pass_frame(CPUState* cpu, const RenderFrameRequest* req, RenderPassCallback cb,
                              void* user) {
    const int status = psx_mod_render_pass_status();
    // Cross-fade takes over while passes are refused or disabled, since no in-between frames come
    // from them then; other statuses use hold. This runs before the argument checks, so the blend
    // follows the status even for a request rejected below.
    const int crossfade = status == kRpRefused || status == kRpDisabled ? 1 : 0;
    if (crossfade != s_crossfade) {
        s_crossfade = crossfade;
        psx_mod_set_frame_interpolation_blend(crossfade ? kBlendCrossfade : kBlendHold);
    }
    if (cpu == nullptr || req == nullptr || cb == nullptr ||
        req->struct_size < kFrameRequestMinSize || req->period == 0 || req->w == 0 || req->h == 0)
        return 0;
    uint32_t phases[kFramePhases] = {};
    const uint32_t n = psx_mod_render_pass_plan(req->period, req->offset, phases, kFramePhases);
    int committed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const RenderPassRequest pass{kPassRequestSize, phases[i], req->x, req->y, req->w, req->h};
        if (psx_mod_render_pass(cpu, &pass, cb, user) == 1) ++committed;
    }
    return committed;
}

// Stops at the first step that answers 0, so the rate is set only once the source, the flip and
// the blend have been accepted.
int psx_mod_activate_render_pass_rate(const char* package, const char* feature, const char* option,
                                      uint32_t flip) {
    const uint32_t rate = render_pass_option_rate(package, feature, option);
    // Matches the hold blend set below, so the next frame call sends a blend only if it needs
    // cross-fade.
    s_crossfade = 0;
    if (!psx_mod_set_frame_interpolation_source(kSourceFlips)) return 0;
    if (!psx_mod_set_render_pass_flip(flip)) return 0;
    if (!psx_mod_set_frame_interpolation_blend(kBlendHold)) return 0;
    return psx_mod_set_frame_interpolation(rate);
}

int psx_mod_set_render_pass_flip(uint32_t flip) {
    if (flip > 1) return 0;
    rp_gl_set_flip_shown(flip == 1 ? 1 : 0);
    return 1;
}

int psx_mod_set_render_pass_netplay(int allowed) {
    g_rp.netplay_allowed = allowed != 0 ? 1 : 0;
    return 1;
}

int psx_mod_render_local_view(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                              void* user) {
    RenderPassStats& st = g_rp.stats;
    ++st.local_attempts;
    // The sums are taken in 32 bits and may reach the VRAM edge exactly: x 1000 with w 24 gives
    // 1024 and passes, while w 25 is refused.
    if (req == nullptr || req->struct_size < kPassRequestSize ||
        static_cast<uint32_t>(req->x) + req->w > kVramWidth ||
        static_cast<uint32_t>(req->y) + req->h > kVramHeight) {
        ++st.argument_refused;
        RenderPassAttempt attempt{};
        if (req != nullptr) {
            attempt.struct_size = req->struct_size;
            // A structure declared too small adds only its size to the record, because its other
            // fields may lie beyond the caller's memory.
            if (req->struct_size >= kPassRequestSize) {
                attempt.alpha_q16 = req->alpha_q16;
                attempt.x = req->x;
                attempt.y = req->y;
                attempt.w = req->w;
                attempt.h = req->h;
            }
        }
        rp_fail(&attempt, "arguments", static_cast<uint32_t>(transaction_status(kGlLocalView)));
        return 0;
    }
    // Works on a copy, so clearing the alpha leaves the caller's request unchanged.
    RenderPassRequest view = *req;
    view.alpha_q16 = 0;
    return render_transaction(cpu, &view, cb, user, kTxLocalView);
}

int psx_mod_render_local_view_status() {
    return transaction_status(kGlLocalView);
}

int psx_mod_render_stereo_status() {
    return render_pair_in_progress() ? kRpBusy : transaction_status(kGlStereoEye);
}

int psx_mod_set_stereo_presentation(uint32_t mode) {
    return mode > 1 ? 0 : rp_gl_stereo_set_presentation(mode);
}

int psx_mod_set_local_pair_presentation(int mode) {
    return rp_gl_local_pair_set_presentation(mode);
}

// Takes effect only inside a running transaction; outside one, or with a null or invalid pose, it
// returns 0 and sets nothing.
int psx_mod_render_view(const GteRenderPose* pose) {
    if (pose == nullptr || !in_transaction() || !pose_ok(*pose)) return 0;
    gte_render_pose_set(pose);
    return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
    if (!in_transaction()) return 0;
    const int32_t view[3] = {x, y, z};
    gte_render_view_set(view);
    return 1;
}

// Success and failure of the span are both counted, but a call turned away for a null CPU or
// outside a transaction changes neither counter.
int psx_mod_run_guest_span(CPUState* cpu, uint32_t start, uint32_t stop) {
    if (cpu == nullptr || !in_transaction()) return 0;
    if (dirty_ram_run_span(cpu, start, stop, kSpanBudget)) {
        ++g_rp.stats.spans;
        return 1;
    }
    ++g_rp.stats.span_failures;
    return 0;
}

void psx_mod_frame_trace_note(const char* text) {
    psx_frame_trace_note(text);
    psx_frame_trace_flag(kTraceNoteFlag);
}

// Beginning a stage that is already open restarts its clock.
void psx_mod_frame_trace_stage_begin(uint32_t stage) {
    if (stage >= kTraceStages || g_rp.sub_eye < 0) return;
    g_rp.sub_open[stage] = 1;
    g_rp.sub_start[stage] = rp_gl_perf_ticks();
}

void psx_mod_frame_trace_stage_end(uint32_t stage) {
    // An end without an open begin is dropped, because its start tick would belong to an earlier
    // measurement.
    if (stage >= kTraceStages || g_rp.sub_eye < 0 || !g_rp.sub_open[stage]) return;
    psx_frame_trace_add(static_cast<int>(stage), static_cast<uint32_t>(trace_ticks_to_us(
                                                     rp_gl_perf_ticks() - g_rp.sub_start[stage])));
    g_rp.sub_open[stage] = 0;
}

} // extern "C"
