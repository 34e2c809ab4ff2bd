// The FPS readout (PSX_FPS_TELEMETRY, or the "DisplayPerf" key): once a second the game's frame
// rate and speed go to standard error, and in a windowed run to the window title and the
// on-screen status line. Main thread only.
#pragma once

#include <cstdint>

// One frame's readout step.
void fps_telemetry_tick(uint64_t frame);
// Flips the readout, restarting its clocks; off restores the window title and clears the status
// line.
void fps_telemetry_toggle();
// Restarts the readout's clocks (loads and pause exits); the captured base title is kept.
void fps_counters_session_reset();
// Forgets the switch and the base title as well (tests).
void fps_telemetry_reset();
