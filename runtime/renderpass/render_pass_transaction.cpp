/*
 * Runs a guest callback as a transaction: the callback may draw, and afterwards the console goes
 * back to its checkpoint, so that only the drawing can remain. render_transaction drives the fixed
 * order of checks, GL begin, checkpoint, frozen guest time, callback, GL end, restore and optional
 * verification. While the callback runs, the watchdog and the device read check can throw out of
 * it; both count in g_rp.stats, where enough faults turn passes off until the session is reset.
 * The s_ variables hold the running transaction's state and what the next one may reuse. One
 * transaction runs at a time, and a nested call is refused.
 */
#include "host/host_mod_present.h"
#include "host_base/host_clock.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/host_frame_trace.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "renderpass/render_pass_checkpoint.h"
#include "renderpass/render_pass_gl.h"
#include "renderpass/render_pass_internal.h"
#include "renderpass/render_pass_pair.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"

#include <cstdio>
#include <cstring>

// Initialised by position, so a change to the member order of RenderPassShared has to be mirrored
// here.
RenderPassShared g_rp{{}, 0, 2, 0, 0, -1, {}, {}};

namespace {

// Thrown by a refused device read or the watchdog while the callback runs, caught only by
// render_transaction: the guest code between is abandoned and the checkpoint puts it back. Not a
// std::exception, so no handler for those swallows it on the way.
struct RenderPassAbort {};

// The largest accepted override is one below this default, so the environment setting can shorten
// the watchdog but not lengthen it.
constexpr uint64_t kWatchdogDefault = 8000000;
constexpr int64_t kWatchdogMin = 1000;
constexpr int64_t kWatchdogMax = 7999999;
constexpr uint64_t kFaultLimit = 8;
constexpr uint64_t kLoggedFaults = 4;
constexpr uint64_t kLoggedMismatches = 8;
constexpr double kAvgKeep = 0.9;
constexpr uint32_t kMsPerSecond = 1000;
constexpr double kUsPerSecond = 1000000.0;
constexpr uint32_t kRaRegister = 31;
constexpr uint32_t kQ16Max = 65535;
constexpr uint32_t kRequestMinSize = 16;
constexpr uint32_t kTraceFlagReused = 256;
constexpr uint64_t kUploadBytesPerPixel = 2;
// Trace stages of an eye: begin, guest, end and restore; eye 0 first, then the others.
constexpr int kStageEye0 = 2, kStageEyeOther = 6, kStageCheckpoint = 29;

struct ReadBlock {
    uint32_t lo, hi; // inclusive
};
// Devices the checkpoint cannot undo: SIO, CD-ROM, MDEC and SPU.
constexpr ReadBlock kRefusedReads[] = {
    {0x1F801040, 0x1F80105F},
    {0x1F801800, 0x1F801803},
    {0x1F801820, 0x1F801827},
    {0x1F801C00, 0x1F801FFF},
};

// Plan serial, cycle count and guest store count as they stood right after the last restore. If
// all three still match, nothing they track has moved since then.
struct RestoreMarkers {
    int valid;
    uint64_t plan, cycle, stores;
};

RenderPassAttempt s_attempt{};
// Nonzero from just before the callback until close_guest_side has finished; transaction_status
// answers kRpBusy meanwhile.
int s_nesting = 0;
// Set only while render_transaction's try block is there to catch RenderPassAbort. With it clear,
// a fault is recorded but nothing is thrown.
int s_abort_armed = 0;
CPUState* s_pass_cpu = nullptr;
// Stays set for the rest of the transaction, so a refused read blocks the commit even if the
// callback returns normally.
int s_device_read_fault = 0;
int s_local_scope = 0;
RestoreMarkers s_restored{};
// Set when the last completed transaction was a committed eye that also passed verification, if
// that is on. The next eye may then ask checkpoint_save to reuse the baseline.
int s_baseline_ready = 0;
char s_abort_detail[kRenderAbortDetailChars] = {};
PlatformEnvCached<uint64_t> s_watchdog;
double s_ms_per_tick = 0.0, s_us_per_tick = 0.0;

// Both this range test and status_type compare kinds by value, so the order of the kTx constants
// matters.
bool eye_kind(int kind) {
    return kind >= kTxStereoEye0 && kind <= kTxLocalPairEye1;
}

int status_type(int kind) {
    if (kind == kTxPass) return kGlPass;
    if (kind == kTxLocalView) return kGlLocalView;
    return kind <= kTxStereoEye1 ? kGlStereoEye : kGlLocalPairEye;
}

// A zero frequency gives a factor of 1.0, which avoids a division by zero. With 10,000,000 ticks
// per second and 1000 ms per second the factor is 0.0001, so 50,000 ticks become 5 ms.
double per_tick(double units_per_second) {
    const uint64_t frequency = rp_gl_perf_frequency();
    return frequency == 0 ? 1.0 : units_per_second / static_cast<double>(frequency);
}

double ms_since(uint64_t start, uint64_t now) {
    return ticks_to_ms(now - start);
}

// An average of zero counts as not started and takes the first sample whole. After that each
// sample weighs a tenth: average 10 and sample 20 give 0.9 * 10 + 0.1 * 20 = 11.
void running_average(double* average, double sample) {
    *average = *average > 0.0 ? kAvgKeep * *average + (1.0 - kAvgKeep) * sample : sample;
}

int verify_on() {
    return fenwarp_switch::PSX_RENDER_PASS_VERIFY() ? 1 : 0;
}

// Disarms before throwing, so nothing that runs during the unwinding can throw a second abort.
void abort_now() {
    s_abort_armed = 0;
    throw RenderPassAbort{};
}

// Called by the cycle freeze when the pass exceeds its guest cycle budget. The watchdog_fired flag
// outlives the throw and lets render_transaction name the cause once the console is restored.
void watchdog_overrun(uint64_t) {
    RenderPassStats& st = g_rp.stats;
    ++st.watchdog;
    st.watchdog_fired = 1;
    if (st.watchdog <= kLoggedFaults && s_pass_cpu != nullptr)
        std::fprintf(stderr,
                     "fenwarp: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X "
                     "last_store=0x%08X\n",
                     s_pass_cpu->pc, g_dispatch.g_debug_current_func_addr,
                     s_pass_cpu->gpr[kRaRegister], g_debug_last_store_pc);
    if (s_abort_armed) abort_now();
}

// Counts a rolled back pass and logs the first four. The limit adds up the single faults, not the
// passes: 5 leaks, 2 watchdog hits and 1 device read make 8 and disable passes, and so does one
// pass with 8 leaks.
void note_fault(const char* reason) {
    RenderPassStats& st = g_rp.stats;
    ++st.aborted;
    if (st.aborted <= kLoggedFaults) {
        const bool detail = s_abort_detail[0] != '\0';
        std::fprintf(stderr, "fenwarp: render pass rolled back (%s%s%s)\n", reason,
                     detail ? "; restored skipped exits: " : "", detail ? s_abort_detail : "");
    }
    // Cleared even when nothing was logged, so the text cannot be attached to a later fault. The
    // copy in last_abort_detail remains.
    s_abort_detail[0] = '\0';
    if (st.vram_leaks + st.watchdog + st.device_reads >= kFaultLimit && !st.disabled) {
        st.disabled = 1;
        std::fprintf(stderr, "fenwarp: render passes disabled for this session after %u faults\n",
                     static_cast<unsigned>(kFaultLimit));
    }
}

void clear_sub_stages() {
    std::memset(g_rp.sub_open, 0, sizeof g_rp.sub_open);
    std::memset(g_rp.sub_start, 0, sizeof g_rp.sub_start);
}

// struct_size is read first, and the other fields only if the caller's struct is large enough to
// hold them. A short request is still recorded with its size.
void copy_request(RenderPassAttempt* a, const RenderPassRequest* req) {
    if (req == nullptr) return;
    a->struct_size = req->struct_size;
    if (req->struct_size < kRequestMinSize) return;
    a->alpha_q16 = req->alpha_q16;
    a->x = req->x;
    a->y = req->y;
    a->w = req->w;
    a->h = req->h;
}

// The alpha range of 1 to 65535 applies to kTxPass alone; the other kinds are accepted with any
// alpha. An empty rectangle is refused for every kind.
bool arguments_ok(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb, int kind) {
    if (cpu == nullptr || req == nullptr || cb == nullptr) return false;
    if (req->struct_size < kRequestMinSize || req->w == 0 || req->h == 0) return false;
    return kind != kTxPass || (req->alpha_q16 >= 1 && req->alpha_q16 <= kQ16Max);
}

// Tells rp_gl_begin whether the guest stands exactly where the last restore left it. A local view,
// or a pass with an open generation pending, always counts as changed.
bool state_unchanged(int kind) {
    if (kind == kTxLocalView || (kind == kTxPass && g_rp.open_generation)) return false;
    return s_restored.valid && s_restored.plan == g_rp.plan_serial &&
           s_restored.cycle == psx_cycle_count &&
           s_restored.stores == g_memory_bus.g_guest_store_count;
}

// Trace sampling of an eye transaction: the counters before the pass.
struct TraceSample {
    int32_t prims = 0, textured = 0;
    uint64_t uploaded = 0;
};

// Turns the five tick marks into four stage lengths. Stereo eye 0 fills stages 2 to 5, the other
// eye kinds 6 to 9. Primitive and upload counters only grow in meaning as differences from the
// sample taken before the pass.
void trace_eye(int kind, const TraceSample& before, const uint64_t* ticks, uint64_t leaks,
               int reused) {
    const int eye = kind & 1;
    const int first = kind == kTxStereoEye0 ? kStageEye0 : kStageEyeOther;
    for (int i = 0; i < 4; ++i)
        psx_frame_trace_add(first + i,
                            static_cast<uint32_t>(trace_ticks_to_us(ticks[i + 1] - ticks[i])));
    TraceSample after;
    rp_gl_scene_prims(&after.prims, &after.textured);
    psx_frame_trace_draw(eye, after.prims - before.prims, after.textured - before.textured);
    psx_frame_trace_eye_cycles(eye, static_cast<int32_t>(g_rp.stats.guest_cycles_last));
    psx_frame_trace_gpu(kUploadBytesPerPixel * (rp_gl_uploaded_pixels() - before.uploaded),
                        static_cast<uint32_t>(leaks));
    // Ends the sampling, so later work is not booked to this eye.
    g_rp.sub_eye = -1;
    clear_sub_stages();
    if (reused) psx_frame_trace_flag(kTraceFlagReused);
}

// Leaves the guest side of a transaction: scopes closed, the checkpoint restored, guest time
// running again.
void close_guest_side(CPUState* cpu, PsxCycleFreezeSnapshot* freeze) {
    s_local_scope = 0;
    gpu_ws_set_local_view_scope(0);
    gpu_render_projective_end();
    checkpoint_restore(cpu);
    psx_cycle_freeze_end(freeze);
    // Cleared last: until the restore is complete, a new transaction must still be told kRpBusy.
    s_nesting = 0;
}

} // namespace

