// Stand-in declarations of the host frame loop until it lands.
#pragma once

#include <cstdint>

// The host volume in percent, 0..100; full volume until the host frame owns it.
int host_volume_get();

// GPU timeline ring: kind 1 VBlank, 2 display start, 3 draw area, 4/5 linked-list walk start/end,
// 9 fill. Nothing is recorded until the host frame owns the ring.
void gpu_timeline_note(uint8_t kind, int32_t a, int32_t b);

// Waits for a performance-counter deadline, at most max_wait ticks; returns the ticks waited.
// The stand-in does not wait.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t ticks_per_second, uint64_t max_wait);
