/*
 * Answers questions about single guest instructions by address: whether one belongs to a
 * widescreen cull, whether a draw-distance clamp or a replacement immediate applies to it, and
 * which constant or load a register's value came from. Site lists are stored by physical address
 * and sorted, so lookups are binary searches that also compare the instruction word. Immediate
 * selectors can be set only between the begin and end of an activation, after the session start
 * has cleared them. A ledger records misses on targets whose code is known under another segment,
 * keeping repeated runs in compact form. Site lists, selectors and ledger share g_site_tables.
 */
#include "psx/core/psx_sites.h"

#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mips_fields.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_sites.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Derived flag: 1 only while some selector is non-zero and the immediate site list is not empty.
// Whatever changes either must call recompute_immediate_live().
int32_t g_psx_mod_immediate_live = 0;
constinit SiteTablesRecord g_site_tables{};

namespace {

constexpr int kGprCount = 32;
constexpr int kMaxClampSites = SiteTablesRecord::kMaxClampSites;
constexpr int kMaxImmSites = SiteTablesRecord::kMaxImmSites;
// Has to be a power of two, as does kUnique: sequence numbers and hashes are reduced with & (size
// - 1).
constexpr uint32_t kRing = SegmentMissLedger::kRing;
constexpr uint32_t kGroups = SiteTablesRecord::kGroups;
constexpr uint32_t kUnique = SegmentMissLedger::kUnique;
using SegmentMissUnique = SegmentMissLedger::SegmentMissUnique;

void recompute_immediate_live() {
    bool any = false;
    for (uint8_t s : g_site_tables.s_selector)
        any = any || s != 0;
    g_psx_mod_immediate_live = any && g_site_tables.s_imm_site_count > 0 ? 1 : 0;
}

// Clearing s_activating here means an activation has to begin after its session; one opened
// earlier is closed again and its selector calls are refused.
void immediate_session(int online) {
    g_site_tables.s_rejected_online = 0;
    g_site_tables.s_activating = 0;
    std::memset(g_site_tables.s_selector, 0, sizeof(g_site_tables.s_selector));
    recompute_immediate_live();
    g_site_tables.s_online = online;
}

// One cached answer to a widescreen cull question.
struct CullCacheEntry {
    uint32_t pc;
    uint32_t gen;
    uint32_t word;
    uint8_t answer;
};
// A power of two, since the slot is taken with a mask. Each pc has one slot, and a pc that shares
// it simply replaces the entry.
constexpr uint32_t kCullCache = 8192;
constexpr uint32_t kCullScanWords = 256;

// A cull question with its cache and scan buffer; the answer comes from the scanned words and the
// index of pc among them.
struct CullQuestion {
    // The full pc is part of the key, so two segment aliases of one address use the same slot but
    // do not hit each other's entry.
    CullCacheEntry cache[kCullCache];
    uint32_t words[kCullScanWords + 1];
    int (*decide)(const uint32_t* words, int count, int index);

