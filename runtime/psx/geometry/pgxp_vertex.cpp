// Where precise positions are born (the GTE's screen-register FIFO) and consumed (the GPU's
// vertices, NCLIP, memory-word lookups), with the acceptance test that decides whether a precise
// position may stand in for an integer one.
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace pgxp;

namespace {

constexpr uint32_t kIr0 = 8;
constexpr uint32_t kIr3 = 11;
constexpr uint32_t kMac0 = 24;
constexpr uint32_t kMac1 = 25;
constexpr uint32_t kMac3 = 27;
constexpr uint32_t kFnNclip = 0x06;
constexpr uint32_t kFnMvmva = 0x12;
constexpr uint32_t kFnAvsz3 = 0x2D;
constexpr uint32_t kFnAvsz4 = 0x2E;
// Skips the memory shadow, leaving the position fallback as the only source.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr int64_t kUnshiftedLimit = int64_t{1} << 43;
constexpr int64_t kInRangeDepth = 0x10000000;
// In 16.16 fixed point this is -4096, and the maximum lies just below 4096.
constexpr int32_t kPreciseMin = -0x10000000;
constexpr int32_t kPreciseMax = 0x0FFFFFFF;
constexpr uint32_t kMissRingSize = 8192;
constexpr uint16_t kBothHalves = PGXP_X | PGXP_Y;

// The ring of lookups that found no precise vertex (diagnostics).
struct PgxpVertexRecord {
    struct {
        PgxpMissRecord s_miss_ring[kMissRingSize]{};
        uint64_t s_miss_total = 0;
    } stats;
};
constinit PgxpVertexRecord g_pgxp_vertex;

bool both_halves(const PGXPValue& v) {
    return (v.flags & kBothHalves) == kBothHalves;
}

void mirror() {
    g_pgxp.s_gte[kSxyp] = g_pgxp.s_gte[kSxy2];
}

int32_t clamp_precise(double v) {
    // Clamped while still a double, since converting a value outside the int32 range would be
    // undefined.
    return static_cast<int32_t>(std::clamp<double>(std::floor(v), kPreciseMin, kPreciseMax));
}

// Bits 0..10 of a half, sign-extended: the coordinate the GPU reads from a vertex word.
int32_t gpu_coordinate(uint16_t half) {
    // Bit 10 moves into the sign position and back, so 0x0005 gives 5 and 0x07FF gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(half) << 21) >> 21;
}

// Moves a precise half back by the flag bits (11..15) the guest set in the packet word.
int32_t unflag(int32_t p, int32_t s, uint16_t half) {
    const int32_t h = static_cast<int16_t>(half);
    const uint32_t top = half >> 11;
    // Top bits of 0 or 0x1F can be plain sign extension and are left alone. For half 0x0805, h is
    // 2053 and s is 5, so a precise 2053.25 moves back by 2048 to 5.25.
    if (s == gpu_coordinate(half) && s != h && top != 0 && top != 0x1F)
        return static_cast<int32_t>(int64_t{p} + int64_t{s - h} * 65536);
    return p;
}

const PGXPValue* memory_shadow(uint32_t address) {
    // Tests the enabled state, not the active flag, so lookups still reach the tables during a
    // suspension.
    if (address == kNoAddress || !pgxp_enabled()) return nullptr;
    return ptr(address);
}

// Returns 2 for a position from the memory shadow, 1 for one from the position fallback and 0 for
// the integer position, which is written to the outputs in 16.16 form. With count false no
// statistic changes.
int precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t* ox,
                   int32_t* oy, uint16_t* oz, bool count) {
    if (count) ++g_pgxp.s_stats.lookups;
    const PGXPValue* m = memory_shadow(address);
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
    int source = 0;
    if (m != nullptr && live(*m) && both_halves(*m) && m->word == word) {
        x = m->x;
        y = m->y;
        flags = m->flags;
        if (m->flags & PGXP_Z) z = m->z;
        source = 2;
    } else {
        // Also counts a live entry with a single precise half, even when its word matches.
        if (m != nullptr && live(*m) && (m->flags & kBothHalves) && count)
            ++g_pgxp.s_stats.value_mismatch;
        if (g_pgxp.process.s_position_fallback) {
            const int found = count ? gte_geometry_correction_lookup(word, &x, &y)
                                    : gte_geometry_correction_lookup_probe(word, &x, &y);
            if (found) source = 1;
        }
        if (source == 0) {
            if (count) ++g_pgxp.s_stats.native;
            if (ox) *ox = sx * 65536;
            if (oy) *oy = sy * 65536;
            if (oz) *oz = 0;
            return 0;
        }
    }
    // Both sources are adjusted before the test, as the integer coordinates passed in no longer
    // carry the flag bits.
    x = unflag(x, sx, static_cast<uint16_t>(word));
    y = unflag(y, sy, static_cast<uint16_t>(word >> 16));
    const int verdict = pgxp_accept(x, y, sx, sy, word, flags);
    if (verdict == 0) {
        if (count) {
            ++(source == 2 ? g_pgxp.s_stats.dataflow_hit : g_pgxp.s_stats.fallback_hit);
            if (z != 0) ++g_pgxp.s_stats.w_valid;
        }
        if (ox) *ox = x;
        if (oy) *oy = y;
        if (oz) *oz = z;
        return source;
    }
    if (count) {
        ++(verdict == 1 ? g_pgxp.s_stats.trunc_reject : g_pgxp.s_stats.tolerance_reject);
        ++g_pgxp.s_stats.native;
        if (verdict == 2 && z != 0) ++g_pgxp.s_stats.depth_only;
    }
    if (ox) *ox = sx * 65536;
    if (oy) *oy = sy * 65536;
    // A position beyond the tolerance still hands over its depth; one that fails the truncation
    // test loses both. Fallback positions have no depth, so they give 0 either way.
    if (oz) *oz = verdict == 2 ? z : 0;
    return 0;
}

