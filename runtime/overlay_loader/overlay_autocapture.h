// Autocapture: once per host frame, when the interpreter has run enough guest code since its
// last look, a whole-RAM capture snapshot is written on a background thread ("autocap") and
// handed to the code provider for a compile. Samples at most every 120 frames or 2 s, captures
// at most every 300 frames or 5 s, never while the disc loads or a compile runs, and backs off
// when a compile added no native function.
#pragma once

#include "overlay_loader/overlay_autocompile.h"
#include "overlay_loader/overlay_capture.h"

#include <cstdint>
#include <memory>

void overlay_autocapture_set_enabled(int on);
// The per-frame step: the host frame counter, the platform clock and the active provider.
void overlay_autocapture_tick();
// The same step at a given frame and clock with a given provider (tests script all three).
void overlay_autocapture_tick_at(uint64_t frame, uint64_t now_ms, const PsxCodeProvider* provider);
// Waits for a running writer and drops its job.
void overlay_autocapture_shutdown();
// Shutdown's hand-over: waits for a running writer and gives up the job (null when none).
std::unique_ptr<CaptureSnapshot> overlay_autocapture_take_job();

// ---- read-outs (every pointer may be null) ----
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_delta);
uint64_t overlay_autocapture_last_insns_delta();
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
// The gate that ended the last tick: "none", "write-join", "write-retry", "provider-pending",
// "disabled", "write-busy" or "interval".
const char* overlay_autocapture_gate_name();
uint64_t overlay_autocapture_ms_since_sample();
void overlay_autocapture_get_gates(int* active, int* write_state, int* job_present,
                                   uint32_t* job_attempts, int* pending, uint32_t* attempts);
// The delay in frames after the n-th consecutive failed write or hand-over: 6 n, at most 60.
uint64_t autocap_retry_frames(uint32_t failures);

// Tests only: waits for a writer and forgets all state.
void overlay_autocapture_reset_for_tests();