// Values outside 1000 to 7999999 fall back to the default: 500 or an unset variable gives 8000000,
// while 20000 is taken as it is and logged.
uint64_t watchdog_cycles() {
    return s_watchdog.get([] {
        const int64_t v = fenwarp_switch::PSX_RENDER_PASS_WATCHDOG().value_or(0);
        if (v < kWatchdogMin || v > kWatchdogMax) return kWatchdogDefault;
        std::fprintf(stderr,
                     "fenwarp: render pass watchdog lowered to %llu guest cycles "
                     "(PSX_RENDER_PASS_WATCHDOG)\n",
                     static_cast<unsigned long long>(v));
        return static_cast<uint64_t>(v);
    });
}

// Stores a copy in the stats, so the failure of a nested call survives its local record.
void rp_fail(RenderPassAttempt* attempt, const char* reason, uint32_t status) {
    attempt->reason = reason;
    attempt->status = status;
    g_rp.stats.last_failure = *attempt;
}

double ticks_to_ms(uint64_t ticks) {
    // Zero means not computed yet. per_tick returns a positive factor, so the frequency is asked
    // for once.
    if (s_ms_per_tick == 0.0) s_ms_per_tick = per_tick(kMsPerSecond);
    return static_cast<double>(ticks) * s_ms_per_tick;
}