    int ask(uint32_t pc) {
        const uint32_t p = pc & 0x1FFFFFFF;
        if (p >= 0x800000) return 0;
        const uint8_t* r = memory_get_ram_ptr();
        uint32_t now;
        // The stored word covers pc alone. A change to a neighbouring word in the window is
        // noticed only through the code generation.
        std::memcpy(&now, r + (p & g_psx_ram_mask & ~3u), 4);
        CullCacheEntry& e = cache[(pc >> 2) & (kCullCache - 1)];
        if (e.pc == pc && e.gen == g_code_tracking.process.g_dirty_ram_code_gen && e.word == now)
            return e.answer;
        // The window follows p itself, not its mirror: past the RAM size it is empty.
        const uint32_t lo = p > 512 ? p - 512 : 0;
        const uint32_t hi = std::min<uint32_t>(p + 512, g_memory_bus.g_psx_ram_size);
        int count = 0;
        // For p = 0x10000 the window runs from 0xFE00 to 0x10200, which is 256 words with p at
        // index 128. Near address 0 it is cut at the front, so the index has to be computed from
        // first and is not a fixed 128.
        const uint32_t first = (lo + 3) & ~3u;
        for (uint32_t a = first; a + 4 <= hi && count < static_cast<int>(kCullScanWords); a += 4)
            std::memcpy(&words[count++], r + a, 4);
        const int index = static_cast<int>((p - first) >> 2);
        const uint8_t answer = count > 0 && decide(words, count, index) ? 1 : 0;
        e = {pc, g_code_tracking.process.g_dirty_ram_code_gen, now, answer};
        return answer;
    }
};

// The two cull questions with their caches (in initialised data for their deciders, apart from
// the zero-filled site tables).
struct CullQuestions {
    CullQuestion s_cull_site;
    CullQuestion s_cull_bltz_site;
};

CullQuestions s_cull_questions{
    {{}, {}, [](const uint32_t* w, int n, int) { return psx_ws_func_has_screen_cull(w, n); }},
    {{}, {}, [](const uint32_t* w, int n, int index) {
         // The stricter question: the window must hold a screen cull and the instruction at pc
         // itself must be its bltz.
         return psx_ws_func_has_screen_cull(w, n) && psx_ws_cull_bltz_at(w, n, index) ? 1 : 0;
     }}};

// The register an instruction writes, or -1 for none the matchers track.
int defined_reg(uint32_t w) {
    // Loads and immediate arithmetic write rt, as do the moves from coprocessor 0 and 2; the
    // register forms write rd. A nop decodes as a shift into register 0, which does no harm
    // because the matchers deal with register 0 before they search.
    const uint32_t op = op_of(w);
    if ((op >= 0x20 && op <= 0x26) || (op >= 0x08 && op <= 0x0F)) return static_cast<int>(rt_of(w));
    if ((op == 0x10 || op == 0x12) && rs_of(w) < 3) return static_cast<int>(rt_of(w));
    if (op == 0x03) return 31;
    if (op == 0) {
        const uint32_t fn = w & 63;
        if ((fn & 0x3D) == 0x10 || fn < 8 || fn == 9 || (fn >= 0x20 && fn <= 0x2B))
            return static_cast<int>(rd_of(w));
    }
    return -1;
}

bool is_call(uint32_t w) {
    return op_of(w) == 0x03 || (op_of(w) == 0 && (w & 63) == 9);
}

// Walks back from index i toward lower for the instruction that last defined reg; its index, or
// -1 when the scan passes lower, the budget runs out, a call clobbers reg or a join is ambiguous.
// A jump's delay slot is skipped by resuming at the single branch that reaches the join.
int find_definer(int i, int lower, uint32_t reg, int& budget) {
    // The budget is a reference to the caller's own copy, so joins crossed here also shorten the
    // caller's later recursion.
    const uint32_t* w = g_site_tables.g_ws_backdrop_words;
    int k = i - 1;
    for (;;) {
        if (k < lower || budget <= 0) return -1;
        // With a jump at k - 1, w[k] is its delay slot and control cannot fall through to k + 1.
        // The code there is reached by a branch, so the walk has to continue from that branch.
        if (k > lower && op_of(w[k - 1]) == 0x02) {
            if (k - 2 < lower) return -1;
            int found = -1, hits = 0;
            for (int j = k - 2; j >= lower; --j) {
                const uint32_t op = op_of(w[j]);
                // A branch at j goes to j + 1 + offset, so an offset of k - j lands on k + 1. With
                // k = 20, a branch at 12 with offset 8 reaches 21.
                if ((op == 0x01 || (op >= 0x04 && op <= 0x07)) && simm_of(w[j]) == k - j) {
                    found = j;
                    ++hits;
                }
            }
            if (hits != 1) return -1;
            --budget;
            // Resumes at the branch's delay slot, which runs before the join as well and may be
            // the definer.
            k = found + 1;
            continue;
        }
        // By the MIPS calling convention only s0 to s7 (16 to 23) are taken to survive a call.
        // Testing this before defined_reg also means a call is never returned as the definer of
        // ra.
        if (is_call(w[k]) && (reg < 16 || reg > 23)) return -1;
        if (defined_reg(w[k]) == static_cast<int>(reg)) return k;
        --k;
    }
}

} // namespace

int ws_cull_site(uint32_t pc) {
    return s_cull_questions.s_cull_site.ask(pc);
}

