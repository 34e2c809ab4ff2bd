// The static-overlay unit: compiled versions (variants) of code the game loads at run time, found
// by guest address through an open-addressing hash and accepted only while the RAM bytes of a
// variant's code ranges still have the checksum they were translated from.
#pragma once

#include "psx/core/psx_code_tracking.h"
#include "psx_bios_backend.h"

#include <cstdint>
#include <vector>

struct PsxOverlayEntry {
    uint32_t address; // KSEG0
    uint32_t variant_first;
    uint32_t variant_count;
};

struct PsxOverlayVariant {
    const PsxCodeRange* ranges;
    uint32_t range_count;
    uint32_t checksum; // CRC-32 of the ranges' bytes concatenated in order
    PsxGuestFn fn;     // body, resume wrapper, alias entry or fragment function
};

struct PsxOverlayUnit {
    const PsxOverlayEntry* entries; // ascending address order
    uint32_t entry_count;
    const PsxOverlayVariant* variants;
    const uint32_t* hash_addr; // 65536 slots; 0 = free
    const uint32_t* hash_idx;
};

// Makes the unit the active one (null: no overlay unit); resets the per-entry run-time state.
void psx_overlay_unit_bind(const PsxOverlayUnit* unit);

namespace psx_overlay_detail {
// The overlay unit's record: the bound unit, the span of its entry addresses (first above last:
// no entries), per entry its last matching variant and its hits, the entry the last lookup found,
// and the lookup counts (the count of lookups no entry answered among them).
struct OverlayTablesRecord {
    const PsxOverlayUnit* s_unit;
    uint32_t g_entry_lo = 1;
    uint32_t g_entry_hi;
    uint64_t g_address_misses;
    std::vector<uint16_t> psx_ov_last_hit;
    std::vector<uint64_t> psx_ov_entry_hits;
    uint32_t psx_ov_found_entry;
    uint64_t psx_ov_static_checks;
    uint64_t psx_ov_static_hits;
    uint64_t psx_ov_static_variant_misses;
};
extern OverlayTablesRecord g_overlay_tables;
const PsxOverlayVariant* find_variant_in_span(uint32_t address);
} // namespace psx_overlay_detail

// Whether no entry of the bound unit can be at the address: its lookup only counts a miss.
inline bool psx_overlay_static_outside_span(uint32_t address) {
    using namespace psx_overlay_detail;
    return address < g_overlay_tables.g_entry_lo || address > g_overlay_tables.g_entry_hi;
}
// Counts a lookup of an address outside the span that its caller answered itself.
inline void psx_overlay_static_count_address_miss() {
    ++psx_overlay_detail::g_overlay_tables.g_address_misses;
}

// The variant for the address whose code matches RAM, or null. Most lookups are of addresses no
// entry can have: they are answered inline.
inline const PsxOverlayVariant* psx_overlay_static_find_variant(uint32_t address) {
    if (psx_overlay_static_outside_span(address)) {
        psx_overlay_static_count_address_miss();
        return nullptr;
    }
    return psx_overlay_detail::find_variant_in_span(address);
}
inline int psx_overlay_static_can_dispatch(uint32_t address) {
    return psx_overlay_static_find_variant(address) != nullptr ? 1 : 0;
}
int psx_overlay_dispatch(CPUState* ctx, uint32_t address);
void psx_overlay_static_get_stats(uint64_t* checks, uint64_t* hits, uint64_t* variant_misses,
                                  uint64_t* address_misses);
// Zeroes the counters above and the per-entry hits (part of psx_core_stats_clear()).
void psx_overlay_static_stats_clear();
int psx_overlay_static_entry_count();
int psx_overlay_static_entry_stats(uint32_t index, uint32_t* address, uint32_t* variants,
                                   uint64_t* hits);
// Home slot of an address in the 65,536-slot hash.
uint32_t psx_overlay_hash_slot(uint32_t address);
