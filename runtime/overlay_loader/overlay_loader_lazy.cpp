// Lazy shard loading: the region around an address, the library whose code best matches live
// RAM there, and the range lookup of a resume address inside a registered function.
#include "overlay_loader/overlay_loader_state.h"

#include "host_base/host_timing.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/ports/psx_netplay.h"

#include <algorithm>

namespace {

constexpr uint32_t kLowPageFloor = 0;
constexpr uint32_t kLowRegionPages = 16;
constexpr uint32_t kRangeCacheMul = 14769;

// Each bitmap word covers 32 pages: page 37 is bit 5 of word 1.
bool page_dirty(uint32_t page) {
    return (dirty_ram_get_bitmap_word(page >> 5) >> (page & 31)) & 1;
}

// path_is_loaded resolves the path and scans the whole loaded list, so its answer is kept in the
// record until that list changes length.
bool record_loaded(LoaderState& s, CacheRecord& r) {
    const int count = static_cast<int>(s.loaded.size());
    if (r.loaded_check_count != count) {
        r.loaded_check_result = path_is_loaded(r.path);
        r.loaded_check_count = count;
    }
    return r.loaded_check_result;
}

// Whether every indexed entry of the library matches live RAM.
bool bundle_matches(LoaderState& s, int rec) {
    for (int li = s.lib_head[rec]; li >= 0; li = s.lazy[li].next_lib)
        if (!lazy_man_matches(s.lazy[li])) return false;
    // A library with no indexed entry would pass the loop without a single check, so it is
    // reported as not matching.
    return s.lib_head[rec] >= 0;
}

// Whether library a is preferred to b: higher tier, later write, greater path.
bool better(const CacheRecord& a, const CacheRecord& b) {
    if (a.tier != b.tier) return a.tier > b.tier;
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.path > b.path;
}

// Keeps two winners while entries are offered: region is the best library indexed for the wanted
// region, bundle the best one whose indexed entries all match live RAM. One library can be both.
struct Pick {
    int region = -1;
    int bundle = -1;
    void offer(LoaderState& s, int rec, bool region_match) {
        const CacheRecord& r = s.index[rec];
        if (region_match && (region < 0 || better(r, s.index[region]))) region = rec;
        // bundle_matches checks every entry of the library, so it runs last, and only for a record
        // that would replace the current bundle.
        if ((bundle < 0 || better(r, s.index[bundle])) && bundle_matches(s, rec)) bundle = rec;
    }
    int choose(const LoaderState& s) const {
        // A full match wins unless the region's library has a strictly higher tier: bundle tier 1
        // against region tier 2 gives the region, equal tiers give the bundle.
        if (bundle >= 0 && region >= 0)
            return s.index[region].tier > s.index[bundle].tier ? region : bundle;
        return bundle >= 0 ? bundle : region;
    }
};

bool usable(LoaderState& s, int rec) {
    CacheRecord& r = s.index[rec];
    return !r.load_failed && !r.suppressed && !record_loaded(s, r);
}

// Ranges are half open: a start of 0x1000 with length 0x10 contains 0x100F but not 0x1010.
bool entry_contains(const OverlayManifestEntry& e, uint32_t offset) {
    for (uint32_t q = 0; q < e.nranges; ++q) {
        const uint32_t lo = e.range_start[q] & kOverlayOffsetMask;
        if (offset >= lo && offset < lo + e.range_len[q]) return true;
    }
    return false;
}

bool range_candidate_matches(int ci, uint32_t segment, uint32_t offset) {
    const Candidate& c = loader().cand[ci];
    if (c.state == kCandBlacklisted || c.segment != segment) return false;
    bool inside = false;
    uint32_t lowest = ~0u;
    for (uint32_t r = 0; r < c.nranges; ++r) {
        lowest = std::min(lowest, c.start[r]);
        if (offset >= c.start[r] && offset < c.start[r] + c.len[r]) inside = true;
    }
    // The candidate's entry must also be the lowest start of its ranges, so a function with code
    // below its entry is never returned here. cand_validate comes last, after the plain
    // comparisons have passed.
    return inside && lowest == c.address && cand_validate(ci);
}

} // namespace

// Walks down from the page of offset while the page below is dirty, and returns the start address
// of the last page reached. The page of offset itself is not tested. The floor depends on where
// offset lies, so a dirty run cannot carry the region across the boundary beneath it. For an
// offset in page 0x82 with 0x81 and 0x80 dirty and 0x7F clean, the result is the start of page
// 0x80, if the floor is no higher.
uint32_t recover_region(uint32_t offset) {
    const uint32_t floor_page = offset < kLazyRegionLow ? kLowPageFloor
                                : offset < g_code_tracking.g_overlay_region_floor
                                    ? kLowRegionPages
                                    : g_code_tracking.g_overlay_region_floor >> kPageShift;
    uint32_t page = offset >> kPageShift;
    while (page > floor_page && page_dirty(page - 1))
        --page;
    return page << kPageShift;
}

