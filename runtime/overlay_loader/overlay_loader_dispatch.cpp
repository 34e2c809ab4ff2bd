// Overlay dispatch: choosing a valid candidate for a guest address and running its native
// function, the native block list, self-modification, and the escape repair of the cycle flush.
#include "overlay_loader/overlay_loader_state.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interrupts.h"
#include "psx_guest.h"
#include "psx_mod_plugin.h"

#include <algorithm>

namespace {

// Keeps the word-aligned low 16 bits of an address, which pick its slot in the miss cache.
constexpr uint32_t kMissIndexMask = 0xFFFC;

bool segment_ok(uint32_t segment) {
    return segment == kOverlaySegKuseg || segment == kOverlaySegKseg0 ||
           segment == kOverlaySegKseg1;
}

// Decides whether a library may be loaded on demand for this address. The span from kLazyRegionLow
// up to the overlay floor qualifies only where RAM is marked dirty.
bool lazy_eligible(uint32_t address) {
    const uint32_t off = address & kOverlayOffsetMask;
    return off < kLazyRegionLow || off >= g_code_tracking.g_overlay_region_floor ||
           dirty_ram_is_dirty(address);
}

MissSlot& miss_slot(LoaderState& s, uint32_t address) {
    // The shift binds tighter than the second mask: 0x80101234 gives 0x1234, then 0x48D, then that
    // value modulo the cache size, which must be a power of two. Addresses with equal low halves
    // share a slot, so users must compare the stored address.
    return s.miss[(address & kMissIndexMask) >> 2 & (kMissCacheSize - 1)];
}

// Tests the native block list and counts a hit on success, so calling it has a side effect. The
// offset must come without segment bits, as the list stores it.
bool blocked(LoaderState& s, uint32_t offset) {
    if (std::find(s.native_block.begin(), s.native_block.end(), offset) == s.native_block.end())
        return false;
    ++s.native_block_hits;
    return true;
}

// Tells whether a manifest names a function at exactly this segment and offset, without loading
// anything.
bool lazy_entry_at(const LoaderState& s, uint32_t segment, uint32_t offset) {
    if (s.hash_head.empty()) return false;
    const uint32_t bucket = ((offset & 0xFFFF) * 31153u) & (kLazyCap - 1);
    for (int li = s.hash_head[bucket]; li >= 0; li = s.lazy[li].next_hash) {
        const OverlayManifestEntry& e = s.lazy[li].entry;
        if ((e.address & kOverlayOffsetMask) == offset && (e.address & kOverlaySegMask) == segment)
            return true;
    }
    return false;
}

// Returns the first candidate at an offset, or -1. The others follow through Candidate::next and
// can belong to different segments, so callers check the segment themselves.
int index_chain(const LoaderState& s, uint32_t offset) {
    if (s.cand_index.empty()) return -1;
    uint32_t slot = ((offset & 0xFFFF) * 31153u) & (kLazyCap - 1);
    for (;;) {
        const auto& [addr, first] = s.cand_index[slot];
        // A negative index marks a free slot and ends the search. The table must keep at least one
        // free slot, or looking up an absent offset would go round forever.
        if (first < 0) return -1;
        if (addr == offset) return first;
        // On a collision the search moves to the next slot and wraps at the end of the table.
        slot = (slot + 1) & (kLazyCap - 1);
    }
}

// Restores what a native call changed when it ends, normally or by an escape passing through.
// It runs nothing that charges cycles or services devices.
class NativeCallGuard {
  public:
    // The initialisers save the caller's state before the body changes it, so these values must
    // not be read any later.
    NativeCallGuard(LoaderState& s, int ci, uint32_t ring_address)
        : s_(s), prev_inprogress_(s.inprogress), prev_phase_(g_dirty_ram.g_exec_phase),
          prev_flush_(g_overlay_flush_pending_cycles), depth_(s.active_depth) {
        const Candidate& c = s.cand[ci];
        // The slot is taken from ring_seq before it is incremented, so the record with seq n lies
        // in slot (n - 1) % kNativeRingSize, where the ring dump looks for it.
        ring_ = static_cast<int>(s.ring_seq % kNativeRingSize);
        s.ring[ring_] = NativeRingRecord{ring_address, c.crc, static_cast<uint32_t>(s_frame_count),
                                         ++s.ring_seq, 0};
        ++s.calls_total;
        s.inprogress = c.address;
        hot_note(c.address);
        // Depth keeps counting past the cap while the stack stops storing, so readers of
        // active_stack must limit the depth to kActiveStackCap.
        if (s.active_depth < kActiveStackCap) s.active_stack[s.active_depth] = ci;
        ++s.active_depth;
        ++s.native_dispatches;
    }
    NativeCallGuard(const NativeCallGuard&) = delete;
    NativeCallGuard& operator=(const NativeCallGuard&) = delete;
    ~NativeCallGuard() {
        // returned_ is still false when an exception unwinds through the call, which is how the
        // destructor tells an escape from a normal end.
        if (!returned_) {
            // An escape: the innermost shard's pending cycles stay for the escape fix-up unless
            // a throw site already flushed and cleared them.
            if (g_overlay_flush_pending_cycles == nullptr)
                g_overlay_flush_pending_cycles = prev_flush_;
        } else {
            g_overlay_flush_pending_cycles = prev_flush_;
            s_.ring[ring_].returned = 1;
        }
        g_dirty_ram.g_exec_phase = prev_phase_;
        // The saved depth is put back instead of subtracting one, so a nested change to
        // active_depth can't leave it off.
        s_.active_depth = depth_;
        s_.inprogress = prev_inprogress_;
    }
    void returned() { returned_ = true; }

