// The loader's getters and JSON writers (main-thread reads; nothing here changes loader state).
#include "overlay_loader/overlay_loader_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// These margins are the free bytes a list loop asks room_for() about before it starts another
// element. With a 1000-byte buffer, the plain candidate list starts a new element while the text
// so far is at most 840 bytes long.
constexpr size_t kCandidateMargin = 160;
constexpr size_t kCandidateAtMargin = 180;
constexpr size_t kLazyMargin = 320;
constexpr size_t kRingMargin = 140;
constexpr size_t kDivergenceMargin = 200;
// The ring dump looks back over one slot fewer than the ring holds, so the oldest record of a full
// ring is left out.
constexpr int kRingRecent = kNativeRingSize - 1;

// Appends with truncation and counts the length the whole text would have.
class JsonOut {
  public:
    // The buffer is terminated at once, so it holds an empty string even if nothing is added. A
    // null buffer or a size of 0 is accepted and stores nothing.
    JsonOut(char* buffer, size_t size) : buf_(buffer), size_(size) {
        if (buf_ && size_) buf_[0] = '\0';
    }
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // Once len_ reaches size_, vsnprintf gets a null pointer and room 0; it then writes
        // nothing but still returns the length it needed. So len_ can grow past size_, and the
        // subtraction is made only while it can't wrap around.
        char* at = buf_ && len_ < size_ ? buf_ + len_ : nullptr;
        const size_t room = at ? size_ - len_ : 0;
        const int n = std::vsnprintf(at, room, format, args);
        va_end(args);
        // A negative result is a formatting error and leaves the count unchanged.
        if (n > 0) len_ += static_cast<size_t>(n);
    }
    // Whether a list element may still be added: at least `margin` bytes of room remain.
    bool room_for(size_t margin) const { return len_ + margin <= size_; }
    // The dumps return this value. It is size_ or more when text was cut, but elements refused by
    // room_for() are not in it, so a call with size 0 does not measure a complete list.
    size_t length() const { return len_; }

  private:
    char* buf_;
    size_t size_;
    size_t len_ = 0;
};

// Writes the members of one candidate without the surrounding braces. The at form adds the index,
// the segment and the device_touch flag to the shared fields.
void candidate_fields(JsonOut& o, const LoaderState& s, int ci, bool at_form) {
    const Candidate& c = s.cand[ci];
    uint32_t live = 0;
    // The checksum is recomputed during the dump. A match needs both success here and equal
    // values, so the initial 0 in live can't pass for a match when the stored crc is 0.
    const bool fits = ranges_crc(c.start, c.len, c.nranges, &live);
    if (at_form) o.add("\"index\":%d,", ci);
    o.add("\"addr\":\"0x%08X\",", c.address);
    if (at_form) o.add("\"seg\":\"0x%08X\",", c.segment);
    o.add("\"state\":%d,\"nranges\":%u,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
          "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%d",
          c.state, c.nranges, c.crc, live, fits && live == c.crc ? 1 : 0, c.val_gen,
          ranges_pagegen(c.start, c.len, c.nranges), c.library, c.diff_passes);
    if (at_form) o.add(",\"device_touch\":%d", c.device_touch ? 1 : 0);
}

// Shared body of both candidate dumps. The address is used only in the at form; the plain form
// lists candidates of every state, blacklisted ones included.
size_t dump_candidate_list(char* buffer, size_t size, bool at_form, uint32_t address) {
    const LoaderState& s = loader();
    JsonOut o(buffer, size);
    o.add("[");
    bool first = true;
    const size_t margin = at_form ? kCandidateAtMargin : kCandidateMargin;
    for (int ci = 0; ci < static_cast<int>(s.cand.size()); ++ci) {
        // The segment bits are dropped from the requested address, so its KSEG0 and KSEG1 forms
        // select the same candidates; the seg field tells those apart.
        if (at_form && s.cand[ci].address != (address & kOverlayOffsetMask)) continue;
        if (!o.room_for(margin)) break;
        // The comma goes in front of an element, not behind it, so stopping early leaves no
        // trailing comma.
        o.add("%s{", first ? "" : ",");
        candidate_fields(o, s, ci, at_form);
        o.add("}");
        first = false;
    }
    o.add("]");
    return o.length();
}

} // namespace

int overlay_loader_registered_count() {
    return loader().valid;
}

