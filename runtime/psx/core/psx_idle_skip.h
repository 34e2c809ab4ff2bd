// Idle-loop skip as the cycle accounting reaches it.
#pragma once

#include <cstdint>

// A state load resets the idle-loop detector and stamps its last cycle with the restored count.
void psx_idle_skip_resync_after_restore(uint64_t cycle);
