// Instruction-cache model: the tags of the 4 KiB direct-mapped cache (256 lines of four words),
// charging the extra cycles of fetches that miss where instructions are fetched one by one, the
// tag stores of guest cache flushes, and a saved copy of the tags for shadow re-execution.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

extern uint32_t g_psx_icache_tv[1024];
extern int32_t g_psx_icache_active;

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
