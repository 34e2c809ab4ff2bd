// NCLIP and the state it keeps for the widescreen engine's NCLIP branch sites: the last and
// previous results with their precise signs, and per-function / per-site statistics.
#pragma once

#include "psx/geometry/gte_arith.h"

#include <cstdint>

struct GteNclipStat {
    uint32_t key;
    uint32_t count;
    uint32_t first;
    uint32_t second;
    uint32_t frame;
};

int gte_nclip_native_wide_sign(int32_t native, int* out);
int gte_nclip_native_wide_previous_sign(int32_t native, int* out);
int gte_nclip_zero_positive(int skip, uint32_t site);
int gte_nclip_exact_sign(int32_t native, uint32_t site);
void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled();
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* items, int capacity);
int gte_nclip_site_stats(GteNclipStat* items, int capacity);
void gte_nclip_stats_reset();

// Clears the zero-safe note (every command entry and register write does).
void gte_nclip_clear_zero_safe();
// Timeline invalidation: drops the precise-valid notes and the zero-safe note.
void gte_nclip_clear_precise_notes();

namespace Fenwarp::GTE {
void gte_nclip(GteOp& op);
}
