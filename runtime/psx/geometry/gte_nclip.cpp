/*
 * Computes NCLIP, the signed area of the last three screen points, and remembers enough about it
 * to answer later questions on its sign. gte_nclip checks the native value, may swap in a value
 * with the precise PGXP sign, then moves the last note to previous and fills a new one;
 * precise_widescreen_sign adds the exact sign and whether clamping explains the difference.
 * Branch-site queries answer from those notes when their conditions hold, while tallies per
 * function and per site go into two hash tables.
 */
#include "psx/geometry/gte_nclip.h"

#include "host_base/host_frame_count.h"
#include "mods/api/mod_counters.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/pgxp_gte.h"
#include "psx/geometry/ws_config.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"

#include <psx_gte.h>
#include <psx_guest_calls.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One NCLIP result. precise_sign and horizontal_saturated mean something only with precise_valid
// set, and generation ties them to the precision timeline in which they were taken.
struct NclipNote {
    int32_t native = 0;
    bool precise_valid = false;
    int precise_sign = 0;
    bool horizontal_saturated = false;
    uint32_t generation = 0;
};

// Tied to stat_entry, whose hash keeps eight bits and whose probe wraps with 0xFF; another size
// needs both changed.
constexpr int kStatSlots = 256;

// The last two NCLIP answers (console state), the exact-answer switch (process state) and the
// tallies since start-up (diagnostics).
struct GteNclipRecord {
    NclipNote s_last{};
    NclipNote s_previous{};
    bool s_nclip_last_zero_safe = false;
    struct {
        int s_nclip_exact_enabled = 1;
    } process;
    struct {
        uint64_t s_nclip_precise_hits = 0;
        uint64_t s_nclip_precise_fallbacks = 0;
        uint64_t s_nclip_precise_disagreements = 0;
        // Here first counts sign disagreements and second counts triangles touching a clamp limit.
        GteNclipStat s_nclip_func[kStatSlots]{};
        // The meaning of first and second depends on the query that filled the entry:
        // gte_nclip_zero_positive counts positive and ineligible calls, gte_nclip_exact_sign
        // counts altered and unmatched ones.
        GteNclipStat s_nclip_site[kStatSlots]{};
        uint32_t s_nclip_func_dropped = 0;
        uint32_t s_nclip_site_dropped = 0;
    } stats;
};
constinit GteNclipRecord g_gte_nclip;

template <typename T> int sign_of(T v) {
    return (v > 0) - (v < 0);
}

// Open addressing with key 0 as the empty mark, which is why precise_widescreen_sign files a zero
// address under 1. The top byte of the hash picks the start: key 1 starts at slot 0x9E and moves
// on past slots held by other keys. A full table yields nullptr and counts the lost sample.
GteNclipStat* stat_entry(GteNclipStat (&table)[kStatSlots], uint32_t& dropped, uint32_t key) {
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t k = 0; k < kStatSlots; ++k) {
        GteNclipStat& e = table[(start + k) & 0xFF];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e = GteNclipStat{key, 0, 0, 0, 0};
            return &e;
        }
    }
    ++dropped;
    return nullptr;
}

// Entries come out in slot order, not sorted. With items null it still counts, though never beyond
// capacity.
int copy_stats(const GteNclipStat (&table)[kStatSlots], GteNclipStat* items, int capacity) {
    int n = 0;
    for (const auto& e : table) {
        if (n >= capacity) break;
        if (e.key == 0) continue;
        if (items) items[n] = e;
        ++n;
    }
    return n;
}

bool side_effects_blocked() {
    return gte_replay_sandbox_active() || gte_precision_speculative_open();
}

bool note_is_current(const NclipNote& note) {
    return note.generation == gte_precision_generation() && !side_effects_blocked();
}

uint32_t pack_sxy(const Fenwarp::GTE::XyS16& p) {
    return static_cast<uint16_t>(p.x) | (static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16);
}

bool on_clamp_edge(int v) {
    return v == -1024 || v == 1023;
}

