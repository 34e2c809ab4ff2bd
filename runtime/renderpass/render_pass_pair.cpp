// Stereo and local pairs and the capture pair: two eyes of one checkpointed guest state, published
// or read back together. The shed policy may skip whole stereo pairs that run over their budget.
#include "renderpass/render_pass_pair.h"

#include "host_base/host_clock.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_video_timing.h"
#include "psx/trace/host_frame_trace.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "renderpass/render_pass_gl.h"
#include "renderpass/render_pass_internal.h"
#include "vr/host_stereo_shed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kRequestMinSize = 16;
// For pairs, `alpha_q16` carries the pair period, from 1 to this limit, and not a blend fraction.
constexpr uint32_t kMaxPeriod = 8;
constexpr uint32_t kVramWidth = 1024, kVramHeight = 512;
constexpr double kBudgetLimitMs = 1000.0;
// Guest cycles per millisecond (33.8688 MHz) and the share of the pair period the budget allows.
constexpr double kCyclesPerMs = 33868.8;
constexpr double kBudgetShare = 0.8;
constexpr uint64_t kBytesPerCapturePixel = 8; // two RGBA images
constexpr uint32_t kUsPerMs = 1000;
constexpr uint32_t kFlagStaleShed = 6;
constexpr int kStageSincePrevious = 0, kStagePair = 1, kStageCaptureWhole = 18,
              kStageCaptureEyes = 19, kStageCaptureReadback = 20, kStagePublish = 30;
// Third state beside 0 and 1: the switch has not been looked up since the last session reset.
constexpr int kBaselineUnread = -1;

// Period and size the shed policy was last reset for. While `valid` is false the next pair takes
// its geometry as the first one, which is not counted as a budget reset.
struct ShedGeometry {
    bool valid;
    uint32_t period;
    uint16_t w, h;
};

RenderStereoStats s_stereo{};
StereoShedPolicy s_shed{};
ShedGeometry s_geometry{};
// Guards both pair kinds and the capture against being started from inside an eye's callback.
int s_pair_busy = 0;
int s_capture_mode = 0;
int s_baseline = kBaselineUnread;
// Zero means that no mod budget is set. The session reset leaves this value alone;
// `psx_mod_stereo_reset_budget` clears it.
double s_mod_budget_ms = 0.0;
// Updated only while the frame trace is enabled, and before the shed decision, so skipped pairs
// also count as the previous attempt.
uint64_t s_previous_pair_ms = 0;
bool s_previous_pair_valid = false;

struct StereoEyeContext {
    RenderPassCallback callback;
    void* user;
    uint32_t eye;
};

// Adapts the pair callback to the transaction's callback form. The transaction's own third
// argument is dropped and the callback gets the eye index, 0 or 1, from the context instead.
int stereo_eye_draw(CPUState* cpu, void* context, uint32_t) {
    const StereoEyeContext& c = *static_cast<const StereoEyeContext*>(context);
    return c.callback(cpu, c.user, c.eye);
}

// Accepts only values strictly between 0 and 1000 ms. Anything else, NaN included, becomes 0,
// which `shed_budget_ms` reads as unset.
double env_budget_ms() {
    const double v = fenwarp_switch::PSX_STEREO_SHED_BUDGET_MS().value_or(0.0);
    return v > 0.0 && v < kBudgetLimitMs ? v : 0.0;
}

// The rectangle may touch the right and bottom edges of VRAM but not cross them: x = 1000 with w =
// 24 ends at 1024 and passes, w = 25 is refused.
bool rectangle_ok(const RenderPassRequest& req) {
    return req.struct_size >= kRequestMinSize && req.w != 0 && req.h != 0 &&
           static_cast<uint32_t>(req.x) + req.w <= kVramWidth &&
           static_cast<uint32_t>(req.y) + req.h <= kVramHeight;
}

// Must run before `psx_cycle_count` is sampled. Otherwise cycles still pending at the start could
// be added later and make an unchanged checkpoint look changed. The hook may be null.
void flush_cycles() {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
}

uint32_t us_between(uint64_t start, uint64_t end) {
    return static_cast<uint32_t>(trace_ticks_to_us(end - start));
}

