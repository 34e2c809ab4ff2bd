// Runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): where each frame's time goes (guest
// work outside the host frame, the pacing wait, presentation, overlay autocapture, the code
// provider's poll), a cadence line every interval and an optional benchmark window
// (PSX_BENCH_WINDOW=start:end). Main thread only.
#pragma once

#include <cstdint>

// Performance-counter ticks accumulated per kind of work: guest work (outside the host frame),
// the pacing wait, presentation ("canonical"), whole frames end to end ("sim"), overlay
// autocapture and the code provider's poll.
struct RuntimePerfTicks {
    uint64_t guest_work;
    uint64_t pacer;
    uint64_t canonical;
    uint64_t sim;
    uint64_t autocapture;
    uint64_t provider_poll;
};

// What a benchmark window or an interval line compares: the counter, the tick totals and the
// dirty-RAM, overlay-loader and capture counters.
struct RuntimePerfCounters {
    uint64_t counter;
    RuntimePerfTicks ticks;
    uint64_t dirty_insns;
    uint64_t dirty_dispatches;
    uint64_t overlay_native;
    uint64_t overlay_interp;
    uint32_t overlay_loads;
    uint32_t overlay_invalidations;
    uint32_t overlay_unregistered;
    uint64_t overlay_stale;
    uint32_t overlay_revalidations;
    uint32_t capture_triggers;
    int capture_overlays;
    uint64_t shadow_runs;
    uint64_t divergences;
};

struct RuntimePerf {
    bool read;
    bool enabled;
    uint32_t interval_ms;
    uint64_t frequency;
    // The performance counter at the previous frame's end (0 before the first).
    uint64_t prev_end;
    RuntimePerfTicks ticks;
    uint64_t bench_start;
    uint64_t bench_end;
    bool bench_armed;
    bool bench_done;
    RuntimePerfCounters bench_snapshot;
    RuntimePerfCounters interval_snapshot;
    uint64_t interval_frames;
    uint64_t interval_audio_frames;
    uint64_t interval_underruns;
    uint64_t interval_overflows;
    uint64_t interval_gl[6];
    bool interval_started;
};
extern RuntimePerf g_runtime_perf;

// Reads the switches once and, when on, runs the frame's benchmark-window and interval steps.
void runtime_perf_diag_tick(uint64_t frame);
// The accumulator a section adds to, or null while the diagnostics are off.
uint64_t* runtime_perf_accumulator(uint64_t RuntimePerfTicks::*member);
// The end of a host frame: the next frame's guest work starts here.
void host_perf_frame_end();
// Forgets the switches and every total (tests).
void runtime_perf_reset();