  private:
    LoaderState& s_;
    uint32_t prev_inprogress_;
    int32_t prev_phase_;
    void (*prev_flush_)();
    int depth_;
    int ring_ = 0;
    bool returned_ = false;
};

// Checks for interrupts after a native call, at most once per irq_budget cycles when a budget is
// set. Nothing is checked during a shadow comparison.
void post_pump(LoaderState& s, CPUState* ctx) {
    if (!s.irq_post_pump || psx_overlay_shadow_diff_active()) return;
    if (s.irq_budget != 0) {
        const uint64_t now = psx_get_cycle_count();
        // The all-ones value means no check has been made yet. With a budget of 500 and a last
        // check at cycle 10000, a call ending at 10300 is suppressed and one ending at 10500 is
        // checked.
        if (s.irq_last_check != ~0ull && now - s.irq_last_check < s.irq_budget) {
            ++s.irq_suppressed;
            return;
        }
        s.irq_last_check = now;
    }
    if (ctx->pc != 0)
        psx_check_interrupts_at(ctx, ctx->pc);
    else
        psx_check_interrupts(ctx);
}

} // namespace

// Runs one candidate and returns 1, or 0 if the call turned out to be a bad entry and the caller
// must interpret it. Selection and validation are up to the caller.
int run_native(LoaderState& s, CPUState* ctx, int ci, uint32_t ring_address) {
    const Candidate& c = s.cand[ci];
    {
        NativeCallGuard guard(s, ci, ring_address);
        // The caller's pending cycles are charged through its own flush function before the
        // pointer is replaced; otherwise they would be missing from the count while the callee
        // runs.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        // A library index past the end of the table gets no flush function, and the null checks
        // then skip the flush.
        g_overlay_flush_pending_cycles =
            c.library < static_cast<int>(s.owner_flush.size()) ? s.owner_flush[c.library] : nullptr;
        g_dirty_ram.g_exec_phase = PSX_EXEC_PHASE_OVERLAY_SHARD;
        c.fn(ctx);
        // The callee's remaining cycles are charged while the pointer still refers to its library,
        // before the guard restores the caller's.
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        guard.returned();
    }
    // This runs after the guard's scope, so an interrupt handler sees the caller's phase, depth
    // and in-progress address again.
    post_pump(s, ctx);
    // The flag is cleared for the next call, and the dispatch moves from the native count to the
    // interpreted one.
    if (s.bad_entry) {
        s.bad_entry = false;
        --s.native_dispatches;
        count_interp(c.segment);
        return 0;
    }
    if (c.segment != kOverlaySegKseg0) ++s.seg_native;
    return 1;
}