// Precise sign of the widescreen engine from the PGXP screen positions of SXY0..SXY2.
void precise_widescreen_sign(const Fenwarp::GTE::GTEState& s) {
    int32_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        // One missing position ends the attempt; gte_nclip has already cleared precise_valid, so
        // the note stays native only.
        if (!pgxp_get_gte_sxy_checked(i, pack_sxy(s.sxy[i]), 1, &x[i], &y[i])) {
            ++g_gte_nclip.stats.s_nclip_precise_fallbacks;
            return;
        }
    }
    ++g_gte_nclip.stats.s_nclip_precise_hits;
    // Same polynomial as the native area, written with differences. Points (0,0), (10,0), (0,10)
    // give 100 in whole pixels; the 16.16 inputs add 32 fraction bits, which do not affect the
    // sign.
    const int64_t t = (int64_t{y[1]} - y[0]) * (int64_t{x[0]} - x[2]) +
                      (int64_t{y[2]} - y[0]) * (int64_t{x[1]} - x[0]);
    g_gte_nclip.s_last.precise_sign = sign_of(t);
    g_gte_nclip.s_last.precise_valid = true;
    g_gte_nclip.s_last.generation = gte_precision_generation();

    const uint32_t hp = gte_fov_h(s.h);
    bool exact = true, saturated = false, inside = true, edge = false;
    for (int i = 0; i < 3; ++i) {
        const int sx = s.sxy[i].x, sy = s.sxy[i].y;
        // The depth FIFO has four entries to the screen FIFO's three, so point i pairs with depth
        // i + 1.
        const uint32_t sz = s.sz[i + 1];
        const int px = x[i] >> 16, py = y[i] >> 16;
        const bool usable = sz >= (hp >> 1) && sz != 0 && py == sy && px >= -4095 && px <= 4095;
        if (sx == -1024 || sx == 1023) {
            inside = false;
            // A clamped x is explained if the precise x lies beyond the limit: 1023 against 1400
            // counts as saturated and stays exact for a usable point, while 1023 against 1020
            // clears exact.
            if ((sx == 1023 && px >= 1024) || (sx == -1024 && px < -1024)) {
                saturated = true;
                exact = exact && usable;
            } else {
                exact = exact && usable && px == sx;
            }
        } else {
            exact = exact && usable && px == sx;
            inside = inside && sy >= -1023 && sy <= 1022 && hp < 2 * sz;
        }
        edge = edge || on_clamp_edge(sx) || on_clamp_edge(sy);
    }
    g_gte_nclip.s_last.horizontal_saturated = exact && saturated;
    // A native zero qualifies only if all three points lie strictly inside the limits and match
    // their precise whole pixels, which leaves lost fractions as the reason for the zero.
    g_gte_nclip.s_nclip_last_zero_safe =
        inside && exact && !saturated && g_gte_nclip.s_last.native == 0;

    const bool disagree =
        (t < 0 && g_gte_nclip.s_last.native >= 0) || (t > 0 && g_gte_nclip.s_last.native <= 0);
    if (disagree) ++g_gte_nclip.stats.s_nclip_precise_disagreements;

    const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1;
    if (GteNclipStat* e = stat_entry(g_gte_nclip.stats.s_nclip_func,
                                     g_gte_nclip.stats.s_nclip_func_dropped, key)) {
        ++e->count;
        e->first += disagree ? 1 : 0;
        e->second += edge ? 1 : 0;
        e->frame = static_cast<uint32_t>(s_frame_count);
    }
}

// Extra views: the sign of the determinant of the three camera-space projection records.
int32_t extra_view_correction(const Fenwarp::GTE::GTEState& s, int32_t result) {
    mod_hooks().counter_add("vr.nclip.render.total", 1);
    float rec[3][4];
    bool all = true;
    for (int i = 0; i < 3 && all; ++i)
        all = pgxp_get_gte_projection(i, pack_sxy(s.sxy[i]), rec[i]) != 0;
    if (all) {
        mod_hooks().counter_add("vr.nclip.render.precise", 1);
        const double a = rec[0][0], b = rec[0][1], c = rec[0][2];
        const double d = rec[1][0], e = rec[1][1], f = rec[1][2];
        const double g = rec[2][0], h = rec[2][1], i = rec[2][2];
        const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        // A zero determinant keeps the native answer; otherwise only the sign is taken over, so a
        // corrected value is 1 or -1.
        if (det != 0.0 && sign_of(det) != sign_of(result)) {
            mod_hooks().counter_add("vr.nclip.render.corrected", 1);
            result = sign_of(det);
        }
    } else {
        mod_hooks().counter_add("vr.nclip.render.miss", 1);
    }
    if (result > 0)
        mod_hooks().counter_add("vr.nclip.render.positive", 1);
    else if (result < 0)
        mod_hooks().counter_add("vr.nclip.render.negative", 1);
    else
        mod_hooks().counter_add("vr.nclip.render.zero", 1);
    return result;
}

} // namespace