int ws_cull_bltz_site(uint32_t pc) {
    return s_cull_questions.s_cull_bltz_site.ask(pc);
}

int32_t ws_clip_edge_load(uint32_t pc, int32_t value) {
    if (!psx_ws_is_cull_clip_edge_x_load_site(pc)) return value;
    return psx_ws_clip_edge_x(value, psx_ws_clip_edge_width());
}

uint32_t ws_sxy_fold_and(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t a, uint32_t b) {
    // Register 0 doubles as the answer for no vertex, so 0 or an out-of-range number falls back to
    // the plain AND. The lookup is skipped when no such sites are configured.
    const int vertex = g_ws_sites.process.g_psx_ws_sxy_cull_n > 0
                           ? psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word)
                           : 0;
    if (vertex <= 0 || vertex >= kGprCount) return a & b;
    const uint32_t other = static_cast<uint32_t>(vertex) == rs_of(word) ? b : a;
    return static_cast<uint32_t>(
        psx_ws_cull_sxy_and(static_cast<int>(other), static_cast<int>(gpr[vertex])));
}

// Folds the instructions that build a constant in reg before index i. Returns 1 with the value in
// out, or 0 with out untouched. Each step back lowers the budget, which ends the recursion.
int psx_ws_bd_constant(int i, int lower, uint32_t reg, int budget, uint32_t* out) {
    if (reg == 0) {
        if (out) *out = 0;
        return 1;
    }
    const int k = find_definer(i, lower, reg, budget);
    if (k < 0) return 0;
    const uint32_t w = g_site_tables.g_ws_backdrop_words[k];
    const uint32_t op = op_of(w);
    uint32_t base = 0;
    if (op == 0x0F) {
        if (out) *out = (w & 0xFFFF) << 16;
        return 1;
    }
    if (op == 0x0D || op == 0x09) {
        if (!psx_ws_bd_constant(k, lower, rs_of(w), budget - 1, &base)) return 0;
        // ORI zero-extends and ADDIU sign-extends. LUI 0x1F80 with ORI 0x0176 gives 0x1F800176,
        // while LUI 0x8008 with ADDIU 0x8000 gives 0x80078000.
        if (out) *out = op == 0x0D ? base | (w & 0xFFFF) : base + static_cast<uint32_t>(simm_of(w));
        return 1;
    }
    // ADDU or OR with register 0 as one operand is a register move, so the search goes on with the
    // other operand.
    if (op == 0 && ((w & 63) & 0x3B) == 0x21 && (rs_of(w) == 0 || rt_of(w) == 0)) {
        const uint32_t other = rs_of(w) != 0 ? rs_of(w) : rt_of(w);
        return psx_ws_bd_constant(k, lower, other, budget - 1, out);
    }
    return 0;
}

// Tells whether reg derives from a halfword loaded from 0x1F800176, following additions, moves and
// the left side of a subtraction backwards. Any other defining instruction ends the trail with 0.
int psx_ws_bd_camera(int i, int lower, uint32_t reg, int budget) {
    if (reg == 0 || budget <= 0) return 0;
    const int k = find_definer(i, lower, reg, budget);
    if (k < 0) return 0;
    const uint32_t w = g_site_tables.g_ws_backdrop_words[k];
    const uint32_t op = op_of(w);
    if ((op & 0x3B) == 0x21) {
        uint32_t base = 0;
        // The base is resolved from the load's own index, so a load that overwrites its base
        // register still finds the earlier definition. The address search has its own budget of 4,
        // independent of what is left here.
        return psx_ws_bd_constant(k, lower, rs_of(w), 4, &base) &&
                       base + static_cast<uint32_t>(simm_of(w)) == 0x1F800176u
                   ? 1
                   : 0;
    }
    // The added constant is ignored, since an offset copy still derives from the load.
    if (op == 0x08 || op == 0x09) {
        if (rs_of(w) == 0) return 0;
        return psx_ws_bd_camera(k, lower, rs_of(w), budget - 1);
    }
    if (op == 0) {
        const uint32_t fn = w & 63;
        if ((fn & 0x3D) != 0x21 && fn != 0x25) return 0;
        // OR counts only as a move; with two real operands the result is no longer a sum.
        if (fn == 0x25 && rs_of(w) != 0 && rt_of(w) != 0) return 0;
        if (psx_ws_bd_camera(k, lower, rs_of(w), budget - 1)) return 1;
        // SUBU is followed through rs alone: camera minus x matches, x minus camera does not.
        if (fn == 0x23) return 0;
        return psx_ws_bd_camera(k, lower, rt_of(w), budget - 1);
    }
    return 0;
}

