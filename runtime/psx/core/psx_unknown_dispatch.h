// Unknown dispatch targets: counters shared with the dirty-RAM dispatch and diagnostics.
#pragma once

#include <cstdint>

extern uint32_t g_pc0_reason;           // why the pc became 0 (4: unknown dispatch)
extern uint64_t g_sentinel_reach_traps; // exception-return sentinel reached outside a handler