bool projection_of(const PGXPValue& v, uint32_t sxy) {
    return live(v) && v.word == sxy &&
           (v.flags & (kBothHalves | PGXP_PROJ)) == (kBothHalves | PGXP_PROJ);
}

} // namespace

namespace pgxp {

void miss_note(uint32_t address, uint32_t word, const PGXPValue* shadow, bool is_live,
               uint8_t reason) {
    PgxpMissRecord& r =
        g_pgxp_vertex.stats.s_miss_ring[g_pgxp_vertex.stats.s_miss_total % kMissRingSize];
    // The sequence is raised as the record is built, so the first miss sits in slot 0 with number
    // 1. Only the low eight flag bits are kept.
    r = PgxpMissRecord{++g_pgxp_vertex.stats.s_miss_total,
                       address,
                       word,
                       shadow ? shadow->word : 0,
                       static_cast<uint8_t>(shadow ? shadow->flags : 0),
                       static_cast<uint8_t>(is_live ? 1 : 0),
                       reason};
}

} // namespace pgxp

uint64_t pgxp_miss_ring(const PgxpMissRecord** ring, uint32_t* capacity) {
    if (ring) *ring = g_pgxp_vertex.stats.s_miss_ring;
    if (capacity) *capacity = kMissRingSize;
    return g_pgxp_vertex.stats.s_miss_total;
}

