// Dirty-RAM dispatch: running guest code whose compiled translation may be stale.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

extern int32_t g_call_unit_depth;

// Nonzero when it ran the target.
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t ret);
// A state load drops the interpreter's pending load delay and re-bases its interrupt pumps.
void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();
// Guest PC at which interpreted code or a dirty-RAM pump resumes after an interrupt check
// (0 when none runs).
extern uint32_t g_dirty_safe_resume_pc;