namespace {

int decline(LoaderState& s, uint32_t segment) {
    (void)s;
    count_interp(segment);
    return 0;
}

// The values start at 1 because probe_begin() uses 0 for no range candidate and -1 for a result
// still to come.
enum ProbeOutcome : int {
    kProbeFailed = 1,
    kProbeRan = 2,
    kProbeDevice = 3,
    kProbeWouldRun = 4,
    kProbeGated = 5,
};

// Notes a range-mode dispatch of the probed offset; true when it is the probed one.
bool probe_begin(LoaderState& s, uint32_t offset, int range) {
    CpsProbe& p = s.probe;
    // A probed address of 0 means the probe is off.
    if (p.address == 0 || p.address != offset) return false;
    ++p.count;
    p.candidate = range;
    p.in_range = 0;
    for (const Candidate& c : s.cand) {
        if (c.state == kCandBlacklisted) continue;
        for (uint32_t r = 0; r < c.nranges; ++r)
            if (offset >= c.start[r] && offset < c.start[r] + c.len[r]) {
                // The break counts a candidate once even if several of its ranges hold the offset.
                ++p.in_range;
                break;
            }
    }
    p.found = range >= 0 ? static_cast<int>(s.cand[range].address) : 0;
    p.nranges = range >= 0 ? static_cast<int>(s.cand[range].nranges) : -1;
    p.matched = -1;
    p.outcome = range >= 0 ? -1 : 0;
    return true;
}

int probe_end(LoaderState& s, bool probed, int outcome, uint32_t segment) {
    if (probed) s.probe.outcome = outcome;
    return decline(s, segment);
}

} // namespace

// Returns 1 if native code ran and 0 if the caller must interpret. An exact candidate is tried
// first, then in CPS mode one whose ranges cover the address; a library may be loaded on the way.
int overlay_loader_dispatch(CPUState* ctx, uint32_t address) {
    LoaderState& s = loader();
    if (!s.active) return 0;
    const uint32_t segment = address & kOverlaySegMask;
    const uint32_t offset = address & kOverlayOffsetMask;
    if (!segment_ok(segment) || psx_mod_function_entry_has_hook(address))
        return decline(s, segment);
    const bool eligible = lazy_eligible(address);
    if (eligible) {
        const MissSlot& m = miss_slot(s, address);
        // A remembered miss holds only while all three generations are unchanged. A code write,
        // reported through overlay_loader_note_code_write(), is enough to make the search run
        // again.
        if (m.address == address && m.code_gen == g_code_tracking.process.g_dirty_ram_code_gen &&
            m.watch_gen == s.watch_gen && m.loader_gen == s.loader_gen)
            return decline(s, segment);
    }
    // The first pass may load a library and start over so that the lookup sees the new candidates.
    // The second pass does not load, which ends the loop.
    for (int pass = 0; pass < 2; ++pass) {
        int chosen = -1;
        const int first = index_chain(s, offset);
        if (first >= 0) {
            // Several candidates can share an address with different code; the first one in this
            // segment that validates against the present code wins.
            for (int ci = first; ci >= 0; ci = s.cand[ci].next)
                if (s.cand[ci].segment == segment && cand_validate(ci)) {
                    chosen = ci;
                    break;
                }
        } else {
            // Here -2 means the range search has not been made yet, so it is not repeated below
            // when the eligible branch already did it.
            int range = -2;
            if (eligible) {
                const bool exact = lazy_entry_at(s, segment, offset);
                if (g_psx_cps_mode) range = overlay_find_by_range(segment, offset);
                if (pass == 0 &&
                    (range < 0 || (exact && (!g_psx_cps_mode || s.cand[range].device_touch))) &&
                    try_load_region(segment, offset))
                    continue;
            }
            if (g_psx_cps_mode) {
                if (range == -2) range = overlay_find_by_range(segment, offset);
                const bool probed = probe_begin(s, offset, range);
                const bool valid = range >= 0 && cand_validate(range);
                if (probed && range >= 0) s.probe.matched = valid ? 1 : 0;
                if (valid) {
                    const Candidate& c = s.cand[range];
                    // The shadow run's own candidate must run natively here, ahead of the device,
                    // gating and block-list tests that would turn it away.
                    if (s.shadow.active && s.shadow.candidate == range) {
                        ctx->pc = address;
                        return run_native(s, ctx, range, address);
                    }
                    if (c.device_touch) return probe_end(s, probed, kProbeDevice, segment);
                    if (shadow_gates_interior(s, range, offset)) {
                        ++s.shadow.interior_gated;
                        return probe_end(s, probed, kProbeGated, segment);
                    }
                    // Both the function's start and the address being entered can be blocked. The
                    // tests stop at the first match, so one dispatch counts one block hit.
                    if (!s.native_exec || blocked(s, c.address) || blocked(s, offset)) {
                        ++s.would_run;
                        return probe_end(s, probed, kProbeWouldRun, segment);
                    }
                    if (probed) s.probe.outcome = kProbeRan;
                    // The candidate is entered at an address inside its ranges, not through its
                    // own entry, so pc has to say where to begin.
                    ctx->pc = address;
                    return run_native(s, ctx, range, address);
                }
                if (probed && range >= 0) s.probe.outcome = kProbeFailed;
            }
        }
        if (chosen >= 0) {
            const Candidate& c = s.cand[chosen];
            if (s.shadow.active && s.shadow.candidate == chosen)
                return run_native(s, ctx, chosen, c.address);
            if (c.device_touch) return decline(s, segment);
            if (!s.shadow.active && shadow_wanted(s, chosen, offset)) {
                // A comparison is not started inside an exception handler; the call is interpreted
                // and counted as gated.
                if (psx_get_in_exception()) {
                    ++s.shadow.interior_gated;
                    return decline(s, segment);
                }
                return shadow_run(s, ctx, chosen);
            }
            if (!s.native_exec || blocked(s, c.address)) {
                ++s.would_run;
                return decline(s, segment);
            }
            return run_native(s, ctx, chosen, c.address);
        }
        if (pass == 0 && eligible && try_load_region(segment, offset)) continue;
        break;
    }
    // Only a search that found nothing usable is remembered. Refusals through the native switch or
    // the block list return earlier, because changing those settings does not change the
    // generations that would expire the slot.
    if (eligible) {
        MissSlot& m = miss_slot(s, address);
        m = MissSlot{address, g_code_tracking.process.g_dirty_ram_code_gen, s.watch_gen,
                     s.loader_gen};
    }
    return decline(s, segment);
}