// Step 5: the budget, and a fresh policy whenever the pair geometry changes.
void configure_shed(const RenderPassRequest& req) {
    s_stereo.budget_ms = shed_budget_ms(req.alpha_q16);
    // Timings gathered for one period or size say little about another, so a change of any of the
    // three restarts the policy. Going from period 2 to 3 with the same rectangle is enough.
    if (!s_geometry.valid || s_geometry.period != req.alpha_q16 || s_geometry.w != req.w ||
        s_geometry.h != req.h) {
        if (s_geometry.valid) ++s_stereo.budget_resets;
        s_geometry = {true, req.alpha_q16, req.w, req.h};
        stereo_shed_policy_reset(&s_shed);
    }
    // Set for each pair and after the reset, because the budget can change through the
    // environment, a mod or the video timing while the geometry stays the same.
    stereo_shed_policy_set_budget(&s_shed, s_stereo.budget_ms);
}

void note_streak(uint64_t now) {
    s_stereo.shed_streak = stereo_shed_policy_streak_sheds(&s_shed);
    if (s_stereo.shed_streak > s_stereo.shed_streak_max)
        s_stereo.shed_streak_max = s_stereo.shed_streak;
    s_stereo.shed_streak_ms = stereo_shed_policy_streak_ms(&s_shed, now);
}

// Steps 8 to 12: both eyes from one checkpoint and the publish; 1 when published.
int run_eyes(CPUState* cpu, const RenderPassRequest& req, RenderPassCallback callback, void* user,
             int local, bool traced, uint64_t start_ticks, uint64_t cycle, uint64_t stores) {
    // These counters run for the whole session, so only a difference from their values here shows
    // that something happened during this pair.
    const uint64_t mismatches = g_rp.stats.verify_mismatch;
    const uint64_t aborted = g_rp.stats.aborted;
    const RenderPassRequest eye_req{kRequestMinSize, 0, req.x, req.y, req.w, req.h};
    for (uint32_t eye = 0; eye < 2; ++eye) {
        s_stereo.last_eye = static_cast<int32_t>(eye);
        // The eyes must start from the same guest state. Ahead of eye 1 this catches a first eye
        // that left the cycle or store count different from the values sampled by `render_pair`.
        if (psx_cycle_count != cycle || g_memory_bus.g_guest_store_count != stores) {
            render_pair_set_failure("checkpoint_changed");
            return 0;
        }
        StereoEyeContext context{callback, user, eye};
        // Adds the eye index to the eye 0 kind, so the eye 1 kind must directly follow it in the
        // enumeration, for stereo and local pairs alike.
        const int kind = static_cast<int>(eye) + (local ? kTxLocalPairEye0 : kTxStereoEye0);
        if (!render_transaction(cpu, &eye_req, stereo_eye_draw, &context, kind)) {
            // This is the fallback reason. If the transaction has already recorded a more precise
            // one, `render_pair_set_failure` keeps that.
            render_pair_set_failure(g_rp.stats.aborted != aborted ? "eye_abort"
                                                                  : "eye_refused_or_discarded");
            return 0;
        }
    }
    // Both eyes committed, but the pair is still dropped if a verify mismatch was counted or the
    // eyes began at different cycles. The hashes are compared only while verification is enabled.
    if (g_rp.stats.verify_mismatch != mismatches ||
        s_stereo.eye_cycles[0] != s_stereo.eye_cycles[1] ||
        (render_pass_verification_enabled() && s_stereo.eye_hashes[0] != s_stereo.eye_hashes[1])) {
        render_pair_set_failure("eye_checkpoint_mismatch");
        return 0;
    }
    const uint64_t publish_start = rp_gl_perf_ticks();
    // The pair time ends before the publish, so publish time is not charged against the shed
    // budget. If the publish fails, `render_pair` replaces this with the time up to its own
    // failure handling.
    s_stereo.last_pair_ms = ticks_to_ms(publish_start - start_ticks);
    // `attempts` still equals this pair's id here, because a nested request returns before it can
    // raise the counter.
    const int published = rp_gl_stereo_publish(s_stereo.attempts, cycle, s_stereo.eye_view);
    if (!published) render_pair_set_failure("pair_publish");
    if (traced) {
        const uint64_t ticks = rp_gl_perf_ticks() - publish_start;
        uint32_t us = static_cast<uint32_t>(trace_ticks_to_us(ticks));
        // A publish that took some ticks but less than a microsecond is reported as 1, to keep it
        // distinct from no time at all.
        if (us == 0 && ticks != 0) us = 1;
        psx_frame_trace_add(kStagePublish, us);
        double scene_ms = 0.0, present_ms = 0.0;
        int32_t age = 0;
        if (rp_gl_perf_latest_gpu(&scene_ms, &present_ms, &age))
            psx_frame_trace_gpu_sample(static_cast<int32_t>(scene_ms * kUsPerMs),
                                       static_cast<int32_t>(present_ms * kUsPerMs), age);
    }
    return published;
}

