// The one header generated guest code includes.
//
// Headers the generated code must see (all pulled in here):
//   psx_cpu_state.h    - CPUState, PSX_LD_NONE
//   psx_block_end.h    - the block end with its inline quiet test (PsxBlockEndGate)
//   psx_cycles.h       - cycle globals, block charge, batch flush, span/timed loads,
//   LWL/LWR/SWL/SWR psx_guest_calls.h  - g_psx_cyc_bb_defer, g_psx_last_fn_entry,
//   g_debug_last_store_pc,
//                        interrupt check, traps, syscall, RFE/restore escapes, stall models,
//                        PGXP hooks, psx_unknown_dispatch
//   psx_bios_backend.h - PsxBiosImage, PsxBiosKernelBody, PsxBiosKernelPatchRange, PsxBiosBackend,
//                        PsxDispatchEntry, PsxBiosDispatchUnit, psx_dispatch_impl, the registry
//                        (psx_bios_builtin_registry is defined by the generated registry unit)
//   psx_gte.h          - gte_execute, gte_read_data/ctrl, gte_write_data/ctrl (the GTE's own)
#pragma once

#include "psx_bios_backend.h"
#include "psx_block_end.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gte.h"
#include "psx_guest_calls.h"