namespace {

int try_load_region_measured(uint32_t segment, uint32_t offset) {
    LoaderState& s = loader();
    // Nothing is loaded while loading is frozen, during netplay resimulation, or before an index
    // exists.
    if (s.load_frozen || psx_netplay_is_resimulating() || s.lib_head.empty()) return 0;
    const uint32_t region = recover_region(offset);
    if (std::find(s.checked_regions.begin(), s.checked_regions.end(), region) ==
            s.checked_regions.end() &&
        static_cast<int>(s.checked_regions.size()) < kCheckedRegionCap)
        s.checked_regions.push_back(region);
    // Each pass picks the best remaining library and tries it. A failed one is marked load_failed,
    // which makes usable() drop it from the next pass, so the loop falls back from best to worst
    // and the index size bounds it.
    for (size_t attempt = 0; attempt < s.index.size(); ++attempt) {
        Pick pick;
        const uint32_t bucket = ((offset & 0xFFFF) * 31153u) & (kLazyCap - 1);
        for (int li = s.hash_head[bucket]; li >= 0; li = s.lazy[li].next_hash) {
            LazyEntry& le = s.lazy[li];
            // Different addresses can share a bucket, so the offset and segment are compared in
            // full. The RAM comparison comes last.
            if ((le.entry.address & kOverlayOffsetMask) != offset ||
                (le.entry.address & kOverlaySegMask) != segment || !usable(s, le.record) ||
                !lazy_man_matches(le))
                continue;
            pick.offer(s, le.record, s.index[le.record].region == region);
        }
        // With no entry at exactly this offset in the region's libraries, offset may be a resume
        // address inside a function. This pass looks through the functions listed for its page,
        // restricted to the same region. The window check keeps the page index in bounds.
        if (pick.region < 0 && offset < kOverlayRamWindow) {
            for (int li : s.page_lazy[offset >> kPageShift]) {
                LazyEntry& le = s.lazy[li];
                if ((le.entry.address & kOverlayOffsetMask) == offset ||
                    s.index[le.record].region != region ||
                    (le.entry.address & kOverlaySegMask) != segment ||
                    !entry_contains(le.entry, offset) || !usable(s, le.record) ||
                    !lazy_man_matches(le))
                    continue;
                pick.offer(s, le.record, true);
            }
        }
        const int rec = pick.choose(s);
        if (rec < 0) return 0;
        CacheRecord& r = s.index[rec];
        if (r.manifest_count == 0) {
            r.load_failed = true;
            continue;
        }
        warm_cancel(rec);
        s.file_found = 1;
        // A duplicate pair returns -1 and a rejected library 0. Neither added a candidate, so both
        // are marked failed and the search goes on.
        const bool loaded = load_one_dll(r.path, PlatformModule{}, nullptr) > 0;
        warm_release_loaded(rec);
        if (loaded) return 1;
        s.index[rec].load_failed = true;
    }
    return 0;
}

} // namespace

int try_load_region(uint32_t segment, uint32_t offset) {
    const uint64_t span = host_span_begin();
    const int loaded = try_load_region_measured(segment, offset);
    host_span_end(static_cast<int>(HostSpanKind::lazy_load), span, static_cast<int>(offset));
    return loaded;
}

int overlay_find_by_range(uint32_t segment, uint32_t offset) {
    LoaderState& s = loader();
    if (!s.active || offset >= kOverlayRamWindow) return -1;
    const uint32_t key = segment | offset;
    // One slot per hash value: a colliding key simply overwrites the earlier answer, and the
    // stored key tells them apart.
    RangeCacheSlot& slot = s.range_cache[(key * kRangeCacheMul) & (kRangeCacheSize - 1)];
    // A remembered miss holds until reg_gen changes, which a new registration causes. A remembered
    // hit is also validated again, since RAM may have changed under the candidate.
    if (slot.key == key && slot.reg_gen == s.reg_gen &&
        (slot.result < 0 || range_candidate_matches(slot.result, segment, offset)))
        return slot.result;
    int best = -1;
    auto consider = [&](int ci) {
        if (!range_candidate_matches(ci, segment, offset)) return;
        // Higher tier wins; among equal tiers the larger index, which is the later registration.
        if (best < 0 || s.cand[ci].tier > s.cand[best].tier ||
            (s.cand[ci].tier == s.cand[best].tier && ci > best))
            best = ci;
    };
    // After an overflow the page lists are incomplete, so every candidate has to be examined.
    if (s.range_overflow) {
        for (int ci = 0; ci < static_cast<int>(s.cand.size()); ++ci)
            consider(ci);
    } else {
        for (int ci : s.page_cand[offset >> kPageShift])
            consider(ci);
    }
    slot = RangeCacheSlot{key, s.reg_gen, best};
    return best;
}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t tag) {
    LoaderState& s = loader();
    for (size_t i = 0; i < s.index.size(); ++i) {
        const CacheRecord& r = s.index[i];
        // bundle_matches sees only indexed entries, so a library whose manifest was indexed in
        // part is skipped: it could otherwise match on a subset of its code.
        if (r.region != region || r.tag != tag || !r.manifest_ok || r.manifest_count == 0 ||
            r.manifest_count != r.indexed || r.load_failed)
            continue;
        if (bundle_matches(s, static_cast<int>(i))) return 1;
    }
    return 0;
}

void overlay_loader_check_cache() {}
