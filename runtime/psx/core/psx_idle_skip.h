// Idle-loop skip: proves a waiting loop idle from the interrupt checks that find nothing pending
// and advances guest time straight to the next device event the guest could observe.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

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

// What start-up and the host installed: the audited sites, the writer that carries out a skipped
// loop's counter store and the store tracker the detector reads (its own dummies until a real one
// is set). No reset touches them.
struct IdleSkipProcess {
    static constexpr int kMaxSites = 16;
    uint32_t s_idle_sites[kMaxSites]{};
    int s_idle_site_count{};
    PsxIdleHostWriter s_idle_host_write{};
    // Without a real tracker the detector writes into these and never trusts them.
    int32_t s_dummy_track{};
    uint32_t s_dummy_addr{};
    uint32_t s_dummy_val{};
    int32_t* s_track = &s_dummy_track;
    uint32_t* s_last_addr = &s_dummy_addr;
    uint32_t* s_last_val = &s_dummy_val;
    int s_idle_audited_only{};
    // Configuration, set by start-up before the first check (-1: not read yet).
    int32_t g_idle_skip_enabled = -1;
    int32_t g_idle_skip_ext = -1;
};

// The idle-loop detector's record: the candidate loop, the registers and store it was seen with,
// its edges and the pattern of its progress.
struct IdleSkipRecord {
    static constexpr int kNoPattern = -2;
    // Nonzero while the overlay wrappers suppress idle observations.
    int32_t g_idle_note_suppress;
    uint32_t s_idle_pc;
    bool s_idle_have_snap;
    uint32_t s_idle_gpr[32];
    uint32_t s_idle_hi, s_idle_lo;
    int64_t s_idle_store_addr = -1;
    uint32_t s_idle_store_val;
    int s_idle_edges;
    int s_idle_iter_edges;
    uint64_t s_idle_last_cycle;
    uint64_t s_idle_last_stores;
    uint64_t s_idle_last_mmio;
    uint32_t s_idle_quantum;
    int s_idle_progress_reg = kNoPattern;
    int32_t s_idle_progress_delta;
    int s_idle_mem_progress;
    uint32_t s_idle_streak;
    IdleSkipProcess process;
};

extern IdleSkipRecord g_idle_skip;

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
