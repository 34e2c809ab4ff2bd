// Stand-in declarations of the debug diagnostics that are not built yet: the dirty-block log
// (empty).
#pragma once

#include <cstdint>

// The dirty-RAM interpreter's block log: its latest record and the number ever written (0 here).
struct DirtyBlockLogRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
};
uint64_t dirty_block_log_latest(DirtyBlockLogRecord* out);
