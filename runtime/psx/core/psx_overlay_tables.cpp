#include "psx/core/psx_overlay_tables.h"

#include "overlay/overlay_loader_table.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace psx_overlay_detail {
uint32_t g_entry_lo = 1;
uint32_t g_entry_hi = 0;
uint64_t g_address_misses = 0;
} // namespace psx_overlay_detail

using psx_overlay_detail::g_address_misses;
using psx_overlay_detail::g_entry_hi;
using psx_overlay_detail::g_entry_lo;

namespace {

constexpr uint32_t kHashSlots = 65536;
constexpr uint32_t kKseg0Lo = 0x80000000u;
constexpr uint32_t kKseg0Hi = 0x9FFFFFFFu;

const PsxOverlayUnit* s_unit = nullptr;
std::vector<uint16_t> psx_ov_last_hit;
std::vector<uint64_t> psx_ov_entry_hits;
uint32_t psx_ov_found_entry = 0;
uint64_t psx_ov_static_checks = 0;
uint64_t psx_ov_static_hits = 0;
uint64_t psx_ov_static_variant_misses = 0;

bool matches(const PsxOverlayVariant& v) {
    return g_overlay_loader_table.static_code_matches(v.ranges, v.range_count, v.checksum) != 0;
}

// Index of the entry for an address within the entries' span, or -1 (an address miss, counted).
int64_t find_entry(uint32_t a) {
    uint32_t slot = psx_overlay_hash_slot(a);
    for (uint32_t n = 0; n < kHashSlots; ++n, slot = (slot + 1) & (kHashSlots - 1)) {
        const uint32_t held = s_unit->hash_addr[slot];
        if (held == a) return s_unit->hash_idx[slot];
        if (held == 0) break;
    }
    ++g_address_misses;
    return -1;
}

} // namespace

uint32_t psx_overlay_hash_slot(uint32_t address) {
    const uint32_t h = (address >> 2) * 0x9E3779B1u;
    return (h ^ (h >> 15)) & (kHashSlots - 1);
}

void psx_overlay_unit_bind(const PsxOverlayUnit* unit) {
    s_unit = unit;
    const size_t n = unit ? unit->entry_count : 0;
    g_entry_lo = 1;
    g_entry_hi = 0;
    if (n != 0) { // entries ascend by address
        g_entry_lo = std::max(unit->entries[0].address, kKseg0Lo);
        g_entry_hi = std::min(unit->entries[n - 1].address, kKseg0Hi);
    }
    psx_ov_last_hit.assign(n, 0);
    psx_ov_entry_hits.assign(n, 0);
    psx_ov_found_entry = 0;
}

// The variant of the entry for an address within the entries' span whose code matches RAM.
const PsxOverlayVariant* psx_overlay_detail::find_variant_in_span(uint32_t address) {
    const int64_t found = find_entry(address);
    if (found < 0 || static_cast<uint64_t>(found) >= s_unit->entry_count) return nullptr;
    const uint32_t e = static_cast<uint32_t>(found);
    const PsxOverlayEntry& entry = s_unit->entries[e];
    const uint32_t v = entry.variant_count;
    if (v == 0) return nullptr;
    const PsxOverlayVariant* variants = s_unit->variants + entry.variant_first;
    const uint32_t h = v >= 2 && psx_ov_last_hit[e] < v ? psx_ov_last_hit[e] : 0;
    ++psx_ov_static_checks;
    if (matches(variants[h])) {
        psx_ov_last_hit[e] = static_cast<uint16_t>(h);
        psx_ov_found_entry = e;
        return &variants[h];
    }
    ++psx_ov_static_variant_misses;
    for (uint32_t k = 0; k < v && v >= 2; ++k) {
        if (k == h) continue;
        ++psx_ov_static_checks;
        if (matches(variants[k])) {
            psx_ov_last_hit[e] = static_cast<uint16_t>(k);
            psx_ov_found_entry = e;
            return &variants[k];
        }
        ++psx_ov_static_variant_misses;
    }
    return nullptr;
}

int psx_overlay_dispatch(CPUState* ctx, uint32_t address) {
    const PsxOverlayVariant* v = psx_overlay_static_find_variant(address);
    if (v == nullptr) return 0;
    ++psx_ov_static_hits;
    ++psx_ov_entry_hits[psx_ov_found_entry];
    v->fn(ctx);
    return 1;
}

void psx_overlay_static_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* variant_misses,
                                  uint64_t* address_misses) {
    if (checks) *checks = psx_ov_static_checks;
    if (hits) *hits = psx_ov_static_hits;
    if (variant_misses) *variant_misses = psx_ov_static_variant_misses;
    if (address_misses) *address_misses = g_address_misses;
}

void psx_overlay_static_stats_clear() {
    psx_ov_static_checks = 0;
    psx_ov_static_hits = 0;
    psx_ov_static_variant_misses = 0;
    g_address_misses = 0;
    std::fill(psx_ov_entry_hits.begin(), psx_ov_entry_hits.end(), 0);
}

int psx_overlay_static_entry_count() {
    return s_unit ? static_cast<int>(s_unit->entry_count) : 0;
}

int psx_overlay_static_entry_stats(uint32_t index, uint32_t* address, uint32_t* variants,
                                   uint64_t* hits) {
    if (s_unit == nullptr || index >= s_unit->entry_count) return 0;
    if (address) *address = s_unit->entries[index].address;
    if (variants) *variants = s_unit->entries[index].variant_count;
    if (hits) *hits = psx_ov_entry_hits[index];
    return 1;
}