void rp_baseline_clear() {
    s_baseline_ready = 0;
}

uint64_t trace_ticks_to_us(uint64_t ticks) {
    if (s_us_per_tick == 0.0) s_us_per_tick = per_tick(kUsPerSecond);
    return static_cast<uint64_t>(static_cast<double>(ticks) * s_us_per_tick);
}

int render_pass_verification_enabled() {
    return verify_on();
}

int render_pass_netplay_enabled() {
    return g_rp.netplay_allowed;
}

int psx_mod_local_view_scope() {
    return s_local_scope;
}

void render_pass_register() {
    // Static, because render_pass_set_answers receives its address and the table must outlive this
    // call. The entries are matched by position.
    static constexpr RenderPassAnswers kAnswers = {
        render_pass_mmio_read_allowed, render_pass_verification_enabled,
        render_pass_netplay_enabled,   render_pass_get_stats,
        render_stereo_get_stats,       psx_projection_reset_session,
        psx_mod_local_view_scope};
    render_pass_set_answers(&kAnswers);
}

// The first matching reason wins, so a disabled session hides all the others. Callers treat any
// nonzero answer as a refusal, which means that kRpReady has to be zero.
int transaction_status(int type) {
    if (g_rp.stats.disabled) return kRpDisabled;
    const int netplay = psx_netplay_active();
    // The two local types exclude each other: a local view needs netplay to be active, a local
    // pair eye needs it not to be.
    if (type == kGlLocalView && !netplay) return kRpNotNow;
    if (type == kGlLocalPairEye && netplay) return kRpNotNow;
    if ((type == kGlPass || type == kGlStereoEye) && netplay && !g_rp.netplay_allowed)
        return kRpNotNow;
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || psx_rewind_is_open() ||
        g_ls_mode != 0 || g_ls_replay_active)
        return kRpNotNow;
    if (psx_presentation_fast_forward()) return kRpFastForward;
    if (const int code = rp_gl_unavailable(type)) return code;
    if (s_nesting || g_cycle_accounting.g_psx_guest_time_frozen || psx_get_in_exception() ||
        dma_gpu_linked_list_active())
        return kRpBusy;
    return kRpReady;
}

