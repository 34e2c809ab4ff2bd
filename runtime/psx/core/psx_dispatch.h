// Dispatcher state shared with the scheduler, the bus and diagnostics.
#pragma once

#include "psx_bios_backend.h"

#include <cstdint>

// Counted since start-up: no reset touches them.
struct DispatchProcess {
    uint64_t g_dispatch_static_hits;
    // Call bails: raised, settled by the caller, and flattened into one.
    uint64_t g_psx_bail_first;
    uint64_t g_psx_bail_resolved;
    uint64_t g_psx_bail_flattened;
};

// The dispatcher's record: its nesting depth, the function it is in and the pending call bail.
// What it remembers of addresses and table lookups is its own (psx_dispatch.cpp).
struct DispatchRecord {
    int32_t g_psx_dispatch_depth;
    uint32_t g_debug_current_func_addr;
    int32_t g_psx_call_bail;
    DispatchProcess process;
};

extern DispatchRecord g_dispatch;

// Whether a pass of the dispatcher's loop over target (with this stack pointer) would do nothing
// but write its tail entry and run what it reaches: a kernel call the host carries out, or a
// compiled game function or the interpreter entered through dirty RAM, with no hook, table row or
// observer on the way. Asked of the unit the last dispatch ran under.
bool psx_dispatch_pass_is_plain(uint32_t target, uint32_t sp);

// The row of the unit's table with exactly this key, or null: the remembered lookup every table
// dispatch makes (recent answers and the run of keys around the latest miss are kept).
const PsxDispatchEntry* psx_dispatch_table_find(const PsxBiosDispatchUnit* unit, uint32_t key);