namespace {

// The call of a target the loader may run natively; its frame is paid only past the refusals
// every interpreted call without an active loader meets.
[[gnu::noinline]] int call_native_if_known(LoaderState& s, CPUState* ctx, uint32_t target) {
    const uint32_t segment = target & kOverlaySegMask;
    const uint32_t offset = target & kOverlayOffsetMask;
    // The target is looked up first because overlay_loader_dispatch() would count an unknown one
    // as an interpreted dispatch.
    bool known = lazy_entry_at(s, segment, offset);
    for (int ci = index_chain(s, offset); ci >= 0 && !known; ci = s.cand[ci].next)
        known = s.cand[ci].segment == segment;
    if (!known) return 0;
    OverlayRegsSnapshot before{};
    // The setting is read once, so the log is written only if the register snapshot was taken
    // before the call.
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(&before, ctx);
    const int depth = s.call_unit_depth;
    if (s.unit_defer) ++s.call_unit_depth;
    const int ran = overlay_loader_dispatch(ctx, target);
    s.call_unit_depth = depth;
    if (fp && ran) overlay_fp_log(target, &before, ctx, 1);
    return ran;
}

} // namespace

int overlay_loader_call_native(CPUState* ctx, uint32_t target) {
    LoaderState& s = loader();
    if (!s.active || !s.native_exec || !segment_ok(target & kOverlaySegMask)) return 0;
    return call_native_if_known(s, ctx, target);
}

// Returns the list's length, or -1 if it is full. Duplicates are looked for before the capacity,
// so adding a listed address again succeeds even on a full list.
int overlay_loader_native_block_add(uint32_t address) {
    LoaderState& s = loader();
    const uint32_t a = address & kOverlayOffsetMask;
    if (std::find(s.native_block.begin(), s.native_block.end(), a) != s.native_block.end())
        return static_cast<int>(s.native_block.size());
    if (static_cast<int>(s.native_block.size()) >= kNativeBlockCap) return -1;
    s.native_block.push_back(a);
    return static_cast<int>(s.native_block.size());
}

void overlay_loader_native_block_clear() {
    loader().native_block.clear();
    loader().native_block_hits = 0;
}

// Returns the full length even if fewer entries were copied, so a capacity of 0 asks for the count
// without touching destination.
int overlay_loader_native_block_list(uint32_t* destination, int capacity) {
    const LoaderState& s = loader();
    const int n = static_cast<int>(s.native_block.size());
    for (int i = 0; i < std::min(n, capacity); ++i)
        destination[i] = s.native_block[i];
    return n;
}

uint64_t overlay_loader_native_block_hits() {
    return loader().native_block_hits;
}

void overlay_loader_set_native_exec(int on) {
    loader().native_exec = on != 0;
}

int overlay_loader_get_native_exec() {
    return loader().native_exec ? 1 : 0;
}

