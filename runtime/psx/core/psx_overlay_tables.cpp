/*
 * Finds the compiled variant for a guest address and runs it, provided the code it was made from
 * is still in RAM. A lookup passes the inline span test in the header, probes the unit's hash for
 * the entry, then checks the entry's variants, starting with the one that matched last. Everything
 * goes through the single record g_overlay_tables, which psx_overlay_unit_bind must fill first. A
 * successful lookup leaves its entry index in that record, and psx_overlay_dispatch uses it
 * straight away to count the hit.
 */
#include "psx/core/psx_overlay_tables.h"

#include "psx/ports/overlay_loader_table.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace psx_overlay_detail {
constinit OverlayTablesRecord g_overlay_tables{};
} // namespace psx_overlay_detail

using psx_overlay_detail::g_overlay_tables;

namespace {

constexpr uint32_t kHashSlots = 65536;
constexpr uint32_t kKseg0Lo = 0x80000000u;
constexpr uint32_t kKseg0Hi = 0x9FFFFFFFu;

bool matches(const PsxOverlayVariant& v) {
    return g_overlay_loader_table.static_code_matches(v.ranges, v.range_count, v.checksum) != 0;
}

// Index of the entry for an address within the entries' span, or -1 (an address miss, counted).
int64_t find_entry(uint32_t a) {
    uint32_t slot = psx_overlay_hash_slot(a);
    // Linear probing: the mask wraps slot 65535 round to 0, and the bound on n ends the search
    // even if the table has no free slot.
    for (uint32_t n = 0; n < kHashSlots; ++n, slot = (slot + 1) & (kHashSlots - 1)) {
        const uint32_t held = g_overlay_tables.s_unit->hash_addr[slot];
        // Address 0 would match a free slot here. The span starts no lower than 0x80000000, so
        // callers that test the span first never bring it.
        if (held == a) return g_overlay_tables.s_unit->hash_idx[slot];
        if (held == 0) break;
    }
    ++g_overlay_tables.g_address_misses;
    return -1;
}

} // namespace

uint32_t psx_overlay_hash_slot(uint32_t address) {
    // The two low address bits are dropped because instructions are word-aligned, and the shift
    // folds high product bits into the 16 that are kept. For 0x80000004 the product is 0xBE3779B1
    // and the slot 0x05DF. The unit's hash arrays must be laid out with this same formula, or
    // lookups miss.
    const uint32_t h = (address >> 2) * 0x9E3779B1u;
    return (h ^ (h >> 15)) & (kHashSlots - 1);
}

void psx_overlay_unit_bind(const PsxOverlayUnit* unit) {
    g_overlay_tables.s_unit = unit;
    const size_t n = unit ? unit->entry_count : 0;
    // With first 1 and last 0 every address is outside the span, so lookups never reach the null
    // unit pointer.
    g_overlay_tables.g_entry_lo = 1;
    g_overlay_tables.g_entry_hi = 0;
    if (n != 0) { // entries ascend by address
        // The clamp can also leave an empty span: a first entry at 0xA0000000 gives a start above
        // the highest end, 0x9FFFFFFF.
        g_overlay_tables.g_entry_lo = std::max(unit->entries[0].address, kKseg0Lo);
        g_overlay_tables.g_entry_hi = std::min(unit->entries[n - 1].address, kKseg0Hi);
    }
    // Both vectors are indexed by entry number and must be as long as the entry list. The lookup
    // totals are not reset here, only by psx_overlay_static_stats_clear.
    g_overlay_tables.psx_ov_last_hit.assign(n, 0);
    g_overlay_tables.psx_ov_entry_hits.assign(n, 0);
    g_overlay_tables.psx_ov_found_entry = 0;
}