// Outside a pass every read is allowed. Inside one, an address in a refused block is recorded and
// the callback abandoned. Block ends are inclusive: 0x1F80105F is refused, 0x1F801060 is not.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    if (!g_cycle_accounting.g_psx_render_pass_active) return 1;
    bool refused = false;
    for (const ReadBlock& block : kRefusedReads)
        refused = refused || (address >= block.lo && address <= block.hi);
    if (!refused) return 1;
    RenderPassStats& st = g_rp.stats;
    s_device_read_fault = 1;
    ++st.device_reads;
    st.last_device_read = address;
    st.last_device_read_width = width;
    if (st.device_reads <= kLoggedFaults && s_pass_cpu != nullptr)
        std::fprintf(stderr,
                     "fenwarp: render pass device read=0x%08X pc=0x%08X function=0x%08X "
                     "ra=0x%08X last_store=0x%08X\n",
                     address, s_pass_cpu->pc, g_dispatch.g_debug_current_func_addr,
                     s_pass_cpu->gpr[kRaRegister], g_debug_last_store_pc);
    // Writes to the running transaction's own record; its status field is left alone, unlike in
    // rp_fail.
    s_attempt.reason = "device_read";
    st.last_failure = s_attempt;
    if (s_abort_armed) abort_now();
    return 0;
}