// Replaces the whole list; null or a count of 0 empties it. Returns the number of sites kept.
int psx_draw_distance_set_clamp_sites(const FenwarpV4::DrawDistanceClampSite* sites, int count) {
    g_site_tables.s_site_count = 0;
    if (sites != nullptr && count > 0) {
        if (count > kMaxClampSites) {
            std::fprintf(stderr,
                         "fenwarp: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                         count, kMaxClampSites);
            // The cut comes before the sort, so the entries kept are the first ones listed, not
            // those with the lowest addresses.
            count = kMaxClampSites;
        }
        for (int i = 0; i < count; ++i) {
            g_site_tables.s_sites[i] = sites[i];
            g_site_tables.s_sites[i].address &= 0x1FFFFFFF;
        }
        // A stable sort keeps list order among equal addresses. The lookup examines just the first
        // entry at an address, so a later duplicate has no effect even if its expected word
        // differs.
        std::stable_sort(g_site_tables.s_sites, g_site_tables.s_sites + count,
                         [](const auto& a, const auto& b) { return a.address < b.address; });
        g_site_tables.s_site_count = count;
    }
    // The setter of the switch computes this too, so list and switch may be set in either order.
    g_site_tables.g_psx_draw_distance_clamp_live =
        g_site_tables.g_psx_draw_distance_clamp && g_site_tables.s_site_count > 0 ? 1 : 0;
    return g_site_tables.s_site_count;
}

int psx_draw_distance_clamp_site_count() {
    return g_site_tables.s_site_count;
}

// The word must match as well, so a site does not apply once other code occupies its address. The
// pointer leads into the table and is valid only until the list is set again.
const FenwarpV4::DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & 0x1FFFFFFF;
    const auto* it =
        std::lower_bound(g_site_tables.s_sites, g_site_tables.s_sites + g_site_tables.s_site_count,
                         p, [](const auto& s, uint32_t a) { return s.address < a; });
    if (it == g_site_tables.s_sites + g_site_tables.s_site_count || it->address != p ||
        it->expected_word != word)
        return nullptr;
    return it;
}