// Returns 0 to accept, 1 when the precise value does not fit the integer it came from, and 2 when
// it lies beyond the tolerance. precise_vertex treats 1 and 2 differently, so the codes matter.
int pgxp_accept(int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t word, uint16_t flags) {
    // An unclamped position may lie far from its limited integer, so it skips the truncation test;
    // the tolerance below still applies.
    const bool unclamped = (flags & PGXP_UNCLAMPED) && g_pgxp.process.s_preserve_projection;
    if (!unclamped) {
        const bool xa = (flags & PGXP_X_APPROX) != 0, ya = (flags & PGXP_Y_APPROX) != 0;
        const bool xs =
            g_pgxp.process.s_preserve_projection && valid_screen_half(static_cast<uint16_t>(word));
        const bool ys = g_pgxp.process.s_preserve_projection &&
                        valid_screen_half(static_cast<uint16_t>(word >> 16));
        if (!half_close(x, static_cast<int16_t>(sx), xa, xs) ||
            !half_close(y, static_cast<int16_t>(sy), ya, ys))
            return 1;
    }
    if (g_pgxp.process.s_tolerance < 0) return 0;
    const double t = g_pgxp.process.s_tolerance;
    const double fx = (int64_t{x} - int64_t{sx} * 65536) / 65536.0;
    const double fy = (int64_t{y} - int64_t{sy} * 65536) / 65536.0;
    const auto within = [t](double f, bool approx) {
        // An approximate half may lie up to one unit above its integer before the tolerance
        // counts. With t at 0.5, a distance of 1.25 passes as approximate and fails as exact.
        return approx ? (f >= -t && f <= 1 + t) : std::fabs(f) <= t;
    };
    if (!within(fx, flags & PGXP_X_APPROX) || !within(fy, flags & PGXP_Y_APPROX)) return 2;
    return 0;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t* out_x,
                            int32_t* out_y, uint16_t* out_depth) {
    return precise_vertex(address, word, sx, sy, out_x, out_y, out_depth, true);
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy) {
    return precise_vertex(address, word, sx, sy, nullptr, nullptr, nullptr, false);
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* out_x, int32_t* out_y,
                           uint16_t* out_depth) {
    if (!pgxp_enabled()) return 0;
    ++g_pgxp.s_stats.word_lookups;
    const PGXPValue* m = ptr(address);
    uint8_t reason = 0;
    if (m == nullptr || !live(*m)) {
        ++g_pgxp.s_stats.word_untracked;
        reason = 1;
    } else if (m->word != word) {
        ++g_pgxp.s_stats.word_mismatch;
        reason = 2;
    } else if (!both_halves(*m)) {
        ++g_pgxp.s_stats.word_partial;
        reason = 3;
    } else {
        // Coordinates are written before the depth is known, so a return of 0 can still have
        // filled them. A missing depth leaves out_depth untouched.
        if (out_x) *out_x = m->x;
        if (out_y) *out_y = m->y;
        const uint16_t z = (m->flags & PGXP_Z) ? m->z : 0;
        if (out_depth && (m->flags & PGXP_Z)) *out_depth = m->z;
        if (z != 0) {
            ++g_pgxp.s_stats.word_hit;
            return 1;
        }
        ++g_pgxp.s_stats.word_no_z;
        reason = 4;
    }
    // The reason names the first check that failed: 1 no live entry, 2 a different word, 3 a half
    // missing, 4 no usable depth.
    miss_note(address, word, m, m != nullptr && live(*m), reason);
    return 0;
}

int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y) {
    return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

int pgxp_get_gte_sxy_checked(int index, uint32_t sxy, int check, int32_t* x, int32_t* y) {
    if (index < 0 || index > 3) return 0;
    const PGXPValue& v = g_pgxp.s_gte[kSxy0 + static_cast<uint32_t>(index)];
    // With check at 0 the word argument is ignored and any live entry with both halves will do.
    if (!live(v) || !both_halves(v) || (check && v.word != sxy)) return 0;
    if (x) *x = v.x;
    if (y) *y = v.y;
    return 1;
}

int pgxp_get_gte_projection(int index, uint32_t sxy, float* record4) {
    if (index < 0 || index > 3 || !pgxp_enabled() || !g_pgxp.process.s_projection_tracking)
        return 0;
    const PGXPValue& v = g_pgxp.s_gte[kSxy0 + static_cast<uint32_t>(index)];
    if (!projection_of(v, sxy)) return 0;
    if (record4) std::memcpy(record4, v.proj, sizeof(v.proj));
    return 1;
}

int pgxp_load_projection(uint32_t address, uint32_t word, float* record4) {
    if (!pgxp_enabled() || !g_pgxp.process.s_projection_tracking) return 0;
    const PGXPValue* m = ptr(address);
    if (m == nullptr || !projection_of(*m, word)) return 0;
    if (record4) std::memcpy(record4, m->proj, sizeof(m->proj));
    return 1;
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_psx_pgxp_active || !g_pgxp.process.s_preserve_projection) return 0.0f;
    const PGXPValue* m = ptr(address);
    // For an entry marked unclamped, proj[2] holds the depth that pgxp_gte_mark_unclamped stored.
    // A result of 0 stands for no such depth.
    const uint16_t need = PGXP_Z | PGXP_UNCLAMPED;
    if (m == nullptr || !live(*m) || m->word != word || (m->flags & need) != need) return 0.0f;
    return m->proj[2];
}