// Null outputs are skipped. regions_checked gets the full number of regions while regions_copied
// gets what fitted: with 10 regions and a regions_cap of 4 they are 10 and 4. Strings longer than
// their buffers are cut and still terminated.
void overlay_loader_get_status(int* active, int* valid, int* regions_checked, char* root,
                               size_t root_cap, char* game, size_t game_cap, uint32_t* regions,
                               int regions_cap, int* regions_copied, uint32_t* last_crc,
                               int* file_found) {
    const LoaderState& s = loader();
    if (active) *active = s.active ? 1 : 0;
    if (valid) *valid = s.valid;
    const int n = static_cast<int>(s.checked_regions.size());
    if (regions_checked) *regions_checked = n;
    if (root && root_cap) std::snprintf(root, root_cap, "%s", s.root.c_str());
    if (game && game_cap) std::snprintf(game, game_cap, "%s", s.game.c_str());
    int copied = 0;
    // Both operands are signed, so a zero or negative regions_cap copies nothing.
    for (; regions && copied < std::min(n, regions_cap); ++copied)
        regions[copied] = s.checked_regions[copied];
    if (regions_copied) *regions_copied = copied;
    if (last_crc) *last_crc = s.last_crc;
    if (file_found) *file_found = s.file_found;
}

// libraries and libraries_again receive the same counter. native_dispatches leaves out calls that
// ended as a bad entry, because run_native() takes those back.
void overlay_loader_get_counters(uint32_t* libraries, uint32_t* invalidations,
                                 uint64_t* no_manifest, uint64_t* native_dispatches,
                                 uint64_t* interp_dispatches, uint64_t* stale_blocked,
                                 uint32_t* selfmod_pc, uint32_t* selfmod_addr,
                                 uint32_t* selfmod_size, uint32_t* libraries_again,
                                 uint32_t* revalidations) {
    const LoaderState& s = loader();
    if (libraries) *libraries = s.libraries;
    if (invalidations) *invalidations = s.invalidations;
    if (no_manifest) *no_manifest = s.no_manifest;
    if (native_dispatches) *native_dispatches = s.native_dispatches;
    if (interp_dispatches) *interp_dispatches = s.interp_dispatches;
    if (stale_blocked) *stale_blocked = s.stale_blocked;
    if (selfmod_pc) *selfmod_pc = s.selfmod_pc;
    if (selfmod_addr) *selfmod_addr = s.selfmod_addr;
    if (selfmod_size) *selfmod_size = s.selfmod_size;
    if (libraries_again) *libraries_again = s.libraries;
    if (revalidations) *revalidations = s.revalidations;
}

// The times are kept in microseconds and converted here; a stored 1500 is reported as 1.5 ms.
void overlay_loader_get_load_timing(double* total_ms, double* max_ms, double* last_ms) {
    constexpr double kUsPerMs = 1000.0;
    const LoaderState& s = loader();
    if (total_ms) *total_ms = static_cast<double>(s.load_us_total) / kUsPerMs;
    if (max_ms) *max_ms = static_cast<double>(s.load_us_max) / kUsPerMs;
    if (last_ms) *last_ms = static_cast<double>(s.load_us_last) / kUsPerMs;
}

// Reports the busiest address and clears the table in the same pass, so the next call covers only
// what ran after this one. A second reader would therefore take counts away from the first.
int overlay_loader_take_hot_native(uint32_t* address, uint64_t* count) {
    LoaderState& s = loader();
    HotSlot best;
    for (HotSlot& h : s.hot) {
        // The slot is copied before it is reset. The strict comparison keeps the earlier slot when
        // two counts are equal.
        if (h.count > best.count) best = h;
        h = HotSlot{};
    }
    if (address) *address = best.address;
    if (count) *count = best.count;
    return static_cast<int>(best.count);
}

// candidates is the length of the whole candidate list, while valid drops when cand_blacklist()
// retires a valid one, so the two can drift apart.
void overlay_loader_get_reload_debug(int* valid, uint32_t* selfmod, int* candidates,
                                     uint32_t* libraries, uint32_t* last_crc, uint64_t* rehashes,
                                     uint64_t* rehash_misses, uint32_t* last_crc_again) {
    const LoaderState& s = loader();
    if (valid) *valid = s.valid;
    if (selfmod) *selfmod = s.selfmod_count;
    if (candidates) *candidates = static_cast<int>(s.cand.size());
    if (libraries) *libraries = s.libraries;
    if (last_crc) *last_crc = s.last_crc;
    if (rehashes) *rehashes = s.rehashes;
    if (rehash_misses) *rehash_misses = s.rehash_misses;
    if (last_crc_again) *last_crc_again = s.last_crc;
}

// Unlike the getters with optional outputs, this one needs a non-null out. Its irq_suppressed
// value is the number of interrupt checks that post_pump() skipped within the cycle budget.
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out) {
    const LoaderState& s = loader();
    *out = OverlayCiSkipDiag{s.ci_unit, s.irq_suppressed, s.ci_none,
                             s.ci_sr,   s.ci_delivery,    s.ci_entered};
}

int overlay_loader_range_link_count() {
    return loader().range_links;
}

int overlay_loader_range_index_overflow() {
    return loader().range_overflow ? 1 : 0;
}

