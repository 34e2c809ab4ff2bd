// The dirty break: a one-shot range of guest code addresses; the first dispatched address inside
// it disarms the range and records the CPU's call registers.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// 1 when `target` hit the armed range (which is then disarmed), else 0. `cpu` may be null.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu);

struct DebugDirtyBreak {
    int32_t active = 0;
    uint32_t lo = 0;
    uint32_t hi = 0;
    uint64_t hits = 0;
    uint32_t target = 0;
    uint32_t ra = 0;
    uint32_t a0 = 0;
    uint32_t a1 = 0;
    uint32_t a2 = 0;
    uint32_t a3 = 0;
    uint32_t sp = 0;
    uint32_t frame = 0;
};
DebugDirtyBreak& debug_dirty_break();