// Returns 1 only for a published pair. A 0 can mean nested, refused, shed or failed; the
// statistics tell the last three apart, while a nested call leaves no mark in them.
int render_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback callback,
                void* user, int local) {
    if (s_pair_busy) return 0;
    const uint64_t pair_id = ++s_stereo.attempts;
    s_stereo.last_eye = -1;
    if (cpu == nullptr || req == nullptr || callback == nullptr || !rectangle_ok(*req) ||
        req->alpha_q16 < 1 || req->alpha_q16 > kMaxPeriod) {
        ++s_stereo.refused;
        // Assigned directly, because `render_pair_set_failure` would keep a reason left over from
        // an earlier attempt; the field is cleared only once a pair really starts.
        s_stereo.last_failure = "arguments";
        return 0;
    }
    if (transaction_status(local ? kGlLocalPairEye : kGlStereoEye) != kRpReady) {
        ++s_stereo.refused;
        s_stereo.last_failure = "status";
        return 0;
    }
    // One clock reading serves the shed decision, the streak length and the policy's note of this
    // pair, so they all refer to the start of the attempt.
    const uint64_t now = psx_host_mono_ms();
    const bool traced = psx_frame_trace_enabled() != 0;
    bool opened = false;
    if (traced) {
        // The trace frame may already be open. Only a pair that opened it commits it, on the shed
        // path as well as at the end.
        opened = psx_frame_trace_open() != 0;
        if (s_previous_pair_valid)
            psx_frame_trace_add(kStageSincePrevious,
                                static_cast<uint32_t>((now - s_previous_pair_ms) * kUsPerMs));
        s_previous_pair_ms = now;
        s_previous_pair_valid = true;
        psx_frame_trace_attempt(pair_id, 0, 0);
    }
    configure_shed(*req);
    // Local pairs are never shed. A shed pair leaves before any guest or OpenGL pair state is
    // touched and counts as a stale frame, not as a failure.
    if (!local && stereo_shed_policy_should_shed(&s_shed, now)) {
        ++s_stereo.shed;
        ++s_stereo.stale_frames;
        note_streak(now);
        s_stereo.shedding = 1;
        if (traced) {
            psx_frame_trace_attempt(pair_id, static_cast<int32_t>(s_stereo.shed_streak),
                                    static_cast<int32_t>(s_stereo.shed_streak_ms));
            psx_frame_trace_flag(kFlagStaleShed);
            if (opened) psx_frame_trace_commit();
        }
        return 0;
    }
    // Getting this far means that the pair will run, so a streak shown in the statistics is over.
    // A local pair ends it too.
    if (s_stereo.shed_streak > 0) {
        std::fprintf(stderr, "fenwarp: stereo shed streak ended after %llu skipped, %u ms\n",
                     static_cast<unsigned long long>(s_stereo.shed_streak),
                     s_stereo.shed_streak_ms);
        s_stereo.shed_streak = 0;
        s_stereo.shed_streak_ms = 0;
    }
    s_stereo.shedding = s_shed.shedding;

    // From here the order matters: flush, sample the two counters, clear the last pair's results,
    // then mark the pair busy. The samples are what `run_eyes` checks each eye against.
    flush_cycles();
    const uint64_t cycle = psx_cycle_count;
    const uint64_t stores = g_memory_bus.g_guest_store_count;
    // Must be null before the eyes run, since the first reason recorded wins.
    s_stereo.last_failure = nullptr;
    std::memset(s_stereo.eye_cycles, 0, sizeof s_stereo.eye_cycles);
    std::memset(s_stereo.eye_hashes, 0, sizeof s_stereo.eye_hashes);
    rp_gl_stereo_stage_reset();
    s_pair_busy = 1;
    ++g_rp.plan_serial;
    rp_baseline_clear();
    const uint64_t start_ticks = rp_gl_perf_ticks();

    const int published =
        run_eyes(cpu, *req, callback, user, local, traced, start_ticks, cycle, stores);
    if (!published) {
        s_stereo.last_pair_ms = ticks_to_ms(rp_gl_perf_ticks() - start_ticks);
        ++s_stereo.failed;
        s_stereo.last_failed_attempt = pair_id;
        s_stereo.last_failed_eye = s_stereo.last_eye;
        s_stereo.last_failed_reason = s_stereo.last_failure;
        // `last_pair_id` moves only on success, so this names the most recent published pair, or 0
        // if the session has none.
        s_stereo.retained_pair_id = s_stereo.last_pair_id;
        rp_gl_stereo_stage_reset();
    } else {
        ++s_stereo.pairs;
        s_stereo.last_pair_id = pair_id;
        s_stereo.last_guest_cycle = cycle;
    }
    // Failed pairs are reported as well, with their time and the result flag, so the policy hears
    // of each pair that ran.
    stereo_shed_policy_note_pair(&s_shed, s_stereo.last_pair_ms, now, published);
    s_stereo.avg_pair_ms = stereo_shed_policy_avg_ms(&s_shed);
    s_stereo.last_pair_age_ms = stereo_shed_policy_pair_age_ms(&s_shed, now);
    s_stereo.shedding = s_shed.shedding;
    if (!published) ++s_stereo.stale_frames;
    if (traced) {
        psx_frame_trace_add(kStagePair, static_cast<uint32_t>(s_stereo.last_pair_ms * kUsPerMs));
        psx_frame_trace_result(published, published ? pair_id : 0,
                               published ? -1 : s_stereo.last_failed_eye,
                               published ? nullptr : s_stereo.last_failure);
        if (opened) psx_frame_trace_commit();
    }
    s_pair_busy = 0;
    return published;
}

} // namespace

