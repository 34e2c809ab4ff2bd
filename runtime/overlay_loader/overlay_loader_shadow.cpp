// Diff mode: a shadowed call is interpreted for real, then the candidate's native function is
// replayed on a scratch copy of the CPU record against the interpreter's recorded memory
// traffic, cycles and instruction-cache state; any difference is recorded and keeps the
// candidate away from native execution. Also the escape repair of a shadow in progress.
#include "overlay_loader/overlay_loader_state.h"

#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_mmio.h"
#include "psx/geometry/gte_precision.h"
#include "psx_cycles.h"
#include "psx_gte.h"

namespace {

constexpr int kReplayDispatchCap = 8192;

enum DivergenceKind : int {
    kDivPc = 1,
    kDivGpr = 2,
    kDivHi = 3,
    kDivLo = 4,
    kDivCop0 = 5,
    kDivGteData = 6,
    kDivGteCtrl = 7,
    kDivMuldivReady = 8,
    kDivGteReady = 9,
    kDivScoreboard = 10,
    kDivChargeReg = 11,
    kDivPrevReg = 12,
    kDivPendingReg = 13,
    kDivPendingCycles = 14,
    kDivCycles = 15,
    kDivReplay = 16,
    kDivSchedulerBail = 18,
};

bool ranges_overlap(const Candidate& a, const Candidate& b) {
    for (uint32_t i = 0; i < a.nranges; ++i)
        for (uint32_t j = 0; j < b.nranges; ++j)
            if (a.start[i] < b.start[j] + b.len[j] && b.start[j] < a.start[i] + a.len[i])
                return true;
    return false;
}

// Whether the diff address restricts the comparison to candidate ci (true when no address set).
bool diff_address_selects(const LoaderState& s, int ci) {
    if (s.diff_addr == 0) return true;
    const Candidate& c = s.cand[ci];
    if (c.address == s.diff_addr) return true;
    for (uint32_t r = 0; r < c.nranges; ++r)
        if (s.diff_addr >= c.start[r] && s.diff_addr < c.start[r] + c.len[r]) return true;
    for (const Candidate& other : s.cand)
        if (other.address == s.diff_addr && ranges_overlap(other, c)) return true;
    return false;
}

// Calls and clears the pending cycle flush of the shard an escape leaves.
void run_pending_flush() {
    if (auto flush = g_overlay_flush_pending_cycles) {
        g_overlay_flush_pending_cycles = nullptr;
        flush();
    }
}

// The shadow's saved loader and core state, put back when the shadow ends or is repaired.
void restore_saved(LoaderState& s) {
    ShadowState& sh = s.shadow;
    s.native_exec = sh.native_exec;
    s.irq_suppress = sh.irq_suppress;
    g_mmio.g_shadow_mmio_watch = sh.mmio_watch;
    s.irq_calls = sh.irq_calls;
    s.irq_suppressed = sh.irq_suppressed;
    g_dispatch.g_debug_current_func_addr = sh.debug_func;
    g_dispatch.g_psx_call_bail = sh.call_bail;
}

// Algorithms of the escape repair: nothing here charges cycles or services a device.
void repair(LoaderState& s) {
    ShadowState& sh = s.shadow;
    if (sh.candidate >= 0) {
        Candidate& c = s.cand[sh.candidate];
        c.diff_passes = 0;
        c.device_touch = true;
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++sh.escapes;
    if (sh.replay_native) {
        ++sh.escapes_native;
        gte_precision_speculative_end();
    }
    restore_saved(s);
    g_dirty_ram.g_exec_phase = sh.phase;
    sh.active = false;
    sh.replay_native = false;
    sh.candidate = -1;
}

// Ends a shadow that an escape leaves by unwinding; the normal end disarms it first.
class ShadowGuard {
  public:
    explicit ShadowGuard(LoaderState& s) : s_(s) {}
    ShadowGuard(const ShadowGuard&) = delete;
    ShadowGuard& operator=(const ShadowGuard&) = delete;
    ~ShadowGuard() {
        if (armed_ && s_.shadow.active) repair(s_);
    }
    void disarm() { armed_ = false; }

  private:
    LoaderState& s_;
    bool armed_ = true;
};

struct Diff {
    int kind = 0;
    int index = 0;
    uint32_t native = 0, interp = 0;
};

template <size_t N, typename T>
bool first_word_diff(const T (&native)[N], const T (&interp)[N], int kind, Diff& d) {
    for (size_t i = 0; i < N; ++i)
        if (native[i] != interp[i]) {
            d = Diff{kind, static_cast<int>(i), static_cast<uint32_t>(native[i]),
                     static_cast<uint32_t>(interp[i])};
            return true;
        }
    return false;
}

bool value_diff(uint64_t native, uint64_t interp, int kind, Diff& d) {
    if (native == interp) return false;
    d = Diff{kind, 0, static_cast<uint32_t>(native), static_cast<uint32_t>(interp)};
    return true;
}

// The first difference of the two end states in the order of the divergence kinds (kind 0 when
// they agree); each test fills d and ends the chain at the first difference.
Diff compare(const CPUState& n, const CPUState& i, uint64_t cycles_native, uint64_t cycles_interp) {
    Diff d;
    static_cast<void>(value_diff(n.pc, i.pc, kDivPc, d) ||
                      first_word_diff(n.gpr, i.gpr, kDivGpr, d) ||
                      value_diff(n.hi, i.hi, kDivHi, d) || value_diff(n.lo, i.lo, kDivLo, d) ||
                      first_word_diff(n.cop0, i.cop0, kDivCop0, d) ||
                      first_word_diff(n.gte_data, i.gte_data, kDivGteData, d) ||
                      first_word_diff(n.gte_ctrl, i.gte_ctrl, kDivGteCtrl, d) ||
                      value_diff(n.muldiv_ready, i.muldiv_ready, kDivMuldivReady, d) ||
                      value_diff(n.gte_ready, i.gte_ready, kDivGteReady, d) ||
                      first_word_diff(n.ld_delay, i.ld_delay, kDivScoreboard, d) ||
                      value_diff(n.ld_charge_reg, i.ld_charge_reg, kDivChargeReg, d) ||
                      value_diff(n.ld_prev_reg, i.ld_prev_reg, kDivPrevReg, d) ||
                      value_diff(n.ld_pending_reg, i.ld_pending_reg, kDivPendingReg, d) ||
                      value_diff(n.ld_pending_cycles, i.ld_pending_cycles, kDivPendingCycles, d) ||
                      value_diff(cycles_native, cycles_interp, kDivCycles, d));
    return d;
}

// What the load/store replay reported.
struct ReplayTrace {
    bool matched = false;
    uint32_t ops = 0, kind = 0, pc = 0, address = 0, expected = 0, actual = 0;
};

void record_divergence(LoaderState& s, int ci, const Diff& d, const CPUState& native,
                       const CPUState& interp, uint64_t cycles_native, uint64_t cycles_interp,
                       uint32_t trace_ops, const ReplayTrace& t) {
    ShadowState& sh = s.shadow;
    Candidate& c = s.cand[ci];
    ++sh.divergences;
    c.diff_passes = 0;
    c.device_touch = true;
    if (d.kind == kDivSchedulerBail) {
        cand_blacklist(ci);
        overlay_loader_set_msg("blacklist shadow scheduler divergence 0x%08X", c.address);
    }
    if (!sh.captured) {
        sh.captured = true;
        sh.detail_address = c.address;
        std::copy(std::begin(native.gpr), std::end(native.gpr), sh.detail_native);
        std::copy(std::begin(interp.gpr), std::end(interp.gpr), sh.detail_interp);
        sh.detail_hi[0] = native.hi;
        sh.detail_hi[1] = interp.hi;
        sh.detail_lo[0] = native.lo;
        sh.detail_lo[1] = interp.lo;
    }
    int for_address = 0;
    for (const DivergenceRecord& r : sh.records)
        for_address += r.address == c.address ? 1 : 0;
    if (for_address >= kDivergencePerAddress || sh.records.size() >= kDivergenceCap) return;
    DivergenceRecord r;
    r.seq = sh.calls;
    r.address = c.address;
    r.kind = d.kind;
    r.index = d.index;
    r.reg = d.kind == kDivGpr ? d.index : -1;
    const bool cycles = d.kind == kDivCycles;
    const bool valueless = d.kind == kDivReplay || d.kind == kDivSchedulerBail;
    r.reg_native = cycles ? static_cast<uint32_t>(cycles_native) : valueless ? 0 : d.native;
    r.reg_interp = cycles ? static_cast<uint32_t>(cycles_interp) : valueless ? 0 : d.interp;
    r.hi = native.hi != interp.hi ? 1 : 0;
    r.lo = native.lo != interp.lo ? 1 : 0;
    r.cycle_native = static_cast<uint32_t>(cycles_native);
    r.cycle_interp = static_cast<uint32_t>(cycles_interp);
    r.trace_ops = trace_ops;
    r.replay_ops = t.ops;
    r.trace_kind = t.kind;
    r.trace_pc = t.pc;
    r.trace_addr = t.address;
    r.trace_expected = t.expected;
    r.trace_actual = t.actual;
    sh.records.push_back(r);
}

// Step 4: the native replay on the scratch record; the native end cycle. The call goes through
// the dispatcher as the game's own call did, so that a function that calls out (and leaves
// with `pc` at the callee) continues in the dispatcher's loop up to the return address with
// the caller's stack; the dispatch of the entry runs the shadowed candidate natively.
uint64_t replay_native(LoaderState& s, CPUState* scratch, int ci, uint32_t ret) {
    ShadowState& sh = s.shadow;
    const Candidate& c = s.cand[ci];
    sh.candidate = ci;
    sh.replay_native = true;
    // The overlay functions the replay calls run natively too (native execution as the game
    // had it): interpreted under a replay they would charge no cycles, and every function with
    // a call would differ in its cycle count.
    s.native_exec = sh.native_exec;
    scratch->pc = 0;
    g_dirty_ram.g_exec_phase = PSX_EXEC_PHASE_NESTED_CALL;
    psx_dispatch_call(scratch, c.address | c.segment, ret);
    for (int n = 0; n < kReplayDispatchCap && scratch->pc != 0 && scratch->pc != ret &&
                    g_dispatch.g_psx_call_bail == 0;
         ++n) {
        const uint32_t pc = scratch->pc;
        scratch->pc = 0;
        psx_dispatch_call(scratch, pc, ret);
    }
    s.native_exec = false;
    sh.replay_native = false;
    sh.candidate = -1;
    gte_replay_side_effects_end();
    return psx_cycle_replay_end();
}

} // namespace

bool shadow_wanted(const LoaderState& s, int ci, uint32_t offset) {
    return s.diff_mode && offset >= kLazyRegionLow && s.cand[ci].diff_passes < kDiffPassLimit &&
           diff_address_selects(s, ci);
}

bool shadow_gates_interior(const LoaderState& s, int ci, uint32_t offset) {
    if (!s.diff_mode || offset < kLazyRegionLow) return false;
    return s.diff_addr != 0 ? diff_address_selects(s, ci) : s.cand[ci].diff_passes < kDiffPassLimit;
}

int shadow_run(LoaderState& s, CPUState* ctx, int ci) {
    ShadowState& sh = s.shadow;
    const uint32_t ret = ctx->gpr[PSX_REG_RA];
    // Step 1: save, suppress interrupt checks, interpret only. Batched cycles are charged first
    // so that neither run absorbs the other's.
    psx_cyc_batch_flush();
    sh.active = true;
    sh.epoch = psx_exception_setjmp_epoch();
    sh.irq_suppress = s.irq_suppress;
    sh.native_exec = s.native_exec;
    sh.mmio_watch = g_mmio.g_shadow_mmio_watch;
    sh.phase = g_dirty_ram.g_exec_phase;
    sh.call_bail = g_dispatch.g_psx_call_bail;
    sh.debug_func = g_dispatch.g_debug_current_func_addr;
    sh.irq_calls = s.irq_calls;
    sh.irq_suppressed = s.irq_suppressed;
    ShadowGuard guard(s);
    s.irq_suppress = true;
    s.native_exec = false;
    sh.sched_bail = false;
    const CPUState before = *ctx;
    const uint64_t start = psx_get_cycle_count();

    // Step 2: the interpreted run, recorded when both recorders start.
    const bool icache = psx_icache_shadow_record_begin() != 0;
    const bool recording = icache && ls_shadow_record_begin() != 0;
    const int64_t mmio_before = g_mmio.g_shadow_mmio_hits;
    g_mmio.g_shadow_mmio_watch = 1;
    dirty_ram_dispatch(ctx, s.cand[ci].address | s.cand[ci].segment, ret);
    g_mmio.g_shadow_mmio_watch = sh.mmio_watch;
    uint32_t trace_ops = 0;
    int saw_exception = 0;
    const bool replayable = recording && ls_shadow_record_end(&trace_ops, &saw_exception) != 0;
    const bool touched = g_mmio.g_shadow_mmio_hits != mmio_before || saw_exception != 0;
    ++sh.calls;
    psx_cyc_batch_flush();
    const CPUState interp = *ctx;
    const uint64_t interp_end = psx_get_cycle_count();

    // Step 3: nothing comparable.
    if (!replayable || touched) {
        ++sh.skipped_device;
        psx_icache_shadow_abort();
        s.native_exec = sh.native_exec;
        s.irq_suppress = sh.irq_suppress;
        sh.active = false;
        guard.disarm();
        return 1;
    }

    // Step 4: the replay.
    CPUState scratch = before;
    uint64_t native_end = start;
    const bool ls = ls_shadow_replay_begin() != 0;
    const bool ic = ls && psx_icache_shadow_replay_begin() != 0;
    const bool cyc = ic && psx_cycle_replay_begin(start) != 0;
    const bool gte = cyc && gte_replay_side_effects_begin() != 0;
    if (gte) {
        native_end = replay_native(s, &scratch, ci, ret);
    } else if (cyc) {
        psx_cycle_replay_end();
    }
    const bool sched_bail = sh.sched_bail;

    // Step 5: end the replays and put the debug words back.
    psx_icache_shadow_replay_end();
    ReplayTrace t;
    t.matched =
        ls_shadow_replay_end(&t.ops, &t.kind, &t.pc, &t.address, &t.expected, &t.actual) != 0;
    psx_icache_shadow_abort();
    g_dispatch.g_debug_current_func_addr = sh.debug_func;
    s.irq_calls = sh.irq_calls;
    s.irq_suppressed = sh.irq_suppressed;
    g_dispatch.g_psx_call_bail = sh.call_bail;

    // Step 6: compare.
    const uint64_t cycles_native = native_end - start;
    const uint64_t cycles_interp = interp_end - start;
    // A replay that bailed out for a thread switch stopped where the interpreted run went on:
    // what it left unmatched says nothing of the shard, the bail is the divergence.
    Diff d;
    if (sched_bail)
        d.kind = kDivSchedulerBail;
    else if (!gte || !t.matched)
        d.kind = kDivReplay;
    else
        d = compare(scratch, interp, cycles_native, cycles_interp);
    if (d.kind == 0) {
        Candidate& c = s.cand[ci];
        if (c.diff_passes < kDiffPassLimit) ++c.diff_passes;
    } else {
        record_divergence(s, ci, d, scratch, interp, cycles_native, cycles_interp, trace_ops, t);
    }

    // Step 7.
    s.native_exec = sh.native_exec;
    s.irq_suppress = sh.irq_suppress;
    g_dirty_ram.g_exec_phase = sh.phase;
    sh.active = false;
    guard.disarm();
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t escape_epoch) {
    run_pending_flush();
    LoaderState& s = loader();
    if (s.shadow.active && s.shadow.epoch >= escape_epoch) repair(s);
}

void overlay_loader_shadow_scheduler_escape_fixup() {
    run_pending_flush();
    LoaderState& s = loader();
    if (s.shadow.active) repair(s);
}

int overlay_loader_shadow_native_thread_switch_bail() {
    ShadowState& sh = loader().shadow;
    if (!sh.active || !sh.replay_native) return 0;
    sh.sched_bail = true;
    g_dispatch.g_psx_call_bail = 1;
    return 1;
}

int psx_overlay_shadow_diff_active() {
    return loader().shadow.active ? 1 : 0;
}

void overlay_loader_set_diff_mode(int on) {
    loader().diff_mode = on != 0;
}