void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    LoaderState& s = loader();
    s.irq_suppress = on != 0;
    s.irq_rate = rate_limit;
    s.irq_calls = 0;
    s.irq_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed) {
    const LoaderState& s = loader();
    if (on) *on = s.irq_suppress ? 1 : 0;
    if (rate_limit) *rate_limit = s.irq_rate;
    if (suppressed) *suppressed = s.irq_suppressed;
}

void cand_blacklist(int index) {
    LoaderState& s = loader();
    Candidate& c = s.cand[index];
    // valid drops only when the state leaves kCandValid, so blacklisting the same candidate twice
    // does not count twice.
    if (c.state == kCandValid) --s.valid;
    c.state = kCandBlacklisted;
}

// Blacklists active native functions whose own code is being written. The running call is not
// stopped here; the nesting depth is returned to the caller.
int overlay_loader_active_write_check(uint32_t address, uint32_t width) {
    LoaderState& s = loader();
    const uint32_t lo = address & kOverlayOffsetMask;
    // The end is computed in 64 bits so that it can't wrap around.
    const uint64_t hi = uint64_t{lo} + width;
    for (int d = 0; d < std::min(s.active_depth, kActiveStackCap); ++d) {
        const int ci = s.active_stack[d];
        Candidate& c = s.cand[ci];
        if (c.state == kCandBlacklisted) continue;
        for (uint32_t r = 0; r < c.nranges; ++r) {
            // Both spans exclude their end. For code at 0x1000 with length 0x100, a 4-byte write
            // at 0xFFE overlaps it and one at 0x1100 does not.
            if (lo >= uint64_t{c.start[r]} + c.len[r] || hi <= c.start[r]) continue;
            ++s.selfmod_count;
            cand_blacklist(ci);
            s.selfmod_pc = g_debug_last_store_pc;
            s.selfmod_addr = lo;
            s.selfmod_size = width;
            overlay_loader_set_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.address, lo);
            break;
        }
    }
    return s.active_depth;
}

void overlay_loader_note_code_write() {
    LoaderState& s = loader();
    // When the counter wraps to 0 the miss cache is emptied, since an old slot could otherwise
    // match a generation number that is used again.
    if (++s.watch_gen == 0) {
        s.miss.assign(s.miss.size(), MissSlot{});
        s.watch_gen = 1;
    }
}

uint32_t overlay_loader_get_inprogress() {
    return loader().inprogress;
}

uint32_t overlay_loader_native_inprogress() {
    return loader().inprogress;
}

int overlay_loader_call_unit_depth() {
    return loader().call_unit_depth;
}

// Counts native calls in a table with one slot per hash and no chaining. A different address takes
// over the slot and starts at 1, so the calls A, A, B, A in one slot leave A with 1.
void hot_note(uint32_t address) {
    LoaderState& s = loader();
    if (s.hot.empty()) return;
    HotSlot& h = s.hot[((address / 4) * 177u) & (kHotSlots - 1)];
    if (h.address == address) {
        ++h.count;
    } else {
        h.address = address;
        h.count = 1;
    }
}

void overlay_loader_native_nesting(int* depth, uint32_t* address) {
    const LoaderState& s = loader();
    if (depth) *depth = s.active_depth;
    if (address) *address = s.inprogress;
}

// A depth outside 0 to kActiveStackCap is ignored, but the address is stored either way. The
// entries of active_stack are not changed.
void overlay_loader_set_native_nesting(int depth, uint32_t address) {
    LoaderState& s = loader();
    if (depth >= 0 && depth <= kActiveStackCap) s.active_depth = depth;
    s.inprogress = address;
}

// Replaces the whole probe, so the results of an earlier address are dropped. Setting 0 turns the
// probe off.
void overlay_loader_cps_probe_set(uint32_t address) {
    loader().probe = CpsProbe{address & kOverlayOffsetMask};
}

void overlay_loader_cps_probe_get(uint32_t* address, uint32_t* count, int* found, int* in_range,
                                  int* candidate, int* nranges, int* matched, int* outcome) {
    const CpsProbe& p = loader().probe;
    if (address) *address = p.address;
    if (count) *count = p.count;
    if (found) *found = p.found;
    if (in_range) *in_range = p.in_range;
    if (candidate) *candidate = p.candidate;
    if (nranges) *nranges = p.nranges;
    if (matched) *matched = p.matched;
    if (outcome) *outcome = p.outcome;
}
