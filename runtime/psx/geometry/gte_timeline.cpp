// The precision timeline: the geometry-correction cache keyed by integer screen position, its
// generation, speculative sections and precision checkpoints, and the precise-word wrappers.
#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"
#include "psx/geometry/pgxp_internal.h"
#include "psx/geometry/ws_config.h"
#include "psx_gte.h"

#include <cstdlib>
#include <cstring>

namespace {

// These bounds are inclusive and give 2048 positions per axis. The cache has one entry for each of
// the 4,194,304 positions, which is 64 MiB of entries and 512 KiB for a bitmap with one bit per
// entry.
constexpr int32_t kScreenMin = -1024;
constexpr int32_t kScreenMax = 1023;
constexpr uint32_t kScreenSpan = 2048;
constexpr uint32_t kCacheEntries = kScreenSpan * kScreenSpan;
constexpr size_t kBitmapBytes = kCacheEntries / 8;
constexpr size_t kLogInitial = 0x4000;
constexpr uint32_t kSxyFirst = 12;
constexpr uint32_t kSxyLast = 15;

// An entry counts as recorded only while its generation equals the current one, which lets the
// whole cache be emptied by changing one number. Its ambiguous mark means that differing precise
// positions landed on the same pixel.
struct CacheEntry {
    int32_t x;
    int32_t y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(CacheEntry) == 16);

// The contents an entry had before its first change inside a checkpoint, kept so that rollback can
// put them back.
struct LogRecord {
    CacheEntry* entry;
    CacheEntry old;
};

// The geometry cache of screen positions with its speculative undo log (console-side caches,
// generation-keyed) and the lookup tallies since start-up.
struct GteTimelineRecord {
    CacheEntry* s_geom_cache = nullptr;
    int s_geom_enabled = 0;
    // Starts at 1 because a zero-filled entry has generation 0 and must read as unrecorded.
    uint32_t s_geom_generation = 1;
    int s_speculative_depth = 0;
    // Remembers an invalidation requested during speculation, to be carried out when the outermost
    // section ends.
    bool s_speculative_timeline_invalidated = false;
    int s_gck_depth = 0;
    // Marks the entries already in the undo log. It stays allocated between checkpoints with its
    // bits cleared by rollback.
    uint8_t* s_gck_bits = nullptr;
    LogRecord* s_gck_log = nullptr;
    size_t s_gck_n = 0;
    size_t s_gck_cap = 0;
    uint32_t s_gck_generation = 0;
    CacheEntry* s_gck_cache = nullptr;
    int s_gck_spec_depth = 0;
    bool s_gck_spec_invalidated = false;
    // Set when a change could not be logged, which means rollback can no longer trust the old
    // generation and must invalidate instead.
    bool s_gck_lossy = false;
    struct {
        uint64_t s_geom_lookups = 0;
        uint64_t s_geom_hits = 0;
        uint64_t s_geom_miss_unrec = 0;
        uint64_t s_geom_miss_ambig = 0;
    } stats;
};
constinit GteTimelineRecord g_gte_timeline;

bool on_screen(int32_t v) {
    return v >= kScreenMin && v <= kScreenMax;
}

// Row-major index with the origin moved to the top-left corner: (-1024, -1024) gives 0 and (0, 0)
// gives 1024 * 2048 + 1024 = 2098176. Both coordinates must be on screen or the index leaves the
// cache.
uint32_t index_of(int32_t sx, int32_t sy) {
    return static_cast<uint32_t>(sy - kScreenMin) * kScreenSpan +
           static_cast<uint32_t>(sx - kScreenMin);
}

void bump_generation() {
    // Restarting the count without wiping the cache would let entries from the previous cycle
    // match a reused generation number and appear valid.
    if (g_gte_timeline.s_geom_generation == 0xFFFFFFFFu) {
        if (g_gte_timeline.s_geom_cache)
            std::memset(g_gte_timeline.s_geom_cache, 0, sizeof(CacheEntry) * kCacheEntries);
        g_gte_timeline.s_geom_generation = 1;
        return;
    }
    ++g_gte_timeline.s_geom_generation;
}

// Drops the precise notes held for NCLIP along with the cache contents, without regard to
// speculation. Callers that must respect an open section use gte_precision_timeline_invalidate.
void invalidate_now() {
    gte_nclip_clear_precise_notes();
    bump_generation();
}

void log_entry(CacheEntry* entry) {
    // The cache may have been allocated after the checkpoint began, or the bitmap may be absent.
    // Neither case can be logged, and the caller still performs its write.
    if (g_gte_timeline.s_gck_cache != g_gte_timeline.s_geom_cache ||
        g_gte_timeline.s_gck_bits == nullptr) {
        g_gte_timeline.s_gck_lossy = true;
        return;
    }
    const uint32_t bit = static_cast<uint32_t>(entry - g_gte_timeline.s_geom_cache);
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // Only the first change matters, as later ones would save values that were themselves written
    // inside the checkpoint.
    if (g_gte_timeline.s_gck_bits[bit >> 3] & mask) return;
    if (g_gte_timeline.s_gck_n == g_gte_timeline.s_gck_cap) {
        const size_t cap = g_gte_timeline.s_gck_cap ? g_gte_timeline.s_gck_cap * 2 : kLogInitial;
        void* grown = pgxp::grow(g_gte_timeline.s_gck_log, cap * sizeof(LogRecord));
        if (grown == nullptr) {
            g_gte_timeline.s_gck_lossy = true;
            return;
        }
        g_gte_timeline.s_gck_log = static_cast<LogRecord*>(grown);
        g_gte_timeline.s_gck_cap = cap;
    }
    // The bit is set only after the record is stored, so a marked entry has an undo record.
    g_gte_timeline.s_gck_log[g_gte_timeline.s_gck_n++] = LogRecord{entry, *entry};
    g_gte_timeline.s_gck_bits[bit >> 3] =
        static_cast<uint8_t>(g_gte_timeline.s_gck_bits[bit >> 3] | mask);
}

// Returns 1 and fills the non-null outputs on a hit; on a miss it returns 0 and leaves them
// untouched. Calls refused for speculation, a disabled cache or an off-screen position are not
// tallied, so counted lookups equal hits plus the two kinds of miss.
int lookup(uint32_t sxy, int32_t* x, int32_t* y, bool count) {
    if (g_gte_timeline.s_speculative_depth > 0 || !g_gte_timeline.s_geom_enabled ||
        g_gte_timeline.s_geom_cache == nullptr)
        return 0;
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (!on_screen(sx) || !on_screen(sy)) return 0;
    if (count) ++g_gte_timeline.stats.s_geom_lookups;
    const CacheEntry& e = g_gte_timeline.s_geom_cache[index_of(sx, sy)];
    if (e.generation != g_gte_timeline.s_geom_generation) {
        if (count) ++g_gte_timeline.stats.s_geom_miss_unrec;
        return 0;
    }
    if (e.ambiguous) {
        if (count) ++g_gte_timeline.stats.s_geom_miss_ambig;
        return 0;
    }
    if (count) ++g_gte_timeline.stats.s_geom_hits;
    if (x) *x = e.x;
    if (y) *y = e.y;
    return 1;
}

} // namespace

