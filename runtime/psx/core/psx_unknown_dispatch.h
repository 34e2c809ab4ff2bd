// Unknown dispatch targets: counters shared with the dirty-RAM dispatch and diagnostics.
#pragma once

#include <cstdint>

// The unknown-dispatch record: why the pc became 0 (4: unknown dispatch) and how often the
// exception-return sentinel was reached outside a handler.
struct UnknownDispatchRecord {
    uint32_t g_pc0_reason;
    uint64_t g_sentinel_reach_traps;
};

extern UnknownDispatchRecord g_unknown_dispatch;
