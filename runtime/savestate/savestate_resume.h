// What save-state loads and rewind share: the choice of the PC a snapshot resumes at, the
// re-derivation after a completed load and the restore of the rollback copy after a failed one.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

// Resume PCs compare in their low 29 bits (the same address through any segment).
inline constexpr uint32_t kResumePcMask = 0x1FFFFFFFu;

// Nonzero, word-aligned, dispatchable and none of the exception vectors.
int resume_pc_ok(uint32_t pc);
// The first candidate that passes resume_pc_ok: the recorded resume site, the hint, the
// context's pc, the compiled resume PC, the last interrupt-check PC, netplay's sticky block PC
// and ra; 0 when none does.
uint32_t resume_pc_resolve(const CPUState* cpu, uint32_t hint);
// After a completed load: cycle and interrupt resynchronisation and the drive's after-load step.
void savestate_rederive_after_load(CPUState* cpu);
// Reloads the rollback copy quietly after a failed load; a rollback that cannot be restored
// leaves a half-restored console, so that halts.
void savestate_restore_rollback(const uint8_t* blob, size_t length, uint32_t bios_checksum,
                                uint32_t entry_pc, CPUState* cpu);