// The variant of the entry for an address within the entries' span whose code matches RAM.
const PsxOverlayVariant* psx_overlay_detail::find_variant_in_span(uint32_t address) {
    const int64_t found = find_entry(address);
    if (found < 0 || static_cast<uint64_t>(found) >= g_overlay_tables.s_unit->entry_count)
        return nullptr;
    const uint32_t e = static_cast<uint32_t>(found);
    const PsxOverlayEntry& entry = g_overlay_tables.s_unit->entries[e];
    const uint32_t v = entry.variant_count;
    if (v == 0) return nullptr;
    const PsxOverlayVariant* variants = g_overlay_tables.s_unit->variants + entry.variant_first;
    const uint32_t h =
        v >= 2 && g_overlay_tables.psx_ov_last_hit[e] < v ? g_overlay_tables.psx_ov_last_hit[e] : 0;
    ++g_overlay_tables.psx_ov_static_checks;
    if (matches(variants[h])) {
        g_overlay_tables.psx_ov_last_hit[e] = static_cast<uint16_t>(h);
        g_overlay_tables.psx_ov_found_entry = e;
        return &variants[h];
    }
    ++g_overlay_tables.psx_ov_static_variant_misses;
    // The remaining variants are tried in order, without repeating the first guess. With three
    // variants, a guess of 1 and a match at 2, the tests run 1, 0, 2: three checks and two misses.
    for (uint32_t k = 0; k < v && v >= 2; ++k) {
        if (k == h) continue;
        ++g_overlay_tables.psx_ov_static_checks;
        if (matches(variants[k])) {
            g_overlay_tables.psx_ov_last_hit[e] = static_cast<uint16_t>(k);
            g_overlay_tables.psx_ov_found_entry = e;
            return &variants[k];
        }
        ++g_overlay_tables.psx_ov_static_variant_misses;
    }
    return nullptr;
}

int psx_overlay_dispatch(CPUState* ctx, uint32_t address) {
    const PsxOverlayVariant* v = psx_overlay_static_find_variant(address);
    if (v == nullptr) return 0;
    ++g_overlay_tables.psx_ov_static_hits;
    // Counted before the call, because a dispatch made inside fn would overwrite
    // psx_ov_found_entry.
    ++g_overlay_tables.psx_ov_entry_hits[g_overlay_tables.psx_ov_found_entry];
    v->fn(ctx);
    return 1;
}

// Checks and misses also grow when psx_overlay_static_can_dispatch only asks, while hits grow only
// when a variant is run, so hits plus misses can be less than checks.
void psx_overlay_static_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* variant_misses,
                                  uint64_t* address_misses) {
    if (checks) *checks = g_overlay_tables.psx_ov_static_checks;
    if (hits) *hits = g_overlay_tables.psx_ov_static_hits;
    if (variant_misses) *variant_misses = g_overlay_tables.psx_ov_static_variant_misses;
    if (address_misses) *address_misses = g_overlay_tables.g_address_misses;
}

void psx_overlay_static_stats_clear() {
    g_overlay_tables.psx_ov_static_checks = 0;
    g_overlay_tables.psx_ov_static_hits = 0;
    g_overlay_tables.psx_ov_static_variant_misses = 0;
    g_overlay_tables.g_address_misses = 0;
    std::fill(g_overlay_tables.psx_ov_entry_hits.begin(), g_overlay_tables.psx_ov_entry_hits.end(),
              0);
}

int psx_overlay_static_entry_count() {
    return g_overlay_tables.s_unit ? static_cast<int>(g_overlay_tables.s_unit->entry_count) : 0;
}

int psx_overlay_static_entry_stats(uint32_t index, uint32_t* address, uint32_t* variants,
                                   uint64_t* hits) {
    if (g_overlay_tables.s_unit == nullptr || index >= g_overlay_tables.s_unit->entry_count)
        return 0;
    if (address) *address = g_overlay_tables.s_unit->entries[index].address;
    if (variants) *variants = g_overlay_tables.s_unit->entries[index].variant_count;
    if (hits) *hits = g_overlay_tables.psx_ov_entry_hits[index];
    return 1;
}