int pgxp_gte_nclip_precise(const uint32_t* sxy3, int64_t* p) {
    if (!g_psx_pgxp_active) return 0;
    int64_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const PGXPValue& v = g_pgxp.s_gte[kSxy0 + i];
        // All three positions must be live, match the caller's words and pass pgxp_accept. One
        // failure returns 0 without touching the output, so precise and integer vertices never mix
        // in one product.
        if (!live(v) || !both_halves(v) || v.word != sxy3[i]) return 0;
        if (pgxp_accept(v.x, v.y, static_cast<int16_t>(v.word), static_cast<int16_t>(v.word >> 16),
                        v.word, v.flags) != 0)
            return 0;
        x[i] = v.x;
        y[i] = v.y;
    }
    *p = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
    ++g_pgxp.s_stats.nclip_precise;
    return 1;
}

void pgxp_note_nclip(int disagree, int corrected) {
    if (disagree) ++g_pgxp.s_stats.nclip_disagree;
    if (corrected) ++g_pgxp.s_stats.nclip_corrected;
}

int pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_psx_pgxp_active || reg >= kGteShadows) return 0;
    const PGXPValue& src = g_pgxp.s_gte[reg];
    if (!live(src)) return 0;
    // The entry is copied whole, including its word, flags and projection. When 0 is returned the
    // memory shadow keeps what it held.
    PGXPValue* m = ptr_w(address & ~3u);
    if (m == nullptr) return 0;
    *m = src;
    ++g_pgxp.s_stats.swc2_stores;
    return 1;
}

int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t old_word,
                               uint32_t new_word) {
    constexpr uint32_t kCoordinateBits = 0x07FF07FF;
    if (reg < kSxy0 || reg > kSxyp || (address & 3) != 0) return 0;
    // Only bits outside the two 11-bit coordinates may differ, which is what flag bits added to a
    // packet word look like.
    if (((old_word ^ new_word) & kCoordinateBits) != 0) return 0;
    const PGXPValue& src = g_pgxp.s_gte[reg];
    const uint16_t need = PGXP_X | PGXP_Y | PGXP_Z;
    if (!live(src) || src.word != old_word || src.z == 0 || (src.flags & need) != need) return 0;
    // The precise position follows the changed word. Turning a half of 0x0005 into 0x0805 adds
    // 2048 whole units, so shadow and word agree, and unflag takes the same amount off at lookup.
    const int64_t dx = int64_t{static_cast<int16_t>(new_word)} - static_cast<int16_t>(old_word);
    const int64_t dy =
        int64_t{static_cast<int16_t>(new_word >> 16)} - static_cast<int16_t>(old_word >> 16);
    const int64_t x = src.x + dx * 65536, y = src.y + dy * 65536;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
    PGXPValue* m = ptr_w(address);
    if (m == nullptr) return 0;
    *m = src;
    m->word = new_word;
    m->x = static_cast<int32_t>(x);
    m->y = static_cast<int32_t>(y);
    return 1;
}

// ---- Notices from the GTE ----

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy) {
    if (!g_psx_pgxp_active) return;
    ++g_pgxp.s_stats.produced;
    // Oldest first: the middle entry must move down before the newest replaces it, or one position
    // would be lost.
    g_pgxp.s_gte[kSxy0] = g_pgxp.s_gte[kSxy0 + 1];
    g_pgxp.s_gte[kSxy0 + 1] = g_pgxp.s_gte[kSxy2];
    PGXPValue& v = g_pgxp.s_gte[kSxy2];
    v.x = x;
    v.y = y;
    v.z = static_cast<uint16_t>(z);
    // Assigned afresh, which clears the projection and unclamped marks of the entry before. Both
    // of those notices must therefore come after the push they belong to.
    v.flags = static_cast<uint16_t>(kBothHalves | (z != 0 ? PGXP_Z : 0));
    v.word = sxy;
    v.gen = g_pgxp.s_gen;
    mirror();
}

void pgxp_gte_set_projection(const float* record4) {
    if (!g_psx_pgxp_active || !g_pgxp.process.s_projection_tracking) return;
    std::memcpy(g_pgxp.s_gte[kSxy2].proj, record4, sizeof(g_pgxp.s_gte[kSxy2].proj));
    g_pgxp.s_gte[kSxy2].flags |= PGXP_PROJ;
    mirror();
}

void pgxp_gte_mark_unclamped(int64_t z) {
    if (!g_psx_pgxp_active) return;
    g_pgxp.s_gte[kSxy2].flags |= PGXP_UNCLAMPED;
    // Shares proj[2] with the record from pgxp_gte_set_projection, so the later of the two calls
    // decides that float.
    g_pgxp.s_gte[kSxy2].proj[2] = static_cast<float>(z);
    mirror();
}