int overlay_loader_lazy_manifest_count() {
    return static_cast<int>(loader().lazy.size());
}

int overlay_loader_lazy_manifest_overflow() {
    return loader().lazy_overflow ? 1 : 0;
}

uint64_t overlay_loader_segment_alias_interp() {
    return loader().seg_alias_interp;
}

uint64_t overlay_loader_segment_native() {
    return loader().seg_native;
}

// Counts dispatches that found a validated candidate but left it to the interpreter because native
// execution was off or the address was on the block list.
uint64_t overlay_loader_would_run() {
    return loader().would_run;
}

uint64_t overlay_loader_rehashes() {
    return loader().rehashes;
}

uint64_t overlay_loader_gen_fastpath() {
    return loader().gen_fastpath;
}

uint64_t overlay_loader_pair_aliases() {
    return loader().pair_aliases;
}

uint64_t overlay_loader_candidate_overflow() {
    return loader().cand_overflow;
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* detail_address) {
    const ShadowState& sh = loader().shadow;
    if (calls) *calls = sh.calls;
    if (divergences) *divergences = sh.divergences;
    // A detail address of 0 tells the caller that no divergence detail has been captured.
    if (detail_address) *detail_address = sh.captured ? sh.detail_address : 0;
}

// The report is reset first, so a field not assigned below keeps its default and not the caller's
// old value. out must not be null.
void overlay_loader_report_values(OverlayLoaderReport* out) {
    const LoaderState& s = loader();
    *out = OverlayLoaderReport{};
    out->load_freeze = s.load_frozen ? 1 : 0;
    out->active = s.active ? 1 : 0;
    out->valid_count = s.valid;
    // This is the size of the candidate list, whatever state the entries are in; valid_count is
    // the separate count of valid ones.
    out->registered = static_cast<int>(s.cand.size());
    out->regions_checked = static_cast<int>(s.checked_regions.size());
    out->last_crc = s.last_crc;
    out->last_file_found = s.file_found;
    out->loads = s.libraries;
    out->invalidations = s.invalidations;
    out->revalidations = s.revalidations;
    out->stale_blocked = s.stale_blocked;
    out->disp_native = s.native_dispatches;
    out->disp_interp = s.interp_dispatches;
}

size_t overlay_loader_dump_candidates(char* buffer, size_t size) {
    return dump_candidate_list(buffer, size, false, 0);
}

size_t overlay_loader_dump_candidates_at(uint32_t address, char* buffer, size_t size) {
    return dump_candidate_list(buffer, size, true, address);
}

// Lists the manifest entries for one offset by walking a single hash chain, and recomputes each
// entry's checksum to show whether it would match at present.
size_t overlay_loader_dump_lazy_at(uint32_t address, char* buffer, size_t size) {
    const LoaderState& s = loader();
    const uint32_t offset = address & kOverlayOffsetMask;
    JsonOut o(buffer, size);
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", recover_region(offset));
    bool first = true;
    // Without a hash table the lookup is skipped and the entries list is written empty.
    if (!s.hash_head.empty()) {
        // This must stay the same hash as in lazy_entry_at(), or the dump would search another
        // chain than dispatch does. Masking with kLazyCap - 1 needs kLazyCap to be a power of two.
        const uint32_t bucket = ((offset & 0xFFFF) * 31153u) & (kLazyCap - 1);
        for (int li = s.hash_head[bucket]; li >= 0; li = s.lazy[li].next_hash) {
            const LazyEntry& le = s.lazy[li];
            const OverlayManifestEntry& e = le.entry;
            // The hash uses just the low 16 bits, so offsets such as 0x11234 and 0x21234 share a
            // chain and the full offset has to be compared.
            if ((e.address & kOverlayOffsetMask) != offset) continue;
            if (!o.room_for(kLazyMargin)) break;
            const CacheRecord& r = s.index[le.record];
            // The array has a fixed size, so an entry's nranges must not exceed
            // kOverlayManifestMaxRanges. The starts are copied because ranges_crc() is given them
            // without their segment bits.
            uint32_t starts[kOverlayManifestMaxRanges];
            for (uint32_t q = 0; q < e.nranges; ++q)
                starts[q] = e.range_start[q] & kOverlayOffsetMask;
            uint32_t live = 0;
            const bool fits = ranges_crc(starts, e.range_len, e.nranges, &live);
            // Only the file name is printed: the text after the last slash, or the whole path if
            // it has none.
            const size_t slash = r.path.rfind('/');
            o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\","
                  "\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\","
                  "\"live\":\"0x%08X\",\"match\":%d,\"contains\":1}",
                  first ? "" : ",", li, le.record, r.region, e.address,
                  r.path.c_str() + (slash == std::string::npos ? 0 : slash + 1), r.manifest_count,
                  r.indexed, path_is_loaded(r.path) ? 1 : 0, e.crc, live,
                  fits && live == e.crc ? 1 : 0);
            first = false;
        }
    }
    o.add("]}");
    return o.length();
}

