// BIOS calls and guest threads as the scheduler uses them.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Restores the registers saved in a thread record; returns the record's resume address.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
