// The CRC check service of the static overlay variants, its cache, and the re-validation after
// guest RAM was restored wholesale.
#include "overlay_loader/overlay_loader_state.h"

#include "psx/core/psx_code_tracking.h"
#include "psx_cycles.h"

#include <algorithm>

namespace {

constexpr uint32_t kStaticSets = 4096;
constexpr uint32_t kStaticWays = 4;
constexpr uint32_t kStaticMaxRanges = 4096;
constexpr uint32_t kRestoreGenShift = 0x80000000u;

struct StaticWay {
    const PsxCodeRange* table = nullptr;
    uint32_t count = 0;
    uint32_t crc = 0;
    uint32_t gen = 0;
    bool result = false;
    uint32_t lo = 0;
    uint32_t hi = 0;
};

// Constant-initialised, so that its readers pay no guard: the ways and victims are allocated by
// the first check to be cached.
struct StaticCache {
    std::vector<StaticWay> ways;
    std::vector<uint32_t> victim;
    // The indices of the ways that hold a check, ascending: a way once filled stays filled until
    // the cache is emptied, and the dispatch diagnostics look up resident code on every entry
    // into the interpreter, so they walk these instead of every way.
    std::vector<uint32_t> filled;
    uint64_t rehashes = 0, misses = 0, fastpath = 0;
};

constinit StaticCache s_static_cache{};

StaticCache& cache() {
    return s_static_cache;
}

uint32_t set_of(const PsxCodeRange* table, uint32_t count, uint32_t crc) {
    const auto t = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
    return (crc ^ (t >> 19) ^ (t >> 4) ^ (count * static_cast<uint32_t>(-1607))) &
           (kStaticSets - 1);
}

} // namespace

int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, uint32_t checksum) {
    StaticCache& c = cache();
    if (count == 0 || count > kStaticMaxRanges || ranges == nullptr || g_psx_ram == nullptr) {
        ++c.misses;
        return 0;
    }
    uint32_t gen = 0, lo = ~0u, hi = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t off = ranges[r].address & kOverlayOffsetMask;
        const uint32_t len = ranges[r].length;
        if (len == 0 || off >= kOverlayRamWindow || uint64_t{off} + len > kOverlayRamWindow ||
            uint64_t{off & g_psx_ram_mask} + len > uint64_t{g_psx_ram_mask} + 1) {
            ++c.misses;
            return 0;
        }
        gen += overlay_watch_pagegen_sum(off & g_psx_ram_mask, len);
        lo = std::min(lo, off);
        hi = std::max(hi, off + len);
    }
    if (c.ways.empty()) {
        c.ways.resize(kStaticSets * kStaticWays);
        c.victim.resize(kStaticSets);
    }
    const uint32_t set = set_of(ranges, count, checksum);
    StaticWay* ways = &c.ways[set * kStaticWays];
    for (uint32_t w = 0; w < kStaticWays; ++w)
        if (ways[w].table == ranges && ways[w].count == count && ways[w].crc == checksum &&
            ways[w].gen == gen) {
            ++c.fastpath;
            return ways[w].result ? 1 : 0;
        }
    uint32_t starts[kStaticMaxRanges];
    uint32_t lens[kStaticMaxRanges];
    for (uint32_t r = 0; r < count; ++r) {
        starts[r] = ranges[r].address & kOverlayOffsetMask;
        lens[r] = ranges[r].length;
        overlay_watch_set_range(starts[r] & g_psx_ram_mask, lens[r]);
    }
    uint32_t crc = 0;
    ranges_crc(starts, lens, count, &crc);
    loader().last_crc = crc;
    ++c.rehashes;
    const bool result = crc == checksum;
    if (!result) ++c.misses;
    StaticWay* slot = nullptr;
    for (uint32_t w = 0; w < kStaticWays && slot == nullptr; ++w)
        if (ways[w].table == nullptr) slot = &ways[w];
    if (slot == nullptr) {
        slot = &ways[c.victim[set]++ & (kStaticWays - 1)];
    } else {
        const auto index = static_cast<uint32_t>(slot - c.ways.data());
        c.filled.insert(std::upper_bound(c.filled.begin(), c.filled.end(), index), index);
    }
    *slot = StaticWay{ranges, count, checksum, gen, result, lo, hi};
    return result ? 1 : 0;
}

namespace {

// The resident CRC at an offset among the checks the cache holds (at least one).
[[gnu::noinline]] uint32_t resident_crc_among_filled(const StaticCache& c, uint32_t physical,
                                                     int* fresh) {
    const uint32_t off = physical & kOverlayOffsetMask & g_psx_ram_mask;
    const StaticWay* first = nullptr;
    for (const uint32_t index : c.filled) {
        const StaticWay& w = c.ways[index];
        if (off < w.lo || off >= w.hi) continue;
        if (first == nullptr) first = &w;
        if (!w.result) continue;
        uint32_t gen = 0;
        for (uint32_t r = 0; r < w.count; ++r)
            gen += overlay_watch_pagegen_sum(
                w.table[r].address & kOverlayOffsetMask & g_psx_ram_mask, w.table[r].length);
        if (gen == w.gen) {
            if (fresh) *fresh = 1;
            return w.crc;
        }
    }
    if (fresh) *fresh = 0;
    return first != nullptr ? first->crc : loader().last_crc;
}

} // namespace

// The interpreter samples this on almost every entry; with no check cached (no static overlay
// ran yet) the answer is the last CRC taken, which needs none of the walk's frame.
uint32_t psx_overlay_resident_crc_at(uint32_t physical, int* fresh) {
    const StaticCache& c = cache();
    if (!c.filled.empty()) return resident_crc_among_filled(c, physical, fresh);
    if (fresh) *fresh = 0;
    return loader().last_crc;
}

void overlay_loader_resync_validation_after_restore() {
    for (Candidate& c : loader().cand)
        c.val_gen -= kRestoreGenShift;
    StaticCache& c = cache();
    std::fill(c.ways.begin(), c.ways.end(), StaticWay{});
    c.filled.clear();
}

void overlay_loader_static_match_stats(uint64_t* rehashes, uint64_t* misses, uint64_t* fastpath) {
    const StaticCache& c = cache();
    if (rehashes) *rehashes = c.rehashes;
    if (misses) *misses = c.misses;
    if (fastpath) *fastpath = c.fastpath;
}
