#include "psx/core/psx_sites.h"

#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int32_t g_psx_draw_distance_clamp = 0;
int32_t g_psx_draw_distance_clamp_live = 0;
int32_t g_psx_mod_immediate_live = 0;

namespace {

constexpr int kMaxClampSites = 256;
constexpr int kMaxImmSites = 4096;
constexpr uint32_t kGroups = 64;
constexpr uint32_t kRing = 4096;
constexpr uint32_t kUnique = 1024;

FenwarpV4::DrawDistanceClampSite s_sites[kMaxClampSites];
int32_t s_site_count = 0;

ModImmediateSiteEntry s_imm_sites[kMaxImmSites];
int32_t s_imm_site_count = 0;
uint8_t s_selector[kGroups];
int32_t s_online = 0;
uint8_t s_rejected_online = 0;
uint8_t s_activating = 0;

struct SegmentMissUnique {
    uint32_t target;
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

uint64_t s_seq = 0;
SegmentMissRecord s_ring[kRing];
SegmentMissUnique s_unique[kUnique];
uint32_t s_unique_count = 0;

void recompute_immediate_live() {
    bool any = false;
    for (uint8_t s : s_selector)
        any = any || s != 0;
    g_psx_mod_immediate_live = any && s_imm_site_count > 0 ? 1 : 0;
}

void immediate_session(int online) {
    s_rejected_online = 0;
    s_activating = 0;
    std::memset(s_selector, 0, sizeof(s_selector));
    recompute_immediate_live();
    s_online = online;
}

} // namespace

int psx_draw_distance_set_clamp_sites(const FenwarpV4::DrawDistanceClampSite* sites, int count) {
    s_site_count = 0;
    if (sites != nullptr && count > 0) {
        if (count > kMaxClampSites) {
            std::fprintf(stderr,
                         "fenwarp: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                         count, kMaxClampSites);
            count = kMaxClampSites;
        }
        for (int i = 0; i < count; ++i) {
            s_sites[i] = sites[i];
            s_sites[i].address &= 0x1FFFFFFF;
        }
        std::stable_sort(s_sites, s_sites + count,
                         [](const auto& a, const auto& b) { return a.address < b.address; });
        s_site_count = count;
    }
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0 ? 1 : 0;
    return s_site_count;
}

int psx_draw_distance_clamp_site_count() {
    return s_site_count;
}

const FenwarpV4::DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & 0x1FFFFFFF;
    const auto* it = std::lower_bound(s_sites, s_sites + s_site_count, p,
                                      [](const auto& s, uint32_t a) { return s.address < a; });
    if (it == s_sites + s_site_count || it->address != p || it->expected_word != word)
        return nullptr;
    return it;
}

void psx_mod_set_draw_distance_clamp(int flag) {
    g_psx_draw_distance_clamp = flag != 0 ? 1 : 0;
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled() {
    return g_psx_draw_distance_clamp;
}

int psx_mod_immediate_set_sites(const ModImmediateSiteEntry* entries, int count) {
    s_imm_site_count = 0;
    if (entries != nullptr && count > 0) {
        if (count > kMaxImmSites) {
            std::fprintf(stderr,
                         "fenwarp: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n",
                         count, kMaxImmSites);
            count = kMaxImmSites;
        }
        for (int i = 0; i < count; ++i) {
            const ModImmediateSiteEntry& e = entries[i];
            if (e.group >= kGroups || e.value_count < 1 || e.value_count > 15) continue;
            ModImmediateSiteEntry& kept = s_imm_sites[s_imm_site_count++];
            kept = e;
            kept.address &= 0x1FFFFFFF;
        }
        std::stable_sort(s_imm_sites, s_imm_sites + s_imm_site_count,
                         [](const auto& a, const auto& b) {
                             return a.address != b.address ? a.address < b.address
                                                           : a.expected_word < b.expected_word;
                         });
    }
    recompute_immediate_live();
    return s_imm_site_count;
}

int psx_mod_immediate_site_count() {
    return s_imm_site_count;
}

int psx_mod_immediate_select(uint32_t group) {
    return group < kGroups ? s_selector[group] : 0;
}

int psx_mod_immediate_selector(uint32_t group) {
    return psx_mod_immediate_select(group);
}

uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & 0x1FFFFFFF;
    const ModImmediateSiteEntry* begin = s_imm_sites;
    const ModImmediateSiteEntry* end = begin + s_imm_site_count;
    for (const auto *it = std::lower_bound(begin, end, p,
                                           [](const auto&s, uint32_t a) { return s.address < a; });
         it != end && it->address == p; ++it) {
        if (it->expected_word != word) continue;
        const uint32_t s = s_selector[it->group];
        if (s != 0 && s <= it->value_count) return (word & 0xFFFF0000u) | it->values[s - 1];
        return word;
    }
    return word;
}

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= kGroups || selector >= 16 || !s_activating) return 0;
    if (selector != 0 && s_online) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = static_cast<uint8_t>(selector);
    recompute_immediate_live();
    return s_imm_site_count > 0 ? 1 : 0;
}