// Returns 1 only if the drawing was committed and, for an eye, verification found no mismatch.
// Each refusal before the callback returns 0, after undoing whatever had been opened by then.
int render_transaction(CPUState* cpu, const RenderPassRequest* req, RenderPassCallback cb,
                       void* user, int kind) {
    RenderPassStats& st = g_rp.stats;
    // A call from inside a running transaction is refused below; it keeps its own record so the
    // running transaction's attempt and trace stages stay its own.
    RenderPassAttempt nested_attempt{};
    const bool nested = s_nesting != 0;
    RenderPassAttempt& a = nested ? nested_attempt : s_attempt;
    if (!nested) {
        a = RenderPassAttempt{};
        clear_sub_stages();
        g_rp.sub_eye = -1;
    }
    const int type = status_type(kind);
    a.attempt = ++st.pass_attempts;
    a.plan = g_rp.plan_serial;
    a.guest_cycle = psx_cycle_count;
    copy_request(&a, req);
    if (!arguments_ok(cpu, req, cb, kind)) {
        ++st.argument_refused;
        // The status is recorded as extra information here; it can be kRpReady, since the
        // arguments alone caused the refusal.
        rp_fail(&a, "arguments", static_cast<uint32_t>(transaction_status(type)));
        return 0;
    }
    if (const int status = transaction_status(type)) {
        ++st.status_refused;
        rp_fail(&a, "status", static_cast<uint32_t>(status));
        return 0;
    }
    // Flushing can move psx_cycle_count, so the attempt's cycle is read again afterwards and the
    // comparison in state_unchanged sees the settled count.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    a.guest_cycle = psx_cycle_count;
    // Ticks at the start and at the ends of the begin, guest, end and restore stages.
    uint64_t ticks[5] = {rp_gl_perf_ticks(), 0, 0, 0, 0};
    const bool eye = eye_kind(kind);
    TraceSample before;
    if (eye && !render_pair_capture_mode() && psx_frame_trace_enabled()) {
        rp_gl_scene_prims(&before.prims, &before.textured);
        before.uploaded = rp_gl_uploaded_pixels();
        g_rp.sub_eye = kind & 1;
    }
    const int unchanged = state_unchanged(kind) ? 1 : 0;
    if (!rp_gl_begin(kind, *req, g_rp.open_generation, static_cast<int>(g_rp.plan_period),
                     unchanged)) {
        rp_gl_begin_diag(&a.gl);
        ++st.begin_refused;
        rp_fail(&a, a.gl.reason ? a.gl.reason : "gl_begin", a.gl.status);
        return 0;
    }
    // Consumed only by a begin that succeeded; a refused one leaves the generation for the next
    // attempt.
    g_rp.open_generation = 0;
    const uint32_t leaks_before = rp_gl_leaks();
    const int reuse = eye && s_baseline_ready && baseline_reuse_enabled() ? 1 : 0;
    const uint64_t checkpoint_start = rp_gl_perf_ticks();
    if (!checkpoint_save(cpu, reuse)) {
        rp_gl_begin_diag(&a.gl);
        ++st.checkpoint_refused;
        // Read before transaction_end, so it describes the moment of the failure and not the state
        // after the cleanup.
        const uint32_t status = static_cast<uint32_t>(transaction_status(type));
        transaction_end(kind, 0, 0);
        rp_fail(&a, checkpoint_failure() ? checkpoint_failure() : "checkpoint", status);
        return 0;
    }
    if (eye && !reuse && g_rp.sub_eye >= 0)
        psx_frame_trace_add(kStageCheckpoint, static_cast<uint32_t>(trace_ticks_to_us(
                                                  rp_gl_perf_ticks() - checkpoint_start)));
    const bool projective = eye && !render_pair_capture_mode();
    if (projective && !gpu_render_projective_begin()) {
        rp_gl_begin_diag(&a.gl);
        const uint32_t status = static_cast<uint32_t>(transaction_status(type));
        // The checkpoint already exists here, so it must be restored as well. Nesting and the
        // cycle freeze have not started yet and need no undoing.
        transaction_end(kind, 0, 0);
        checkpoint_restore(cpu);
        rp_fail(&a, "projective_pgxp", status);
        return 0;
    }
    render_stereo_note_checkpoint(reuse, checkpoint_ram_bytes());
    const int verify = verify_on();
    // Taken after the checkpoint and before the callback, this is the value the restored console
    // has to reproduce.
    const uint64_t before_hash = verify ? state_hash(cpu) : 0;
    s_nesting = 1;
    s_device_read_fault = 0;
    const uint64_t cycle_start = psx_cycle_count;
    if (eye) render_stereo_note_eye_start(kind & 1, cycle_start, before_hash);
    ticks[1] = rp_gl_perf_ticks();

    PsxCycleFreezeSnapshot freeze{};
    psx_cycle_freeze_begin(&freeze, watchdog_cycles(), watchdog_overrun);
    // The local scope covers local views, both eyes of a local pair, and ordinary passes made
    // during netplay.
    if (kind == kTxLocalView || kind >= kTxLocalPairEye0 ||
        (kind == kTxPass && g_rp.netplay_allowed && psx_netplay_active())) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }
    int result = 0;
    s_pass_cpu = cpu;
    // Armed only now, directly before the try block: a RenderPassAbort thrown any earlier would
    // have no handler.
    s_abort_armed = 1;
    try {
        result = cb(cpu, user, req->alpha_q16);
        s_abort_armed = 0;
        // A zero from the callback is its own request to drop the drawing. It counts as discarded
        // and, without a fault, not as aborted.
        if (result == 0) ++st.discarded;
        // Unbalanced nesting makes an eye fail, while an ordinary pass only has the mismatch
        // counted and logged.
        if (verify && !nesting_balanced()) {
            ++st.verify_mismatch;
            if (eye) result = 0;
            std::fprintf(stderr, "fenwarp: RENDER PASS VERIFY mismatch (host nesting not "
                                 "balanced after the pass)\n");
        }
    } catch (const RenderPassAbort&) {
        s_abort_armed = 0;
        // The abandoned code can leave cycles pending; they are flushed while guest time is still
        // frozen, before the restore.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        if (nesting_describe(freeze.bb_defer, s_abort_detail, sizeof s_abort_detail) > 0)
            ++st.nesting_repairs;
        std::memcpy(st.last_abort_detail, s_abort_detail, sizeof s_abort_detail);
        result = 0;
    } catch (...) {
        // Another escape from the guest code (the core's own) leaves the pass unfinished: the
        // drawing is discarded and the console put back before it travels on.
        s_abort_armed = 0;
        s_pass_cpu = nullptr;
        transaction_end(kind, 0, 0);
        close_guest_side(cpu, &freeze);
        throw;
    }
    // Has to be read before close_guest_side ends the freeze, while the count still includes the
    // callback's cycles.
    st.guest_cycles_last = psx_cycle_count - cycle_start;
    clear_sub_stages();
    if (eye) {
        int32_t view[3] = {};
        gte_render_view_get(view);
        render_stereo_note_eye_view(kind & 1, view);
    }
    s_pass_cpu = nullptr;
    ticks[2] = rp_gl_perf_ticks();

    const uint32_t new_leaks = rp_gl_leaks() - leaks_before;
    // All three conditions must hold. If the callback returns 1 but 3 leaks were counted, commit
    // is false, vram_leaks grows by 3 and transaction_end gets alpha 0.
    const bool commit = new_leaks == 0 && !s_device_read_fault && result != 0;
    if (new_leaks != 0) st.vram_leaks += new_leaks;
    int committed = transaction_end(kind, commit ? req->alpha_q16 : 0, commit ? 1 : 0);
    // The GL side can still turn a commit down, so both must agree.
    committed = commit && committed;
    if (eye && commit && !committed) render_pair_set_failure("eye_capture");
    ticks[3] = rp_gl_perf_ticks();

    // Runs for committed passes too: the picture may stay, but the guest's changes to the console
    // do not.
    close_guest_side(cpu, &freeze);
    // Recorded after the restore, so the markers hold the put-back values. A committed local view
    // leaves them invalid, and the next transaction counts as changed.
    s_restored = {!(kind == kTxLocalView && committed), g_rp.plan_serial, psx_cycle_count,
                  g_memory_bus.g_guest_store_count};
    ticks[4] = rp_gl_perf_ticks();
    // These averages run from the start of the transaction and are not stage lengths. With marks
    // at 0, 2, 9, 10 and 12 ms the samples are 2, 9, 10 and 12, while trace_eye reports 2, 7, 1
    // and 2.
    running_average(&st.avg_begin_ms, ms_since(ticks[0], ticks[1]));
    running_average(&st.avg_guest_ms, ms_since(ticks[0], ticks[2]));
    running_average(&st.avg_end_ms, ms_since(ticks[0], ticks[3]));
    running_average(&st.avg_restore_ms, ms_since(ticks[0], ticks[4]));
    if (g_rp.sub_eye >= 0) trace_eye(kind, before, ticks, new_leaks, reuse);

    int answer = committed ? 1 : 0;
    if (verify) {
        const uint64_t after_hash = state_hash(cpu);
        ++st.verify_checks;
        if (after_hash != before_hash || !rp_gl_verify_vram()) {
            ++st.verify_mismatch;
            if (eye) {
                render_pair_set_failure("restore_verify");
                // With a reused baseline, the baseline itself may be the cause of the mismatch, so
                // it is reported separately.
                if (reuse) render_pair_baseline_mismatch();
                answer = 0;
            }
            if (st.verify_mismatch <= kLoggedMismatches)
                std::fprintf(stderr,
                             "fenwarp: RENDER PASS VERIFY mismatch (state %016llx -> "
                             "%016llx)\n",
                             static_cast<unsigned long long>(before_hash),
                             static_cast<unsigned long long>(after_hash));
            s_baseline_ready = 0;
        } else {
            s_baseline_ready = eye && committed ? 1 : 0;
        }
    } else {
        // Any other transaction that gets this far clears the flag, so reuse needs a committed eye
        // directly before it.
        s_baseline_ready = eye && committed ? 1 : 0;
    }
    const uint64_t end = rp_gl_perf_ticks();
    st.last_pass_ms = ms_since(ticks[0], end);
    running_average(&st.avg_pass_ms, st.last_pass_ms);
    if (kind == kTxPass) rp_gl_note_cost(end - ticks[0]);
    // A committed local view leaves early: it has its own counter, is not part of st.passes and
    // invalidates netplay's local view request.
    if (kind == kTxLocalView && committed) {
        ++st.local_views;
        psx_netplay_local_view_clear();
        st.watchdog_fired = 0;
        return 1;
    }
    // Only one cause is reported, in the order leaks, watchdog, device read. A pass dropped by its
    // callback without any fault reports nothing.
    if (committed) {
        ++st.passes;
    } else if (new_leaks != 0) {
        note_fault("VRAM write outside the pass rect");
    } else if (st.watchdog_fired) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_read_fault) {
        note_fault("read from an uncheckpointed device");
    }
    // Reset for the next transaction, which would otherwise blame its own failure on this watchdog
    // hit.
    st.watchdog_fired = 0;
    if (kind == kTxPass) rp_gl_service_presents();
    return answer;
}

void render_pass_get_stats(RenderPassStats* out) {
    if (out == nullptr) return;
    *out = g_rp.stats;
    // The dropped write counters live in the mod arenas and are merged into the caller's copy
    // only.
    std::memcpy(out->dropped, g_mod_arenas.g_render_pass_dropped_writes, sizeof out->dropped);
}

// Puts the session state back to its start. Replacing the stats also lifts the disabled flag, and
// netplay passes have to be allowed again.
void render_pass_reset_session() {
    psx_mod_set_render_projective(0);
    g_rp.netplay_allowed = 0;
    g_rp.stats = RenderPassStats{};
    std::memset(g_mod_arenas.g_render_pass_dropped_writes, 0,
                sizeof g_mod_arenas.g_render_pass_dropped_writes);
    g_rp.open_generation = 0;
    s_device_read_fault = 0;
    // Without valid markers, the first transaction of the new session cannot pass for unchanged.
    s_restored = RestoreMarkers{};
    s_attempt = RenderPassAttempt{};
    s_baseline_ready = 0;
    s_abort_detail[0] = '\0';
    g_rp.sub_eye = -1;
    clear_sub_stages();
    render_stereo_reset_session();
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
    rp_gl_set_flip_shown(0);
}