namespace Fenwarp::GTE {

void gte_nclip(GteOp& op) {
    GTEState& s = op.s;
    const int64_t sx0 = s.sxy[0].x, sy0 = s.sxy[0].y;
    const int64_t sx1 = s.sxy[1].x, sy1 = s.sxy[1].y;
    const int64_t sx2 = s.sxy[2].x, sy2 = s.sxy[2].y;
    int64_t n = sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1);
    // FLAG is judged on the native value, before any correction replaces it.
    gte_check_mac0(s, n);

    const bool blocked = side_effects_blocked();
    if (gte_geometry_correction_enabled() && !blocked &&
        !g_overlay_loader_table.shadow_diff_active()) {
        const uint32_t words[3] = {pack_sxy(s.sxy[0]), pack_sxy(s.sxy[1]), pack_sxy(s.sxy[2])};
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(words, &p) && p != 0 &&
            sign_of(p) != sign_of(static_cast<int32_t>(n))) {
            const int culling = pgxp_culling();
            if (culling) {
                const uint64_t mag = static_cast<uint64_t>(p < 0 ? -p : p);
                // Rounds the 32 fraction bits away but never below 1, so the sign survives:
                // 0x40000000, a quarter, rounds to 0 and is raised to 1.
                const int64_t v =
                    std::min<int64_t>(0x7FFFFFFF, std::max<int64_t>(1, (mag + 0x80000000u) >> 32));
                n = p < 0 ? -v : v;
            }
            pgxp_note_nclip(1, culling);
        }
    }

    // The note moves to previous before it is overwritten. In a replay or speculative section its
    // precise part is dropped as well, so neither note carries a precise sign out of a blocked
    // run.
    g_gte_nclip.s_previous = g_gte_nclip.s_last;
    if (blocked) g_gte_nclip.s_previous.precise_valid = false;
    g_gte_nclip.s_last.native = static_cast<int32_t>(n);
    g_gte_nclip.s_last.precise_valid = false;
    g_gte_nclip.s_last.horizontal_saturated = false;
    g_gte_nclip.s_nclip_last_zero_safe = false;

    // Runs after the reset above, since it reads the stored native value and raises the flags just
    // cleared.
    if (gpu_ws_precise_nclip_enabled() && !blocked) precise_widescreen_sign(s);

    int32_t result = static_cast<int32_t>(n);
    if (gte_render_projective_mode()) result = extra_view_correction(s, result);
    s.mac[0] = result;
}

} // namespace Fenwarp::GTE

void gte_nclip_clear_zero_safe() {
    g_gte_nclip.s_nclip_last_zero_safe = false;
}

void gte_nclip_clear_precise_notes() {
    g_gte_nclip.s_last.precise_valid = false;
    g_gte_nclip.s_previous.precise_valid = false;
    g_gte_nclip.s_nclip_last_zero_safe = false;
}

// Answers only if a point was clamped horizontally and native is the value last recorded. A return
// of 0 leaves out untouched, and a return of 1 may still carry a precise sign of 0.
int gte_nclip_native_wide_sign(int32_t native, int* out) {
    if (!g_gte_nclip.s_last.precise_valid || !g_gte_nclip.s_last.horizontal_saturated ||
        native != g_gte_nclip.s_last.native || !note_is_current(g_gte_nclip.s_last))
        return 0;
    if (out) *out = g_gte_nclip.s_last.precise_sign;
    return 1;
}