void pgxp_gte_reg_written(uint32_t index, uint32_t value) {
    if (!g_psx_pgxp_active || index >= kGteShadows) return;
    // Writing kSxyp pushes the FIFO like a projection does, while writing one of the other three
    // replaces that slot alone.
    if (index == kSxyp) {
        g_pgxp.s_gte[kSxy0] = g_pgxp.s_gte[kSxy0 + 1];
        g_pgxp.s_gte[kSxy0 + 1] = g_pgxp.s_gte[kSxy2];
        g_pgxp.s_gte[kSxy2] = plain(value);
        mirror();
    } else if (index >= kSxy0 && index <= kSxy2) {
        g_pgxp.s_gte[index] = plain(value);
        if (index == kSxy2) mirror();
    }
}

void pgxp_gte_op_end(uint32_t function) {
    // Stale after every operation. The four functions tested next leave the IR and MAC1 to MAC3
    // scalars as they are; any other function drops those too.
    g_pgxp.s_gte_s[kMac0].gen = 0;
    if (function == kFnNclip || function == kFnMvmva || function == kFnAvsz3 ||
        function == kFnAvsz4)
        return;
    for (uint32_t i = kIr0; i <= kIr3; ++i)
        g_pgxp.s_gte_s[i].gen = 0;
    for (uint32_t i = kMac1; i <= kMac3; ++i)
        g_pgxp.s_gte_s[i].gen = 0;
}

// Returns 1 for inputs in range, 2 for saturated ones and 0 for a refusal, which leaves the
// outputs unwritten. The coordinates carry 12 fraction bits, so the smallest accepted depth, 4096,
// is 1.0.
int pgxp_project_precise(int64_t x, int64_t y, int64_t z, int32_t shift, int32_t ir1, int32_t ir2,
                         uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num,
                         int64_t den, int32_t* px, int32_t* py) {
    constexpr int32_t kShift = 12;
    constexpr int64_t kMinDepth = 4096;
    if (shift != kShift || den <= 0 || z < kMinDepth) return 0;
    const int64_t xs = x >> 12, ys = y >> 12, zs = z >> 12;
    int result = 1;
    if (ys == ir2 && xs == ir1 && z < kInRangeDepth) {
        if (sz3 != static_cast<uint64_t>(zs)) return 0;
    } else {
        const auto inside = [](int64_t v) { return v > -kUnshiftedLimit && v < kUnshiftedLimit; };
        if (!g_pgxp.process.s_preserve_projection || !inside(x) || !inside(y) || !inside(z))
            return 0;
        const auto sat = [](int64_t v) { return std::clamp<int64_t>(v, -0x8000, 0x7FFF); };
        // The registers must equal the limited wide values: xs of 40000 needs ir1 at 32767, and zs
        // of 70000 needs sz3 at 65535. Otherwise they belong to another computation.
        if (ir1 != sat(xs) || ir2 != sat(ys) || sz3 != std::min<int64_t>(zs, 0xFFFF)) return 0;
        result = 2;
    }
    // Refuses a quotient of 2 or more: h of 400 fails at depth 200 and passes at 201.
    if (int64_t{h} >= 2 * zs) return 0;
    // The fraction bits of x and z cancel, leaving 16.16. For x 10, z 400 and h 400, v is 16 and
    // 40960 * 16 is 655360, or 10.0. The num/den ratio scales x alone.
    const double v = static_cast<double>(h) * 65536.0 / static_cast<double>(z);
    *px = clamp_precise(
        static_cast<double>(x) * v * static_cast<double>(num) / static_cast<double>(den) + ofx);
    *py = clamp_precise(static_cast<double>(y) * v + ofy);
    return result;
}

int pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy) {
    const auto ok = [](int32_t p, uint16_t half) {
        const bool window = g_pgxp.process.s_preserve_projection && valid_screen_half(half);
        return half_close(p, static_cast<int16_t>(half), false, window);
    };
    // Both halves have to fit, and neither is treated as approximate, so without the screen window
    // each must round down to its integer.
    if (ok(px, static_cast<uint16_t>(sxy)) && ok(py, static_cast<uint16_t>(sxy >> 16))) {
        ++g_pgxp.s_stats.ppp_produced;
        return 1;
    }
    ++g_pgxp.s_stats.ppp_window_fallback;
    return 0;
}
