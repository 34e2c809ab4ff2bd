// GTE (coprocessor 2) entry points called by generated guest code, the interpreter and native
// overlay shards. The registers live in CPUState::gte_data / gte_ctrl in canonical form.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Runs one GTE command (the COP2 instruction word AND 0x1FFFFFF) and charges its busy time.
void gte_execute(CPUState* cpu, uint32_t command);
// Same command run without charging busy time.
void psx_hle_gte_execute(CPUState* cpu, uint32_t command);
uint32_t gte_read_data(CPUState* cpu, uint32_t index);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t index);
void gte_write_data(CPUState* cpu, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t index, uint32_t value);
// After an SWC2 stored data register `reg` at `address`: attaches the register's precise value to
// that memory word.
void gte_precision_store_word(uint32_t address, uint32_t reg);
// Brings all 64 words into canonical form and drops precision state (after a state load).
void gte_canonicalize_cpu_state(CPUState* cpu);
// Canonicalises the 64 words in place.
void gte_cpu_canonicalize_backing(CPUState* cpu);

// Replay sandbox around shadow replays of guest code: no side effects are recorded twice.
int gte_replay_side_effects_begin();
void gte_replay_side_effects_end();
int gte_replay_sandbox_active();
int gte_get_exec_count();
