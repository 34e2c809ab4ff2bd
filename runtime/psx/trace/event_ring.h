// The runtime event ring: interrupt, DMA and queue events that the device models append, kept for
// the debug server, which dumps them as JSON to a file or into a reply buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of event, dumped by name.
enum EventRingKind : uint16_t {
    EVENT_IRQ_DELIVER = 1,
    EVENT_IRQ_GATE = 2,
    EVENT_ISTAT_RAISE = 3,
    EVENT_ISTAT_CHANGE = 4,
    EVENT_DMA_KICK = 5,
    EVENT_DMA_DONE = 6,
    EVENT_MODE = 7,
    EVENT_DMA_SCHED = 8,
    EVENT_ENQ = 9,
    EVENT_DEQ = 10,
};

// Execution state at the moment of recording.
enum EventRingMode : uint8_t {
    EVENT_MODE_STATIC = 1,
    EVENT_MODE_NATIVE_OVERLAY = 2,
    EVENT_MODE_INTERP = 3,
};

struct EventRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;   // guest PC of the last store
    uint32_t func; // guest function being run
    uint32_t ovl;  // overlay loader's in-progress value
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail; // event source within the kind, chosen by each recorder
};

constexpr uint32_t EVENT_RING_CAPACITY = 65536;

void event_ring_record(uint16_t kind, uint8_t detail);
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux);
// Sequence back to 0 and every entry zeroed.
void event_ring_clear();
// Total events recorded since the last clear (the sequence counter).
uint64_t event_ring_total();

// Writes the newest (up to the ring's capacity) events, oldest first, as a JSON array into the
// file `name` of the diagnostics folder (the working folder); null means "event_ring.json".
// Only a bare file name is accepted: anything with a folder part is refused. The file is
// published whole or not at all (an older file of that name stays on failure). Returns the
// number of entries written, or -1 when the name is refused or the file cannot be written.
int event_ring_dump_file(const char* name);

// Writes {"total":N,"events":[...]} with the last `count` events (256 when count <= 0) into
// `buffer`, always closed and NUL-terminated; stops adding events once fewer than 600 bytes of the
// buffer remain. Returns the length written (0 when the buffer cannot even hold the frame).
size_t event_ring_dump_json(char* buffer, size_t size, int count);
