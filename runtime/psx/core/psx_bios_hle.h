// BIOS high-level emulation: the hook the dispatcher asks and its configuration.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

using PsxDispatchHook = int (*)(CPUState* ctx, uint32_t physical);

extern PsxDispatchHook g_psx_bios_hle_hook;

void psx_bios_hle_configure(int calls, int boot_skip);