// Resets the tallies and invalidates the cache on every call, even when the setting does not
// change. The cache is allocated on first enabling and kept when switched off; if allocation
// fails, the setting falls back to 0, which callers can read through
// gte_geometry_correction_enabled.
void gte_geometry_correction_set(int on) {
    g_gte_timeline.s_geom_enabled = on ? 1 : 0;
    g_gte_timeline.stats.s_geom_lookups = g_gte_timeline.stats.s_geom_hits =
        g_gte_timeline.stats.s_geom_miss_unrec = g_gte_timeline.stats.s_geom_miss_ambig = 0;
    if (g_gte_timeline.s_geom_enabled && g_gte_timeline.s_geom_cache == nullptr) {
        g_gte_timeline.s_geom_cache =
            static_cast<CacheEntry*>(pgxp::alloc_zeroed(sizeof(CacheEntry) * kCacheEntries));
        if (g_gte_timeline.s_geom_cache == nullptr) g_gte_timeline.s_geom_enabled = 0;
    }
    invalidate_now();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled() {
    return g_gte_timeline.s_geom_enabled;
}

uint64_t gte_geometry_correction_hits() {
    return g_gte_timeline.stats.s_geom_hits;
}

void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* unrecorded,
                                   uint64_t* ambiguous) {
    if (lookups) *lookups = g_gte_timeline.stats.s_geom_lookups;
    if (hits) *hits = g_gte_timeline.stats.s_geom_hits;
    if (unrecorded) *unrecorded = g_gte_timeline.stats.s_geom_miss_unrec;
    if (ambiguous) *ambiguous = g_gte_timeline.stats.s_geom_miss_ambig;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) {
    return lookup(sxy, x, y, true);
}

