// Instruction-cache model.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

void psx_icache_reset();
void psx_icache_fetch(CPUState* ctx, uint32_t address);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);