// Lists recent native calls from newest to oldest. A record with returned 0 belongs to a call that
// is still running or that ended by an escape.
size_t overlay_loader_dump_native_ring(char* buffer, size_t size) {
    const LoaderState& s = loader();
    JsonOut o(buffer, size);
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
          "\"recent\":[",
          s.native_exec ? 1 : 0, static_cast<unsigned long long>(s.calls_total),
          static_cast<unsigned long long>(s.would_run), s.inprogress);
    bool first = true;
    for (int k = 0; k < kRingRecent && !s.ring.empty(); ++k) {
        // Sequence numbers start at 1, so reaching 0 means there are no older calls. With ring_seq
        // at 2, the loop reads seq 2 from slot 1, then seq 1 from slot 0, and stops.
        const uint64_t seq = s.ring_seq - static_cast<uint64_t>(k);
        if (seq == 0) break;
        const NativeRingRecord& r = s.ring[(seq - 1) % kNativeRingSize];
        // A zero seq marks a slot that has not been filled. An element with a ten-digit frame and
        // a twenty-digit seq takes 100 bytes, so the margin of 140 also covers the closing
        // brackets.
        if (r.seq == 0 || !o.room_for(kRingMargin)) break;
        o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,"
              "\"returned\":%d}",
              first ? "" : ",", r.address, r.crc, r.frame, static_cast<unsigned long long>(r.seq),
              r.returned);
        first = false;
    }
    o.add("]}");
    return o.length();
}

// Writes the shadow totals first and then the stored divergence records. The totals are separate
// counters, so divergences can be higher than the number of records listed.
size_t overlay_loader_dump_shadow(char* buffer, size_t size) {
    const LoaderState& s = loader();
    const ShadowState& sh = s.shadow;
    JsonOut o(buffer, size);
    o.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%llu,"
          "\"escapes_native\":%llu,\"records\":[",
          s.diff_mode ? 1 : 0, static_cast<unsigned long long>(sh.calls),
          static_cast<unsigned long long>(sh.divergences),
          static_cast<unsigned long long>(sh.skipped_device),
          static_cast<unsigned long long>(sh.interior_gated), sh.active ? 1 : 0,
          s.native_exec ? 1 : 0, static_cast<unsigned long long>(sh.escapes),
          static_cast<unsigned long long>(sh.escapes_native));
    bool first = true;
    for (const DivergenceRecord& r : sh.records) {
        if (!o.room_for(kDivergenceMargin)) break;
        o.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,"
              "\"reg_native\":\"0x%08X\",\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,"
              "\"ram_off\":%d,\"ram_native\":\"0x%08X\",\"ram_interp\":\"0x%08X\","
              "\"cycle_native\":%u,\"cycle_interp\":%u,\"trace_ops\":%u,\"replay_ops\":%u,"
              "\"trace_kind\":%u,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              first ? "" : ",", static_cast<unsigned long long>(r.seq), r.address, r.kind, r.index,
              r.reg, r.reg_native, r.reg_interp, r.hi, r.lo, r.ram_off, r.ram_native, r.ram_interp,
              r.cycle_native, r.cycle_interp, r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc,
              r.trace_addr, r.trace_expected, r.trace_actual);
        first = false;
    }
    o.add("]}");
    return o.length();
}

// Compares the two register sets of the captured divergence and lists the registers that differ.
// At most 32 elements are possible and room_for() is not asked, so a result of size or more means
// the text was cut.
size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size) {
    // Indexed by MIPS register number, so the position of a name must match its index in
    // detail_native and detail_interp.
    static constexpr const char* kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                                  "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                                  "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                                  "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    const ShadowState& sh = loader().shadow;
    JsonOut o(buffer, size);
    o.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", sh.captured ? 1 : 0,
          sh.captured ? sh.detail_address : 0u);
    bool first = true;
    // Without a capture the loop does not run and regs stays empty, which keeps leftover register
    // values out of the output.
    for (int r = 0; r < 32 && sh.captured; ++r) {
        if (sh.detail_native[r] == sh.detail_interp[r]) continue;
        o.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
              first ? "" : ",", r, kRegNames[r], sh.detail_native[r], sh.detail_interp[r]);
        first = false;
    }
    // HI and LO are written whether or not they differ. In both pairs element 0 is the native
    // value and element 1 the interpreted one.
    o.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":"
          "\"0x%08X\",\"interp\":\"0x%08X\"}}",
          sh.detail_hi[0], sh.detail_hi[1], sh.detail_lo[0], sh.detail_lo[1]);
    return o.length();
}
