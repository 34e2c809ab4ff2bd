// Dynamic resolution, host side: with automatic internal resolution the renderer's scale moves
// between a floor and a ceiling level as the frame budget allows. The controllers that choose the
// level are the frame-generation subsystem's; this is the host's record around them: set-up for
// the session, stepping the renderer, the debug server's forced level and the summary.
#pragma once

#include "dynres/dynres.h"
#include "dynres/dynrt.h"
#include "gl/gl_renderer.h"

#include <cstdint>
#include <cstdio>

struct HostDynres {
    bool active;
    DynresController direct;
    // The latest hold reason ("" when none) and when the label is looked at again.
    char hold_reason[64];
    double hold_reason_until_s;
    uint64_t step_ticks;
    int32_t last_from;
    int32_t last_to;
    double last_ms;
    // A step happened that the trace has not logged yet.
    bool stepped;
    // The PSX_DYNRES_TRACE file, or null.
    std::FILE* trace;
    double start_s;
    bool render_thread;
    DynrtController render;
    DynresParams direct_params;
    DynrtParams render_params;
    // The per-frame sampling's snapshot of the previous sample (counter 0 before the first).
    uint64_t prev_counter;
    GlHostLedger prev_ledger;
    uint64_t prev_pacer_wait_ticks;
    // Ticks spent stepping levels since the previous sample.
    uint64_t sample_step_ticks;
    int32_t window_w;
    int32_t window_h;
    bool game_started;
    // A hold asked for by a load or a pause exit, taken by the next sample (seconds).
    double pending_hold_s;
    // The render thread's counters at the previous sample, and frame generation's cost model.
    GlRenderThreadCosts rt_costs;
    uint64_t rt_queue_wait_ns;
    uint64_t fg_generated;
    uint64_t fg_cost_ns;
    double fg_cost_per_frame_s;
    // Decision windows already logged to the trace, and whether the render-thread header was.
    uint64_t trace_windows;
    bool trace_render_header;
    // The render thread's CPU and GPU time per finished frame at the latest sample (ms).
    double rt_cpu_ms;
    double rt_gpu_ms;
};
extern HostDynres g_dynres;

// Whether dynamic resolution is wanted: PSX_DYNRES when set, else the configured automatic scale.
bool dynres_wanted();
// Sets dynamic resolution up for the current resolution state and logs the outcome.
void dynres_setup();
// Moves the renderer to `level` when it is elsewhere, timing the step.
void dynres_apply_level(int level);
// Forces `level` in the controller in use and applies its answer; -1 when not active.
int psx_dynres_force(int level);
void psx_dynres_summary(int* enabled, int* level, int* floor, int* alloc_scale);
// The debug server's dynres reply: its JSON members without braces; returns the formatted length.
int psx_dynres_status_json(char* buf, int size);
// Seconds of the performance counter.
double dynres_now_s();
// The range and forced level of the controller in use.
void dynres_range(int* floor, int* ceiling, int* forced);
