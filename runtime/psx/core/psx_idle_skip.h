// Idle-loop skip: proves a waiting loop idle from the interrupt checks that find nothing pending
// and advances guest time straight to the next device event the guest could observe.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Configuration, set by start-up before the first check (-1: not read yet).
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_skip_ext;
// Nonzero while the overlay wrappers suppress idle observations.
extern int32_t g_idle_note_suppress;

// The skips made: how many, the guest cycles they skipped, the pc and iteration length of the
// last one. Kept in the scheduler's statistics, cleared by psx_core_stats_clear().
struct PsxIdleSkipStats {
    uint64_t count;
    uint64_t cycles;
    uint32_t last_pc;
    uint32_t last_quantum;
};
PsxIdleSkipStats psx_idle_skip_stats();

using PsxIdleHostWriter = void (*)(uint32_t address, uint32_t value);

// A state load resets the idle-loop detector and stamps its last cycle with the restored count.
void psx_idle_skip_resync_after_restore(uint64_t cycle);
// Whether idle-loop skipping is on (read lazily); never during netplay or the self-check.
int psx_idle_skip_is_enabled();
// Switches idle-loop skipping on (1) or off (0); the interrupt check sees the change at once.
void psx_idle_skip_set_enabled(int on);
// One observation at an interrupt check that found nothing pending; may advance guest time.
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer);
// Null pointers select private dummies (no tracker).
void psx_idle_skip_set_store_tracker(int32_t* flag, uint32_t* address, uint32_t* value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count);
void psx_idle_skip_set_audited_only(int flag);