void psx_mod_set_draw_distance_clamp(int flag) {
    g_site_tables.g_psx_draw_distance_clamp = flag != 0 ? 1 : 0;
    g_site_tables.g_psx_draw_distance_clamp_live =
        g_site_tables.g_psx_draw_distance_clamp && g_site_tables.s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled() {
    return g_site_tables.g_psx_draw_distance_clamp;
}

int psx_mod_immediate_set_sites(const ModImmediateSiteEntry* entries, int count) {
    g_site_tables.s_imm_site_count = 0;
    if (entries != nullptr && count > 0) {
        if (count > kMaxImmSites) {
            std::fprintf(stderr,
                         "fenwarp: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n",
                         count, kMaxImmSites);
            count = kMaxImmSites;
        }
        for (int i = 0; i < count; ++i) {
            const ModImmediateSiteEntry& e = entries[i];
            // The group later indexes s_selector unchecked, and selectors stop at 15, so entries
            // outside these ranges are dropped. The result can therefore be smaller than count.
            if (e.group >= kGroups || e.value_count < 1 || e.value_count > 15) continue;
            ModImmediateSiteEntry& kept =
                g_site_tables.s_imm_sites[g_site_tables.s_imm_site_count++];
            kept = e;
            kept.address &= 0x1FFFFFFF;
        }
        // Unlike the clamp list, one address may hold several entries with different expected
        // words. For equal address and word, the first one listed wins.
        std::stable_sort(g_site_tables.s_imm_sites,
                         g_site_tables.s_imm_sites + g_site_tables.s_imm_site_count,
                         [](const auto& a, const auto& b) {
                             return a.address != b.address ? a.address < b.address
                                                           : a.expected_word < b.expected_word;
                         });
    }
    recompute_immediate_live();
    return g_site_tables.s_imm_site_count;
}

int psx_mod_immediate_site_count() {
    return g_site_tables.s_imm_site_count;
}

int psx_mod_immediate_select(uint32_t group) {
    return group < kGroups ? g_site_tables.s_selector[group] : 0;
}

int psx_mod_immediate_selector(uint32_t group) {
    return psx_mod_immediate_select(group);
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & 0x1FFFFFFF;
    const ModImmediateSiteEntry* begin = g_site_tables.s_imm_sites;
    const ModImmediateSiteEntry* end = begin + g_site_tables.s_imm_site_count;
    for (const auto *it = std::lower_bound(begin, end, p,
                                           [](const auto&s, uint32_t a) { return s.address < a; });
         it != end && it->address == p; ++it) {
        if (it->expected_word != word) continue;
        const uint32_t s = g_site_tables.s_selector[it->group];
        // Selector 0 keeps the original and selector n takes values[n - 1]. Word 0x24020005 with
        // selector 2 and values[1] = 0x0010 becomes 0x24020010. A selector above value_count
        // leaves the word alone.
        if (s != 0 && s <= it->value_count) return (word & 0xFFFF0000u) | it->values[s - 1];
        return word;
    }
    return word;
}

// The selector is stored even when the list is empty; the return value is then 0 because nothing
// can be patched.
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= kGroups || selector >= 16 || !g_site_tables.s_activating) return 0;
    // Online, a non-zero selector is refused and the refusal is remembered until the next session
    // start, which makes psx_mod_immediate_session_valid() return 0. Setting 0 stays allowed.
    if (selector != 0 && g_site_tables.s_online) {
        g_site_tables.s_rejected_online = 1;
        return 0;
    }
    g_site_tables.s_selector[group] = static_cast<uint8_t>(selector);
    recompute_immediate_live();
    return g_site_tables.s_imm_site_count > 0 ? 1 : 0;
}

void psx_mod_immediate_reset() {
    immediate_session(0);
}

void psx_mod_immediate_begin_session(int netplay) {
    immediate_session(netplay != 0 ? 1 : 0);
}

void psx_mod_immediate_begin_activation() {
    g_site_tables.s_activating = 1;
}

void psx_mod_immediate_end_activation() {
    g_site_tables.s_activating = 0;
}

int psx_mod_immediate_session_valid() {
    return g_site_tables.s_rejected_online ? 0 : 1;
}

// Looks for the same physical address under another segment, in the order unmapped, 0x80000000,
// 0xA0000000. Target 0xA0012340 tries 0x00012340 and then 0x80012340. Returns 0 when none is code.
uint32_t psx_segment_miss_home(uint32_t target, PsxCodePredicate is_code) {
    if (is_code == nullptr) return 0;
    const uint32_t p = target & 0x1FFFFFFF;
    if (target >= 0x20000000 && is_code(p)) return p;
    const uint32_t k0 = p | 0x80000000u, k1 = p | 0xA0000000u;
    if (k0 != target && is_code(k0)) return k0;
    if (k1 != target && is_code(k1)) return k1;
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t target, PsxCodePredicate is_code, uint32_t ra, uint32_t sp,
                               uint32_t frame) {
    if (is_code == nullptr || is_code(target)) return 0;
    const uint32_t home = psx_segment_miss_home(target, is_code);
    // A home at physical address 0 is rejected too, whatever its segment.
    if (home == 0 || (home & 0x1FFFFFFF) == 0) return 0;
    psx_segment_miss_record_kind(target, home, ra, sp, frame, 0);
    return home;
}

namespace {

// Counts `times` misses of target in the distinct-target table.
void segment_miss_count(uint32_t target, uint32_t home, uint32_t kind, uint64_t times) {
    // Linear probing in which target 0 marks a free slot, so callers must not pass 0. Home and
    // kind stay as the first miss gave them. With the table full, a new target is not counted
    // here, though the ring still records it.
    uint32_t slot = (target >> 2) & (kUnique - 1);
    for (uint32_t n = 0; n < kUnique; ++n, slot = (slot + 1) & (kUnique - 1)) {
        SegmentMissUnique& u = g_site_tables.misses.s_unique[slot];
        if (u.target == target) {
            u.count += times;
            return;
        }
        if (u.target == 0) {
            u = {target, home, kind, times};
            ++g_site_tables.misses.s_unique_count;
            return;
        }
    }
}

} // namespace