int render_pair_in_progress() {
    return s_pair_busy;
}

int render_pair_capture_mode() {
    return s_capture_mode;
}

int baseline_reuse_enabled() {
    if (s_baseline == kBaselineUnread) {
        s_baseline = fenwarp_switch::PSX_STEREO_BASELINE() ? 1 : 0;
    }
    return s_baseline;
}

void render_pair_baseline_mismatch() {
    // Returning early when reuse is already off keeps the message to one per session. An unread
    // switch is forced to off too, so the environment cannot turn reuse on again before the next
    // reset.
    if (s_baseline == 0) return;
    s_baseline = 0;
    std::fprintf(stderr, "fenwarp: pair baseline reuse disabled after a restore-verify mismatch\n");
}

void render_pair_set_failure(const char* reason) {
    // Keeps the first reason, which is closest to the cause. The pointer is stored, not the text,
    // so the text must outlive the statistics.
    if (s_stereo.last_failure == nullptr) s_stereo.last_failure = reason;
}

void render_stereo_note_checkpoint(int reused, uint64_t ram_bytes) {
    if (reused) {
        ++s_stereo.checkpoint_reuses;
        return;
    }
    ++s_stereo.checkpoint_saves;
    s_stereo.checkpoint_ram_bytes += ram_bytes;
}

void render_stereo_note_eye_start(int eye, uint64_t cycles, uint64_t hash) {
    // Masking with 1 keeps the index inside the two-entry arrays for any `eye` value.
    s_stereo.eye_cycles[eye & 1] = cycles;
    s_stereo.eye_hashes[eye & 1] = hash;
}

void render_stereo_note_eye_view(int eye, const int32_t view[3]) {
    std::memcpy(s_stereo.eye_view[eye & 1], view, sizeof s_stereo.eye_view[0]);
}

void render_stereo_reset_session() {
    s_stereo = RenderStereoStats{};
    // Zeroed statistics would read as eye 0 attempted, so -1 stands for none.
    s_stereo.last_eye = -1;
    s_pair_busy = 0;
    s_capture_mode = 0;
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
    s_geometry = ShedGeometry{};
    s_baseline = kBaselineUnread;
    rp_gl_stereo_reset();
}

