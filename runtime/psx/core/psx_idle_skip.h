// Idle-loop skip as the cycle accounting reaches it.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// A state load resets the idle-loop detector and stamps its last cycle with the restored count.
void psx_idle_skip_resync_after_restore(uint64_t cycle);
// Whether idle-loop skipping is on (read lazily).
int psx_idle_skip_is_enabled();
// One observation at an interrupt check that found nothing pending; may advance guest time.
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
