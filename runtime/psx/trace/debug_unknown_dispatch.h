// The ring of dispatches to addresses without code, with a table of the distinct targets, read
// by the crash report and the ping command. The recent-dispatch ring of the crash report is not
// kept in this program: its getters answer 0.
#pragma once

#include <cstdint>

inline constexpr uint32_t UNKNOWN_DISPATCH_RING_SIZE = 65536;
inline constexpr uint32_t UNKNOWN_DISPATCH_UNIQUE_SLOTS = 1024;

struct UnknownDispatchEntry {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
};

// Called by the dispatcher's unknown-address path before it decides whether to stop.
void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0,
                                 uint32_t a1);
// Copies entry `index` modulo the ring size.
void crash_trace_unknown_get(UnknownDispatchEntry* out, uint64_t index);
// Entries ever written.
uint64_t crash_trace_unknown_seq_get();
// Distinct targets counted, and the hit count of one target (0 when not counted).
uint32_t crash_trace_unknown_unique_count();
uint64_t crash_trace_unknown_target_count(uint32_t phys);

// The summary's step: takes the target with the highest count (the lowest slot on a tie) and
// sets its count to 0; false when no count is left.
bool unknown_dispatch_take_top(uint32_t* phys, uint64_t* count);
// Empties the distinct-target table and counts again the records the ring still holds.
void unknown_dispatch_rebuild_unique();

// The recent-dispatch ring: always empty.
uint64_t crash_trace_dispatch_seq_get();
uint32_t crash_trace_dispatch_ring_get(uint32_t* out, uint32_t max_entries);
