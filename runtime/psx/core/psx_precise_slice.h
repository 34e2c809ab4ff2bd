// Precise slices: a compiled game block that an interrupt or device event may hit mid-way runs in
// the interpreter one instruction at a time, so the interrupt lands on the exact instruction.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Master switch (PSX_PRECISE_SLICE), read once at start-up; generated code tests it first.
extern int32_t g_psx_precise_slice;
// Why a slice ended.
enum PsxSliceExit : int32_t {
    PSX_SLICE_EXIT_DISPATCHABLE = 1, // reached code that runs natively
    PSX_SLICE_EXIT_UNSUPPORTED = 2,  // an instruction the interpreter does not run
    PSX_SLICE_EXIT_CALL_BAIL = 3,
    PSX_SLICE_EXIT_STEP_CAP = 4,
};

// Diagnostics, overwritten by each slice; psx_core_stats_clear() zeroes them.
struct PreciseSliceStats {
    uint64_t g_slice_fired;
    uint64_t g_slice_irq_taken;
    int32_t g_slice_entry_deliverable;
    uint32_t g_slice_last_block;
    uint32_t g_slice_last_first_pc;
    uint32_t g_slice_last_first_insn;
    uint32_t g_slice_last_committed;
    uint32_t g_slice_last_istat;
    uint32_t g_slice_last_imask;
    uint32_t g_slice_last_sr;
    uint32_t g_slice_exit_pc;
    int32_t g_slice_exit_reason; // a PsxSliceExit (0 before the first slice)
    uint32_t g_slice_exit_iter;
    int32_t g_slice_exit_dispatchable;
    int32_t g_slice_exit_dirty;
    int32_t g_slice_exit_in_text;
    int32_t g_slice_exit_want;
};

// The precise slices' record beside the master switch generated code reads by name.
struct PreciseSliceRecord {
    // 1 while a slice runs: slices do not nest and interpreted calls stay interpreted.
    int32_t g_precise_mode;
    PreciseSliceStats stats;
};

extern PreciseSliceRecord g_precise_slices;

void psx_precise_slice_init_from_env();
// Zeroes the diagnostics above (part of psx_core_stats_clear()).
void psx_precise_slice_stats_clear();
// Called by a compiled block at its start: 0 = run compiled; 1 = the slice ran the guest from the
// block onward and pc holds where execution continues. flags: PsxSliceFlags.
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_cycles, uint32_t flags);
