// Stand-in declarations of the host frame's later parts until they land: window events, the
// blocking loops and the menus; the diagnostics ticks and the post-load probe.
// Each gives the neutral answer: nothing is held, nothing opens, nothing is measured.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

// ---- Diagnostics and the post-load probe ----

// The FPS telemetry's on-screen readout (the "DisplayPerf" key): nothing is measured here.
void fps_telemetry_toggle();
// The performance diagnostic's frame end: nothing is collected here.
void host_perf_frame_end();
void dynres_frame_sample();
void fps_counters_session_reset();

// The post-load probe's frame scope: told the frame's turbo decision and whether it presented;
// it probes nothing and its destructor never throws.
struct PostLoadProbeScope {
    bool turbo = false;
    bool presented = false;
};
