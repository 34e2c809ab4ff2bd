// Stand-in declarations of save states, rewind and netplay checks until they land.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
// This build has no netplay transport: never active.
int psx_netplay_active();
// Set by a state load that carried the CPU timing fields; never here.
extern int32_t g_boot_state_cpu_timing_restored;
