// Whether live RAM still holds the code a candidate or a lazily indexed entry was built from: the
// page-generation fast path, the CRC of the ranges and the delay-slot rule.
#include "overlay_loader/overlay_loader_state.h"

#include "psx/core/psx_code_tracking.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"

#include <cstring>

namespace {

constexpr uint32_t kOpSpecial = 0, kOpRegimm = 1, kOpJ = 2, kOpBgtz = 7;
constexpr uint32_t kFnJr = 8, kFnJalr = 9;
constexpr uint32_t kOpCop0 = 0x10, kOpCop3 = 0x13, kOpBeql = 0x14, kOpBgtzl = 0x17;
constexpr uint32_t kCopBranchRs = 8;
// The highest offset a delay slot may have: a branch at 0x7FFFF8 has its slot at 0x7FFFFC and can
// pass, while one at 0x7FFFFC would need 0x800000 and is refused.
constexpr uint32_t kLastDelaySlot = 0x7FFFFC;

// Where a range lies in RAM: its offset, or false when it does not fit.
bool range_in_ram(uint32_t start, uint32_t len, uint32_t* offset) {
    const uint32_t off = start & kOverlayOffsetMask;
    if (g_psx_ram == nullptr || len == 0 || off >= kOverlayRamWindow) return false;
    const uint32_t in_ram = off & g_psx_ram_mask;
    // The end is checked after the mirror is folded away, because the callers read the bytes
    // contiguously from this offset. With a mask of 0x1FFFFF, offset 0x1FFFFC and length 8 end at
    // 0x200004, past 0x200000, and fail. The 64-bit sum keeps a huge length from wrapping into
    // range.
    if (uint64_t{in_ram} + len > uint64_t{g_psx_ram_mask} + 1) return false;
    *offset = in_ram;
    return true;
}

uint32_t ram_word(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + offset, 4);
    return w;
}

// kBranch needs a hashed delay slot behind it; kRefused fails the whole candidate or entry,
// wherever in its ranges the word lies.
enum class Flow { kNone, kBranch, kRefused };

// Sorts by the top six bits first: 0x03E00008 has opcode 0 and function 8, so it is a kBranch;
// 0x0C000000 has opcode 3 and is one too.
Flow classify(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == kOpSpecial) {
        const uint32_t fn = w & 0x3F;
        return fn == kFnJr || fn == kFnJalr ? Flow::kBranch : Flow::kNone;
    }
    if (op == kOpRegimm) {
        const uint32_t rt = (w >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? Flow::kBranch : Flow::kRefused;
    }
    if (op >= kOpJ && op <= kOpBgtz) return Flow::kBranch;
    if (op >= kOpBeql && op <= kOpBgtzl) return Flow::kRefused;
    if (op >= kOpCop0 && op <= kOpCop3 && ((w >> 21) & 31) == kCopBranchRs) return Flow::kRefused;
    return Flow::kNone;
}

bool word_covered(const uint32_t* start, const uint32_t* len, uint32_t count, uint32_t offset) {
    for (uint32_t r = 0; r < count; ++r) {
        // Both sides are window offsets, not folded RAM offsets. The word must lie wholly inside
        // one range; two ranges that each hold half of it do not cover it.
        const uint32_t lo = start[r] & kOverlayOffsetMask;
        if (offset >= lo && uint64_t{offset} + 4 <= uint64_t{lo} + len[r]) return true;
    }
    return false;
}

} // namespace

uint32_t ranges_pagegen(const uint32_t* start, const uint32_t* len, uint32_t count) {
    uint32_t sum = 0;
    // A range that does not fit adds nothing here; ranges_crc is what rejects it.
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t off = 0;
        if (range_in_ram(start[r], len[r], &off)) sum += overlay_watch_pagegen_sum(off, len[r]);
    }
    return sum;
}