void psx_mod_immediate_reset() {
    immediate_session(0);
}

void psx_mod_immediate_begin_session(int netplay) {
    immediate_session(netplay != 0 ? 1 : 0);
}

void psx_mod_immediate_begin_activation() {
    s_activating = 1;
}

void psx_mod_immediate_end_activation() {
    s_activating = 0;
}

int psx_mod_immediate_session_valid() {
    return s_rejected_online ? 0 : 1;
}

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
    if (home == 0 || (home & 0x1FFFFFFF) == 0) return 0;
    psx_segment_miss_record_kind(target, home, ra, sp, frame, 0);
    return home;
}

void psx_segment_miss_record_kind(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind) {
    s_ring[s_seq & (kRing - 1)] = {s_seq, target, home, ra, sp, frame, kind};
    ++s_seq;
    if (target == 0) return;
    uint32_t slot = (target >> 2) & (kUnique - 1);
    for (uint32_t n = 0; n < kUnique; ++n, slot = (slot + 1) & (kUnique - 1)) {
        SegmentMissUnique& u = s_unique[slot];
        if (u.target == target) {
            ++u.count;
            return;
        }
        if (u.target == 0) {
            u = {target, home, kind, 1};
            ++s_unique_count;
            return;
        }
    }
}

void psx_segment_miss_record(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                             uint32_t frame) {
    psx_segment_miss_record_kind(target, home, ra, sp, frame, 0);
}

uint64_t psx_segment_miss_total() {
    return s_seq;
}

uint32_t psx_segment_miss_unique() {
    return s_unique_count;
}

uint32_t psx_segment_miss_get(SegmentMissRecord* out, uint64_t index) {
    const uint32_t slot = static_cast<uint32_t>(index & (kRing - 1));
    if (out) *out = s_ring[slot];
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
        for (const SegmentMissUnique& u : s_unique) {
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
    s_seq = 0;
    std::memset(s_ring, 0, sizeof(s_ring));
    std::memset(s_unique, 0, sizeof(s_unique));
    s_unique_count = 0;
}

int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site) {
    const uint32_t saved_pc = g_dirty_safe_resume_pc;
    const int32_t saved_site = g_cosim_dirty_pump_site;
    dirty_ram_note_pump_point();
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        g_dirty_safe_resume_pc = pc;
        g_cosim_dirty_pump_site = site;
        cpu->pc = pc;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = saved_pc;
        g_cosim_dirty_pump_site = saved_site;
    }
    if (g_psx_call_bail) return 1;
    const uint32_t cur = cpu->pc;
    if (cur == 0 && pc != 0) {
        cpu->pc = pc;
        ++g_async_rfe_fire_count;
        return 0;
    }
    if (cur != 0 && ((cur ^ pc) & 0x1FFFFFFF) != 0) return 1;
    cpu->pc = pc;
    return 0;
}
