// The dispatch hook and function-entry trace: the dispatcher calls fntrace_record at the top of
// every pass of its loop. Besides the rings it drives the mods' first-entry work, the text
// translation hook, the bail ledger and the game-started mark that many subsystems consult.
// Everything runs on the emulation thread.
#pragma once

#include "platform/platform_env.h"
#include "psx_cpu_state.h"

#include <cstdint>

inline constexpr uint32_t FNTRACE_DISP_TAIL_SIZE = 128;
inline constexpr uint32_t FNTRACE_SPDOM_SIZE = 512;
inline constexpr uint32_t FNTRACE_RING_SIZE = 4194304;
inline constexpr uint32_t FNTRACE_ARM_MAX = 32;

struct DispatchTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
};

// A move of the guest stack pointer into another 64 KiB area.
struct SpDomEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t tcb; // the current thread's control block word (BIOS pointer at 0x108)
    uint32_t frame;
};

// One function-entry record: frame, target, ra, a0..a3, s3, sp.
struct FnTraceEntry {
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t s3;
    uint32_t sp;
};

// Rings: entry = count modulo the ring's size. The dispatch tail's slots are written by the
// dispatcher; its entries are read through fntrace_tail_entry, which also sees repetitions.
extern DispatchTailEntry g_disp_tail[FNTRACE_DISP_TAIL_SIZE];
extern uint64_t g_disp_tail_seq;
extern SpDomEntry g_spdom_ring[FNTRACE_SPDOM_SIZE];
extern uint64_t g_spdom_seq;
// The function-entry ring is allocated when the debug server starts or at the first entry
// recorded, whichever comes first; null before. Entries are recorded only into an allocated ring,
// so a count above 0 means the ring exists.
extern FnTraceEntry* g_fntrace_ring;
extern uint64_t g_fntrace_seq;
// Allocates the function-entry ring unless it exists; whether it exists now.
bool fntrace_ring_allocate();

void fntrace_record(CPUState* cpu, uint32_t target);

// Extends the dispatch tail as `times` more repetitions of its newest `period` entries would,
// each repetition `cycle_step` cycles after the one before (period at most half the ring).
void fntrace_tail_repeat(uint32_t period, uint64_t times, uint64_t cycle_step);
// Dispatch tail entry `seq`, one of the newest FNTRACE_DISP_TAIL_SIZE.
DispatchTailEntry fntrace_tail_entry(uint64_t seq);

// -1 records every entry; 0 clears the list and record-all; any other target is added unless
// present or 32 are held. Targets compare exactly as dispatched (segment bits included).
void fntrace_arm(int64_t target);
void fntrace_arm_clear();
uint32_t fntrace_arm_count();
uint32_t fntrace_arm_get(unsigned index);
// Reads the arm list from the named variable: tokens split by blanks, commas and semicolons;
// "all" (any case) or -1 records everything, 0 clears, numbers with base prefixes are added.
void fntrace_arm_from_env(PlatformEnvName name);
// Empties the function-entry ring (its contents count as gone).
void fntrace_clear();

// The game-started mark. Start-up sets the game's entry (29-bit physical; the second argument is
// ignored) and clears the mark; the first qualifying dispatch sets it. Both are read inline: every
// dispatch into game code and every pass through the shell's range asks for them.
extern int32_t g_fntrace_game_started;
extern uint32_t g_fntrace_game_entry_phys;
void fntrace_set_game_range(uint32_t entry, uint32_t unused);
inline int fntrace_is_game_started() {
    return g_fntrace_game_started;
}
// Marks the game started whatever the target, with the side effects of marking, unless it is
// marked already.
void fntrace_mark_game_started(CPUState* cpu);
// Sets the mark from a loaded save state, without the side effects of marking.
void fntrace_restore_game_started(int started);
// Marks the game started when the target is its entry, or the entry of a compiled game function
// whose code in RAM still matches, once the text image is registered.
void fntrace_mark_game_started_if_qualifying(CPUState* cpu, uint32_t target);
inline void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target) {
    if (g_fntrace_game_started == 0 && g_fntrace_game_entry_phys != 0)
        fntrace_mark_game_started_if_qualifying(cpu, target);
}