bool ranges_crc(const uint32_t* start, const uint32_t* len, uint32_t count, uint32_t* crc) {
    // The running value carries from one range into the next, so the result covers the ranges'
    // bytes joined in the order given, and reordering the ranges changes it.
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t off = 0;
        if (!range_in_ram(start[r], len[r], &off)) {
            *crc = 0;
            return false;
        }
        c = crc32_update(c, g_psx_ram + off, len[r]);
    }
    *crc = ~c;
    return true;
}

bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, uint32_t count) {
    if (count < 1 || count > kOverlayManifestMaxRanges) return false;
    // Alignment and fit are settled for every range first, since the scan below reads whole words
    // without checking again.
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t off = 0;
        if ((start[r] & 3) != 0 || len[r] < 4 || (len[r] & 3) != 0 ||
            !range_in_ram(start[r], len[r], &off))
            return false;
    }
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t lo = start[r] & kOverlayOffsetMask;
        for (uint32_t a = lo; a < lo + len[r]; a += 4) {
            const Flow f = classify(ram_word(a & g_psx_ram_mask));
            if (f == Flow::kRefused) return false;
            if (f == Flow::kNone) continue;
            const uint32_t slot = a + 4;
            // The slot may lie in another range, but some range must hold it, or it could change
            // without changing the CRC. A range at 0x10000 of length 8 with a jump at 0x10004
            // needs 0x10008 covered elsewhere.
            if (slot > kLastDelaySlot || !word_covered(start, len, count, slot)) return false;
            if (classify(ram_word(slot & g_psx_ram_mask)) != Flow::kNone) return false;
        }
    }
    return true;
}

bool cand_validate(int index) {
    LoaderState& s = loader();
    Candidate& c = s.cand[index];
    if (c.state == kCandBlacklisted) return false;
    const uint32_t gen = ranges_pagegen(c.start, c.len, c.nranges);
    // An equal sum means the last verdict still stands, so a stale candidate is turned down here
    // without hashing again.
    if (gen == c.val_gen) {
        if (c.state == kCandValid) {
            ++s.gen_fastpath;
            return true;
        }
        return false;
    }
    uint32_t crc = 0;
    const bool fits = ranges_crc(c.start, c.len, c.nranges, &crc);
    ++s.rehashes;
    s.last_crc = crc;
    // Stored for a failure as well, so that unchanged pages are not hashed on each call.
    c.val_gen = gen;
    const bool ok = fits && crc == c.crc && ranges_delay_slots_hashed(c.start, c.len, c.nranges);
    // The counters move only when the state changes, which keeps the valid count in step. A write
    // elsewhere on a watched page changes the sum but not the CRC: the candidate stays valid and
    // only the rehash is counted.
    if (ok && c.state == kCandStale) {
        c.state = kCandValid;
        ++s.revalidations;
        ++s.valid;
    } else if (!ok && c.state == kCandValid) {
        c.state = kCandStale;
        ++s.invalidations;
        --s.valid;
        ++s.rehash_misses;
        ++s.stale_blocked;
    }
    return ok;
}

bool lazy_man_matches(LazyEntry& e) {
    if (!man_structurally_valid(e.entry)) return false;
    uint32_t start[kOverlayManifestMaxRanges];
    for (uint32_t r = 0; r < e.entry.nranges; ++r)
        start[r] = e.entry.range_start[r] & kOverlayOffsetMask;
    const uint32_t gen = ranges_pagegen(start, e.entry.range_len, e.entry.nranges);
    // 255 forces the first check even when the computed sum happens to equal the initial val_gen
    // of 0.
    if (e.val_state != 255 && gen == e.val_gen) return e.val_state == 0;
    uint32_t crc = 0;
    const bool ok = ranges_crc(start, e.entry.range_len, e.entry.nranges, &crc) &&
                    crc == e.entry.crc &&
                    ranges_delay_slots_hashed(start, e.entry.range_len, e.entry.nranges);
    e.val_gen = gen;
    e.val_state = ok ? 0 : 1;
    return ok;
}

void count_interp(uint32_t segment) {
    LoaderState& s = loader();
    ++s.interp_dispatches;
    if (segment != kOverlaySegKseg0) ++s.seg_alias_interp;
}
