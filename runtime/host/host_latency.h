// The latency ring: per host frame, the host clock at input sampling (mark 0), at the end of the
// pacing wait (1) and just before (2) and after (3) the buffer swap, with a summary and a raw
// dump as JSON for the debug server. All callers run on the main thread.
#pragma once

#include <cstdint>

struct LatencyRecord {
    uint64_t input; // 0: not stamped
    uint64_t paced;
    uint64_t swap_begin;
    uint64_t swap_end;
    uint64_t frame; // the head when the record was opened
};

inline constexpr uint64_t kLatencyRingCapacity = 4096;

// Opens the next record with the input stamp.
void latency_ring_frame_begin();
// Stamps mark 1, 2 or 3 of the newest record; anything else, or no record yet, does nothing.
void latency_ring_mark(int mark);
// Re-stamps the newest record's input (input was sampled again late in the frame).
void latency_ring_restamp_input();
// Labels kept beside the ring: the back end (at most 15 characters; null ignored) and the
// present mode (the effective swap interval).
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// JSON summary over the last `window` frames (240 when 0 or less) and raw dump of the last
// `count` frames (120 when 0 or less). Both never write past `size` and return the length the
// whole text needs; a null buffer only measures.
int latency_ring_summary_json(char* buffer, int size, int window);
int latency_ring_dump_json(char* buffer, int size, int count);
uint64_t latency_ring_head();

// Tests: the clock the stamps read (ticks at `ticks_per_second`); null restores the host clock.
void latency_ring_set_clock(uint64_t (*now)(), uint64_t ticks_per_second);
