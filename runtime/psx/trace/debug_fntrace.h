// The dispatch hook and function-entry trace: the dispatcher calls fntrace_record at the top of
// every pass of its loop. Besides the rings it drives the mods' first-entry work, the text
// translation hook, the bail ledger and the game-started mark that many subsystems consult.
// Everything runs on the emulation thread.
#pragma once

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

// The newest repetition of the dispatch tail, kept as its model instead of written into the ring:
// a polling guest repeats its passes thousands of times between two looks at the tail. Entries
// first..end-1 repeat the model's period entries, repetition n (from 0) cycle_step x (n + 1)
// cycles later. The ring's own slots for those entries are stale; entries dispatched after it go
// into the ring as always.
struct FntraceTailRepeat {
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t step = 0;
    uint32_t period = 0;
    DispatchTailEntry model[FNTRACE_DISP_TAIL_SIZE / 2]{};
};

// The dispatch hook's record.
struct FntraceRecord {
    // The game-started mark and the game's entry (29-bit physical; 0 until start-up sets it).
    int32_t g_fntrace_game_started;
    uint32_t g_fntrace_game_entry_phys;
    // The stack pointer of the last pass (its 64 KiB area is what a move is measured against) and
    // the flattened-bail count the ledger has seen.
    uint32_t g_fntrace_stack_sp;
    uint64_t g_fntrace_bail_seen;
    struct Process {
        // The arm list; g_fntrace_armed_any is its one armed flag, nonzero while the list holds
        // a target or records every entry.
        uint32_t s_arm_targets[FNTRACE_ARM_MAX];
        uint32_t s_arm_count;
        uint8_t s_arm_record_all;
        uint8_t g_fntrace_armed_any;
        // The function-entry ring, allocated when the debug server starts or at the first entry
        // recorded, whichever comes first; null before. Entries are recorded only into an
        // allocated ring, so a count above 0 means the ring exists.
        FnTraceEntry* g_fntrace_ring;
    } process;
    struct Stats {
        // Rings: entry = count modulo the ring's size. The dispatch tail's slots are written by
        // the dispatcher; its entries are read through fntrace_tail_entry, which also sees
        // repetitions.
        DispatchTailEntry g_disp_tail[FNTRACE_DISP_TAIL_SIZE];
        uint64_t g_disp_tail_seq;
        FntraceTailRepeat s_repeat;
        SpDomEntry g_spdom_ring[FNTRACE_SPDOM_SIZE];
        uint64_t g_spdom_seq;
        uint64_t g_fntrace_seq;
    } stats;
};

extern FntraceRecord g_fntrace;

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
// Arms from a list (null: nothing changes): tokens split by blanks, commas and semicolons; "all"
// (any case) or -1 records everything, 0 clears, numbers with base prefixes are added.
void fntrace_arm_from_text(const char* text);
// Empties the function-entry ring (its contents count as gone).
void fntrace_clear();

// The game-started mark. Start-up sets the game's entry (the second argument is ignored) and
// clears the mark; the first qualifying dispatch sets it. Both are read inline: every dispatch
// into game code and every pass through the shell's range asks for them.
void fntrace_set_game_range(uint32_t entry, uint32_t unused);
inline int fntrace_is_game_started() {
    return g_fntrace.g_fntrace_game_started;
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
    if (g_fntrace.g_fntrace_game_started == 0 && g_fntrace.g_fntrace_game_entry_phys != 0)
        fntrace_mark_game_started_if_qualifying(cpu, target);
}