void psx_segment_miss_record_kind(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind) {
    // s_seq is both the number of the next record and the total so far, so it is advanced only
    // after the slot is written.
    g_site_tables.misses.s_ring[g_site_tables.misses.s_seq & (kRing - 1)] = {
        g_site_tables.misses.s_seq, target, home, ra, sp, frame, kind};
    ++g_site_tables.misses.s_seq;
    if (target != 0) segment_miss_count(target, home, kind, 1);
}

namespace {

// The record numbered seq as a ring written record by record would hold it.
SegmentMissRecord ring_record(const SegmentMissLedger& m, uint64_t seq) {
    // Repeated records are not in their slots, so the ranges have to be searched before the ring.
    // With first = 100 and period = 2, number 103 is model[1].
    for (uint32_t i = 0; i < m.s_repeat_count; ++i) {
        const SegmentMissLedger::Repeat& r = m.s_repeats[i];
        if (seq >= r.first && seq < r.end) {
            SegmentMissRecord rec = r.model[(seq - r.first) % r.period];
            rec.seq = seq;
            return rec;
        }
    }
    return m.s_ring[seq & (kRing - 1)];
}

// The oldest record a ring of kRing records still holds after `total` records.
uint64_t oldest_readable(uint64_t total) {
    return total > kRing ? total - kRing : 0;
}

void drop_oldest_repeat(SegmentMissLedger& m) {
    // The list runs from oldest to newest; the caller makes sure it is not empty.
    std::copy(m.s_repeats + 1, m.s_repeats + m.s_repeat_count, m.s_repeats);
    --m.s_repeat_count;
}

// The oldest repetition leaves the list, its records that can still be read written into their
// slots (no newer record has reached those slots yet).
void write_out_oldest_repeat(SegmentMissLedger& m) {
    // Taken by value because the drop moves the next entry over this one.
    const SegmentMissLedger::Repeat r = m.s_repeats[0];
    drop_oldest_repeat(m);
    const uint64_t from = std::max(r.first, oldest_readable(m.s_seq));
    // Finds the phase when the start was already out of reach: first = 100, period = 3 and from =
    // 107 begin at model[1].
    uint32_t j = static_cast<uint32_t>((from - r.first) % r.period);
    for (uint64_t s = from; s < r.end; ++s) {
        SegmentMissRecord rec = r.model[j];
        rec.seq = s;
        m.s_ring[s & (kRing - 1)] = rec;
        if (++j == r.period) j = 0;
    }
}

} // namespace

// Appends the last period records another times times, at a cost that does not grow with times.
// With s_seq = 10, period 2 and times 3, numbers 10 to 15 alternate records 8 and 9, and s_seq
// becomes 16.
void psx_segment_miss_repeat(uint32_t period, uint64_t times) {
    SegmentMissLedger& m = g_site_tables.misses;
    if (period == 0 || period > kSegmentMissRepeatMax || times == 0 || m.s_seq < period) return;
    SegmentMissLedger::Repeat r{m.s_seq, m.s_seq + uint64_t{period} * times, period, {}};
    for (uint32_t j = 0; j < period; ++j) {
        // Read through ring_record because the records being repeated may themselves belong to an
        // earlier repetition.
        r.model[j] = ring_record(m, r.first - period + j);
        if (r.model[j].target != 0)
            segment_miss_count(r.model[j].target, r.model[j].home, r.model[j].kind, times);
    }
    // Repetitions that fall out of the ring's reach are forgotten; with the list full the oldest
    // is written out.
    while (m.s_repeat_count != 0 && m.s_repeats[0].end <= oldest_readable(r.end))
        drop_oldest_repeat(m);
    if (m.s_repeat_count == SegmentMissLedger::kRepeats) write_out_oldest_repeat(m);
    m.s_repeats[m.s_repeat_count++] = r;
    m.s_seq = r.end;
}