// The environment wins over the mod budget, which wins over the derived one. At 564480 cycles per
// vblank and period 2 the derived budget is 1128960 / 33868.8 = 33.3 ms, times 0.8, about 26.7 ms.
double shed_budget_ms(uint32_t period) {
    if (const double env = env_budget_ms(); env > 0.0) {
        s_stereo.budget_source = 2;
        return env;
    }
    if (s_mod_budget_ms > 0.0) {
        s_stereo.budget_source = 1;
        return s_mod_budget_ms;
    }
    s_stereo.budget_source = 0;
    return static_cast<double>(g_video_timing.g_psx_vblank_cycles) * period / kCyclesPerMs *
           kBudgetShare;
}

void render_stereo_get_stats(RenderStereoStats* out) {
    if (out != nullptr) *out = s_stereo;
}

extern "C" {

int psx_mod_render_stereo(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                          void* user) {
    return render_pair(cpu, req, cb, user, 0);
}

int psx_mod_render_local_pair(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                              void* user) {
    return render_pair(cpu, req, cb, user, 1);
}

int psx_mod_render_capture_rgba_pair(CPUState* cpu, const RenderPassRequest* req,
                                     RenderPassCallback cb, void* user0, void* user1, uint8_t* out,
                                     uint32_t capacity) {
    // `out` must hold both images, so 320 by 240 needs 320 * 240 * 8 = 614400 bytes. The product
    // is taken in 64 bits so that it cannot wrap. Each eye needs its own non-null user pointer.
    if (cpu == nullptr || req == nullptr || cb == nullptr || user0 == nullptr || user1 == nullptr ||
        out == nullptr || s_pair_busy || !rectangle_ok(*req) ||
        capacity < static_cast<uint64_t>(req->w) * req->h * kBytesPerCapturePixel ||
        transaction_status(kGlStereoEye) != kRpReady)
        return 0;
    flush_cycles();
    const uint64_t start = rp_gl_perf_ticks();
    s_pair_busy = 1;
    ++g_rp.plan_serial;
    rp_gl_stereo_stage_reset();
    RenderPassRequest eye_req = *req;
    eye_req.alpha_q16 = 0;
    s_capture_mode = 1;
    rp_baseline_clear();
    const uint64_t cycle = psx_cycle_count;
    const uint64_t stores = g_memory_bus.g_guest_store_count;
    int committed = render_transaction(cpu, &eye_req, cb, user0, kTxStereoEye0);
    // If the first eye moved the guest counters, its baseline no longer describes the current
    // state and must not be reused by the second. Unlike `run_eyes`, the capture then goes on
    // instead of failing.
    if (psx_cycle_count != cycle || g_memory_bus.g_guest_store_count != stores) rp_baseline_clear();
    if (committed) committed = render_transaction(cpu, &eye_req, cb, user1, kTxStereoEye1);
    s_capture_mode = 0;
    rp_baseline_clear();
    const uint64_t eyes_end = rp_gl_perf_ticks();
    psx_frame_trace_add(kStageCaptureEyes, us_between(start, eyes_end));
    // Readback happens only when both eyes committed; otherwise the call returns 0 without handing
    // `out` to it.
    const int result = committed ? rp_gl_stereo_stage_readback_pair(req->w, req->h, out) : 0;
    const uint64_t readback_end = rp_gl_perf_ticks();
    psx_frame_trace_add(kStageCaptureReadback, us_between(eyes_end, readback_end));
    rp_gl_stereo_stage_reset();
    s_pair_busy = 0;
    psx_frame_trace_add(kStageCaptureWhole, us_between(start, rp_gl_perf_ticks()));
    return result;
}

void psx_mod_stereo_reset_budget() {
    stereo_shed_policy_reset(&s_shed);
    // With the geometry forgotten, the next pair resets the policy once more but does not count
    // it, so this call adds exactly one to `budget_resets`.
    s_geometry = ShedGeometry{};
    s_mod_budget_ms = 0.0;
    ++s_stereo.budget_resets;
}

void psx_mod_stereo_set_budget_ms(double ms) {
    // A value outside the open range 0 to 1000 removes the mod budget instead of being clamped.
    s_mod_budget_ms = ms > 0.0 && ms < kBudgetLimitMs ? ms : 0.0;
}

} // extern "C"
