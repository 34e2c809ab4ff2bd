// Dynamic resolution, host side: with automatic internal resolution the renderer's scale moves
// between a floor and a ceiling level as the frame budget allows. The controllers that choose the
// level are the frame-generation subsystem's; this is the host's record around them: set-up for
// the session, stepping the renderer, the debug server's forced level and the summary.
#pragma once

#include "stubs/stub_framegen.h"

#include <cstdint>

struct HostDynres {
    bool active;
    DynresController direct;
    char hold_reason[64];
    uint64_t step_ticks;
    int32_t last_from;
    int32_t last_to;
    double last_ms;
    bool stepped;
    bool render_thread;
    DynrtController render;
    double start_s;
};
extern HostDynres g_dynres;
// Shorthand for g_dynres.active, which the live resolution change also sets.
extern bool& g_dynres_active;

// Sets dynamic resolution up for the current resolution state and logs the outcome.
void dynres_setup();
// Moves the renderer to `level` when it is elsewhere, timing the step.
void dynres_apply_level(int level);
// Forces `level` in the controller in use and applies its answer; -1 when not active.
int psx_dynres_force(int level);
void psx_dynres_summary(int* enabled, int* level, int* floor, int* alloc_scale);
