// The load/store shadow verifier: records every guest load and store native code makes, re-runs
// the same guest code in the interpreter from a saved CPU state feeding it the recorded loads,
// and reports the first access or register where the two differ.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

// 0 off, 1 recording, 2 replaying; the bus consults it on every access.
extern int32_t g_ls_mode;
extern int32_t g_ls_replay_active;
extern int32_t g_ls_suppress_record;
// When set, the block level records nothing.
extern int32_t g_ls_dirty_observe;

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);

// Shadow API of the overlay loader.
int ls_shadow_record_begin();
int ls_shadow_record_end(uint32_t* records, int* saw_exception);
void ls_shadow_record_unreplayable();
int ls_shadow_replay_begin();
int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* interp_value, uint32_t* recorded_value);
void ls_shadow_abort();

void ls_suppress_begin();
void ls_suppress_end();
// A host-delivered exception starts: an armed check or shadow recording is no longer comparable.
void ls_note_exception_entry();

void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
// Arm and close the function-level check around one compiled call.
void ls_func_enter(uint32_t target, int has_context);
void ls_func_exit(uint32_t target, CPUState* context, int handled);
// Block-leader hook: starts the function snapshot, or checks the previous block and records the
// next.
void ls_at_leader(uint32_t block, const CPUState* cpu);
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry);

int ls_get_diverge_json(char* buffer, size_t size);
int ls_get_func_json(char* buffer, size_t size);

// Back to the state at start-up: off, no windows, nothing recorded, no divergence, counts zero.
void ls_verifier_reset();