void psx_segment_miss_record(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                             uint32_t frame) {
    psx_segment_miss_record_kind(target, home, ra, sp, frame, 0);
}

uint64_t psx_segment_miss_total() {
    return g_site_tables.misses.s_seq;
}

uint32_t psx_segment_miss_unique() {
    return g_site_tables.misses.s_unique_count;
}

// Returns the slot even when out is null. An index whose record has been overwritten yields the
// newer record in that slot, so compare its seq with the index.
uint32_t psx_segment_miss_get(SegmentMissRecord* out, uint64_t index) {
    const SegmentMissLedger& m = g_site_tables.misses;
    const uint32_t slot = static_cast<uint32_t>(index & (kRing - 1));
    if (out == nullptr) return slot;
    // The slot holds the newest record numbered alike modulo the ring.
    const uint64_t oldest = oldest_readable(m.s_seq);
    // Gives the one number in the readable range that shares the slot. With a ring of 8 and 20
    // records, oldest is 12 and index 3 gives 19. The subtraction may wrap, which the power-of-two
    // mask tolerates.
    const uint64_t newest_alike = oldest + ((index - oldest) & (kRing - 1));
    *out = newest_alike < m.s_seq ? ring_record(m, newest_alike) : m.s_ring[slot];
    return slot;
}

const char* psx_segment_miss_kind_name(uint32_t kind) {
    return kind == 1 ? "bios" : "game";
}

int psx_segment_miss_summary(uint32_t* targets, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                             int n) {
    // Repeated selection: the best entry ranked below the previous one (count descending, then
    // target ascending).
    auto before = [](const SegmentMissUnique& a, const SegmentMissUnique& b) {
        return a.count != b.count ? a.count > b.count : a.target < b.target;
    };
    const SegmentMissUnique* prev = nullptr;
    int found = 0;
    for (; found < n; ++found) {
        const SegmentMissUnique* best = nullptr;
        for (const SegmentMissUnique& u : g_site_tables.misses.s_unique) {
            // Passes over the previous pick and everything ranked above it, so neither a sorted
            // copy nor a mark on the entries is needed.
            if (u.target == 0 || (prev && !before(*prev, u))) continue;
            if (best == nullptr || before(u, *best)) best = &u;
        }
        if (best == nullptr) break;
        if (targets) targets[found] = best->target;
        if (homes) homes[found] = best->home;
        if (counts) counts[found] = best->count;
        if (kinds) kinds[found] = best->kind;
        prev = best;
    }
    return found;
}

void psx_segment_miss_reset() {
    g_site_tables.misses = {};
}

// Polls interrupts between two instructions. Returns 0 when execution may go on at pc, and 1 when
// the caller has to leave, either for a bail or because cpu->pc now points elsewhere.
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site) {
    const uint32_t saved_pc = g_dirty_ram.g_dirty_safe_resume_pc;
    const int32_t saved_site = g_dirty_ram.g_cosim_dirty_pump_site;
    dirty_ram_note_pump_point();
    // Skips a second poll at the same cycle. The resume address and site are set only around the
    // check and then put back, so an enclosing use keeps its own values.
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        g_dirty_ram.g_dirty_safe_resume_pc = pc;
        g_dirty_ram.g_cosim_dirty_pump_site = site;
        cpu->pc = pc;
        psx_check_interrupts(cpu);
        g_dirty_ram.g_dirty_safe_resume_pc = saved_pc;
        g_dirty_ram.g_cosim_dirty_pump_site = saved_site;
    }
    if (g_dispatch.g_psx_call_bail) return 1;
    const uint32_t cur = cpu->pc;
    // A pc of 0 after the check is taken as a return to the interrupted place, so pc is restored
    // and the event counted.
    if (cur == 0 && pc != 0) {
        cpu->pc = pc;
        ++g_dirty_ram.process.g_async_rfe_fire_count;
        return 0;
    }
    // Compared without the segment bits: 0x80012340 and 0xA0012340 are the same place, and the
    // caller's form is then written back. On a real change cpu->pc is kept as the address to go
    // to.
    if (cur != 0 && ((cur ^ pc) & 0x1FFFFFFF) != 0) return 1;
    cpu->pc = pc;
    return 0;
}