int gte_nclip_native_wide_previous_sign(int32_t native, int* out) {
    if (!g_gte_nclip.s_previous.precise_valid || !g_gte_nclip.s_previous.horizontal_saturated ||
        native != g_gte_nclip.s_previous.native || !note_is_current(g_gte_nclip.s_previous))
        return 0;
    if (out) *out = g_gte_nclip.s_previous.precise_sign;
    return 1;
}

// Tells whether a native zero stands for a positive precise area. Calls that fail the conditions
// are tallied too, under second.
int gte_nclip_zero_positive(int skip, uint32_t site) {
    const bool eligible =
        skip == 0 && g_gte_nclip.s_last.native == 0 && g_gte_nclip.process.s_nclip_exact_enabled &&
        gpu_ws_precise_nclip_enabled() && g_gte_nclip.s_last.precise_valid &&
        g_gte_nclip.s_nclip_last_zero_safe && note_is_current(g_gte_nclip.s_last) &&
        !g_overlay_loader_table.shadow_diff_active();
    const bool positive = eligible && g_gte_nclip.s_last.precise_sign > 0;
    if (!side_effects_blocked()) {
        if (GteNclipStat* e = stat_entry(g_gte_nclip.stats.s_nclip_site,
                                         g_gte_nclip.stats.s_nclip_site_dropped, site)) {
            ++e->count;
            e->first += positive ? 1 : 0;
            e->second += eligible ? 0 : 1;
            e->frame = static_cast<uint32_t>(s_frame_count);
        }
    }
    return positive ? 1 : 0;
}

int gte_nclip_exact_sign(int32_t native, uint32_t site) {
    const int plain = sign_of(native);
    const bool matched = native == g_gte_nclip.s_last.native;
    int answer = plain;
    // With native 0 and a recorded precise sign of 1 the answer is 1 and first goes up; a value
    // other than the last recorded one keeps its plain sign.
    if (g_gte_nclip.process.s_nclip_exact_enabled && g_gte_nclip.s_last.precise_valid && matched)
        answer = g_gte_nclip.s_last.precise_sign;
    if (!side_effects_blocked()) {
        if (GteNclipStat* e = stat_entry(g_gte_nclip.stats.s_nclip_site,
                                         g_gte_nclip.stats.s_nclip_site_dropped, site)) {
            ++e->count;
            e->second += matched ? 0 : 1;
            e->first += (matched && answer != plain) ? 1 : 0;
            e->frame = static_cast<uint32_t>(s_frame_count);
        }
    }
    return answer;
}

// Governs gte_nclip_zero_positive and gte_nclip_exact_sign; the two wide-sign queries do not
// consult it.
void gte_nclip_exact_set_enabled(int on) {
    g_gte_nclip.process.s_nclip_exact_enabled = on ? 1 : 0;
}
int gte_nclip_exact_enabled() {
    return g_gte_nclip.process.s_nclip_exact_enabled;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = g_gte_nclip.stats.s_nclip_precise_hits;
    if (fallbacks) *fallbacks = g_gte_nclip.stats.s_nclip_precise_fallbacks;
    if (disagreements) *disagreements = g_gte_nclip.stats.s_nclip_precise_disagreements;
}

int gte_nclip_func_stats(GteNclipStat* items, int capacity) {
    return copy_stats(g_gte_nclip.stats.s_nclip_func, items, capacity);
}

int gte_nclip_site_stats(GteNclipStat* items, int capacity) {
    return copy_stats(g_gte_nclip.stats.s_nclip_site, items, capacity);
}

void gte_nclip_stats_reset() {
    // Zero bytes give each slot key 0, which stat_entry takes as empty. The hit, fallback and
    // disagreement totals are kept.
    std::memset(g_gte_nclip.stats.s_nclip_func, 0, sizeof(g_gte_nclip.stats.s_nclip_func));
    std::memset(g_gte_nclip.stats.s_nclip_site, 0, sizeof(g_gte_nclip.stats.s_nclip_site));
    g_gte_nclip.stats.s_nclip_func_dropped = g_gte_nclip.stats.s_nclip_site_dropped = 0;
}
