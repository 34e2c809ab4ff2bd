// Stand-in declarations of the host frame's later parts until they land: window events, the
// blocking loops and the menus; the diagnostics ticks, the post-load probe and 60 FPS smoothing.
// Each gives the neutral answer: nothing is held, nothing opens, nothing is measured.
#pragma once

#include "platform/platform_sdl3.h"

#include <cstdint>

// ---- Diagnostics, smoothing and the post-load probe ----

void host_frame_diagnostics_tick();
// The FPS telemetry's on-screen readout (the "DisplayPerf" key): nothing is measured here.
void fps_telemetry_toggle();
// The performance diagnostic's frame end: nothing is collected here.
void host_perf_frame_end();
void dynres_frame_sample();
void fps_counters_session_reset();
void smooth_60_present(uint32_t* pixels, int width, int height, bool eligible);
// Whether 60 FPS smoothing is on (off), and the frame blend of a plain software image (nothing is
// blended).
int smooth_60_active();
void frame_blend_apply(uint32_t* pixels, int width, int height);
void smooth_60_reset_if_valid();
void smooth_60_session_reset();

// The post-load probe's frame scope: told the frame's turbo decision and whether it presented;
// it probes nothing and its destructor never throws.
struct PostLoadProbeScope {
    bool turbo = false;
    bool presented = false;
};
