// The trace rings the debug server allocates when it starts and that nothing in this program
// writes: the four write-trace rings, the call-focus ring, the function entry and exit rings, the
// EvCB walk ring, the GP1 command trace and the MMIO write and read traces. Their commands keep
// their capacities and answer empty results; a ring that could not be had answers "not
// initialized". Each is allocated zero-filled, so its untouched pages cost no memory, and a reset
// releases and re-allocates it instead of writing every byte.
#pragma once

#include <cstdint>

enum class TraceRing : int {
    write_main,
    write_boot,
    write_all,
    write_trans,
    call_focus,
    fn_entry,
    fn_exit,
    evcb_walk,
    gp1,
    mmio_write,
    mmio_read,
};

inline constexpr int TRACE_RING_COUNT = 11;
inline constexpr uint32_t TRACE_RING_ENTRY_BYTES = 16;

// Allocates every ring not yet allocated.
void trace_rings_allocate();
bool trace_ring_exists(TraceRing ring);
uint32_t trace_ring_capacity(TraceRing ring);
// Empties the ring when it exists.
void trace_ring_reset(TraceRing ring);
// Frees the ring, as if its allocation had failed (tests).
void trace_ring_release(TraceRing ring);
