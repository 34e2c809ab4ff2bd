// The VSync-query shortcut: the guest's VSync(-1) (return the frame counter) run as host code
// that charges every instruction as compiled code would, without touching the GPU status and
// timer registers; at configured call sites during a disc load guest time first jumps to the
// next device event.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

void psx_vsync_query_hle_configure(uint32_t function, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache);
// 0 unless target is the configured (nonzero) function; else psx_vsync_query_hle_enter.
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t target);
// 1: the call was carried out and pc = the return address; 0: run the compiled function.
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t function, uint32_t counter,
                              uint32_t gpustat_ptr, uint32_t timer1_ptr, uint32_t timer1_cache);
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address);
int psx_vsync_query_hle_stats_json(char* buffer, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
// Back to the state at start-up: unconfigured, every switch on, no sites, counts zero.
void psx_vsync_query_hle_reset();
