// Instruction-cache model: the tags of the 4 KiB direct-mapped cache (256 lines of four words),
// charging the extra cycles of fetches that miss where instructions are fetched one by one, the
// tag stores of guest cache flushes, and a saved copy of the tags for shadow re-execution.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

inline constexpr uint32_t PSX_ICACHE_WORDS = 1024;

// The index of the tag of the word at pc: one tag a word, the addresses wrapping every 4 KiB.
[[gnu::always_inline]] inline uint32_t psx_icache_word(uint32_t pc) {
    return (pc >> 2) & (PSX_ICACHE_WORDS - 1);
}

// The cache model's record: the tag of every cached word, and the saved tags of a shadow
// re-execution (0 idle, 1 recorded, 2 replaying) with those it puts back.
struct IcacheRecord {
    uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
    int s_shadow_state;
    uint32_t s_shadow_entry[PSX_ICACHE_WORDS];
    uint32_t s_shadow_live[PSX_ICACHE_WORDS];
    // The model switch as the last reset read it (-1: not read yet).
    int32_t g_psx_icache_active = -1;
};

extern IcacheRecord g_icache;

int psx_icache_enabled();
void psx_icache_reset();
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();
