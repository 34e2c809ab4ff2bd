// Stand-in declarations of the host frame loop until it lands.
#pragma once

#include <cstdint>

// The debug frame counter: the host frame advances it once per guest VBlank, right after its
// poll of the debug server. Every record of the diagnostics numbers frames with it.
extern uint64_t s_frame_count;

// The guest cycle profiler (installed when the debug server gets the CPU context) and its stack
// profile report; nothing is profiled here, so the report is empty (0).
void guest_cycle_profile_install();
int stack_profile_json(char* buffer, int size);

// The host volume in percent, 0..100; full volume until the host frame owns it.
int host_volume_get();

// GPU timeline ring: kind 1 VBlank, 2 display start, 3 draw area, 4/5 linked-list walk start/end,
// 9 fill. Nothing is recorded until the host frame owns the ring.
void gpu_timeline_note(uint8_t kind, int32_t a, int32_t b);

// Waits for a performance-counter deadline, at most max_wait ticks; returns the ticks waited.
// The stand-in does not wait.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait);
