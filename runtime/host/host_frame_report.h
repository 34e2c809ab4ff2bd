// The periodic frame report (PSX_FRAME_REPORT_MS): frames, rates, how busy emulation and the
// render thread were, the dynamic-resolution level and frame generation's rates. Main thread only.
#pragma once

#include <cstdint>

// Performance-counter ticks spent in the wall-clock pacing wait, a running total (also the
// dynamic-resolution sampling's pacer-wait measure).
extern uint64_t g_frame_report_wait_ticks;

// One frame's report step: prints a line whenever the interval has passed.
void frame_report_tick(uint64_t frame);
// Forgets the switch read and the report times (tests).
void frame_report_reset();