// Same answer as the counting lookup, for callers that must not disturb the tallies.
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) {
    return lookup(sxy, x, y, false);
}

void gte_geometry_correction_record(int32_t sx, int32_t sy, int64_t x, int64_t y) {
    // The clamp values -1024 and 1023 stand for every vertex beyond them: never recorded.
    if (g_gte_timeline.s_geom_cache == nullptr || sx <= kScreenMin || sx >= kScreenMax ||
        sy <= kScreenMin || sy >= kScreenMax)
        return;
    CacheEntry* e = &g_gte_timeline.s_geom_cache[index_of(sx, sy)];
    // The old contents must be logged before either branch below modifies the entry.
    if (g_gte_timeline.s_gck_depth > 0) log_entry(e);
    const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
    if (e->generation == g_gte_timeline.s_geom_generation) {
        // The mark is sticky for the rest of the generation. If (100, 200) and then (101, 200)
        // arrive for one pixel, recording (100, 200) again does not make it usable.
        if (e->x != px || e->y != py) e->ambiguous = 1;
    } else {
        *e = CacheEntry{px, py, g_gte_timeline.s_geom_generation, 0};
    }
}

int gte_precision_speculative_open() {
    return g_gte_timeline.s_speculative_depth > 0 ? 1 : 0;
}

uint32_t gte_precision_generation() {
    return g_gte_timeline.s_geom_generation;
}

// Inside a speculative section the request is only noted, and several requests collapse into one
// invalidation at the end.
void gte_precision_timeline_invalidate() {
    if (g_gte_timeline.s_speculative_depth > 0) {
        g_gte_timeline.s_speculative_timeline_invalidated = true;
        return;
    }
    invalidate_now();
}

