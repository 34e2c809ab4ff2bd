// Stand-in declarations of the mod runtime until it lands.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

extern int32_t g_psx_mod_guest_functions;
using PsxDispatchHookFn = int (*)(CPUState* ctx, uint32_t physical);
extern PsxDispatchHookFn g_psx_func_override_hook;

int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t address);
void mod_runtime_function_entry_context_restore(const void* record32);

// Named diagnostic counters: nothing is counted.
void psx_mod_counter_add(const char* name, uint32_t amount);

// Mod disc layer: no extent, no patches, no CD audio tracks.
uint32_t mod_runtime_disc_extent_start();
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count);
int mod_runtime_read_disc_extent(uint32_t sector, int raw, uint8_t* buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length);
int mod_runtime_cdda_track_count();
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t sector, uint8_t* buffer, uint32_t length,
                                 uint32_t* stock_sector);

// Nonzero while a host-output plugin hook runs; never here.
int psx_mod_host_output_scope();