void gte_precision_speculative_begin() {
    // Only the outermost begin clears the pending request; a nested one must keep what the
    // enclosing section has noted.
    if (g_gte_timeline.s_speculative_depth++ == 0)
        g_gte_timeline.s_speculative_timeline_invalidated = false;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end() {
    // An unmatched end returns before touching the suppression count, which keeps the two nesting
    // levels paired.
    if (g_gte_timeline.s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--g_gte_timeline.s_speculative_depth == 0 &&
        g_gte_timeline.s_speculative_timeline_invalidated) {
        // The depth is already 0 here, so this call invalidates at once and does not note the
        // request again.
        gte_precision_timeline_invalidate();
        g_gte_timeline.s_speculative_timeline_invalidated = false;
    }
}

// Nested checkpoints share the snapshot and log of the outermost one, while the PGXP layer is told
// about every level.
void gte_precision_checkpoint_begin() {
    pgxp_checkpoint_begin();
    if (g_gte_timeline.s_gck_depth++ > 0) return;
    if (g_gte_timeline.s_gck_bits == nullptr && g_gte_timeline.s_geom_cache != nullptr)
        g_gte_timeline.s_gck_bits = static_cast<uint8_t*>(pgxp::alloc_zeroed(kBitmapBytes));
    g_gte_timeline.s_gck_n = 0;
    g_gte_timeline.s_gck_lossy = false;
    g_gte_timeline.s_gck_generation = g_gte_timeline.s_geom_generation;
    g_gte_timeline.s_gck_cache = g_gte_timeline.s_geom_cache;
    g_gte_timeline.s_gck_spec_depth = g_gte_timeline.s_speculative_depth;
    g_gte_timeline.s_gck_spec_invalidated = g_gte_timeline.s_speculative_timeline_invalidated;
}

// An inner rollback only lowers the depth; cache changes are undone when the outermost level is
// reached. An unmatched call does nothing, including in the PGXP layer.
void gte_precision_checkpoint_rollback() {
    if (g_gte_timeline.s_gck_depth == 0) return;
    if (--g_gte_timeline.s_gck_depth == 0) {
        while (g_gte_timeline.s_gck_n > 0) {
            const LogRecord& r = g_gte_timeline.s_gck_log[--g_gte_timeline.s_gck_n];
            *r.entry = r.old;
            const uint32_t bit = static_cast<uint32_t>(r.entry - g_gte_timeline.s_geom_cache);
            // Clearing just the logged bits leaves the bitmap empty for the next checkpoint
            // without wiping all 512 KiB.
            g_gte_timeline.s_gck_bits[bit >> 3] =
                static_cast<uint8_t>(g_gte_timeline.s_gck_bits[bit >> 3] & ~(1u << (bit & 7)));
        }
        std::free(g_gte_timeline.s_gck_log);
        g_gte_timeline.s_gck_log = nullptr;
        g_gte_timeline.s_gck_cap = 0;
        g_gte_timeline.s_speculative_depth = g_gte_timeline.s_gck_spec_depth;
        g_gte_timeline.s_speculative_timeline_invalidated = g_gte_timeline.s_gck_spec_invalidated;
        // Going back to the old generation makes earlier entries valid again, which holds only if
        // every change was undone on the same cache. A current generation below the saved one
        // means the counter wrapped and the cache was wiped, so the old number cannot be reused.
        if (!g_gte_timeline.s_gck_lossy &&
            g_gte_timeline.s_gck_cache == g_gte_timeline.s_geom_cache &&
            g_gte_timeline.s_geom_generation >= g_gte_timeline.s_gck_generation) {
            g_gte_timeline.s_geom_generation = g_gte_timeline.s_gck_generation;
        } else {
            g_gte_timeline.s_gck_lossy = false;
            invalidate_now();
        }
    }
    pgxp_checkpoint_rollback();
}

// Only the screen registers 12 to 15 carry a precise position from here, and nothing is forwarded
// while a replay sandbox is active.
void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (reg >= kSxyFirst && reg <= kSxyLast && !gte_replay_sandbox_active())
        pgxp_store_gte_reg(address, reg);
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    // Speculative code gets no precise data; the outputs are left as they were.
    if (g_gte_timeline.s_speculative_depth > 0) return 0;
    return pgxp_load_precise_word(address, word, x, y, z);
}

void gte_precision_invalidate_word() {}

int gte_precision_tracking_set(int on) {
    return pgxp_set_enabled(on);
}

uint64_t gte_rtp_ring_total() {
    return 0;
}
uint64_t gte_latch_total() {
    return 0;
}
uint64_t gte_intpl_ring_total() {
    return 0;
}

namespace {
// Leaves a valid empty string when there is room for the terminator and tolerates a null buffer or
// a size of zero or less.
int empty_dump(char* buffer, int size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}
} // namespace

int gte_rtp_ring_dump_json(char* buffer, int size) {
    return empty_dump(buffer, size);
}
int gte_intpl_ring_dump_json(char* buffer, int size) {
    return empty_dump(buffer, size);
}
int gte_latch_dump_json(char* buffer, int size) {
    return empty_dump(buffer, size);
}
int gte_fstat_dump_json(char* buffer, int size) {
    return empty_dump(buffer, size);
}
