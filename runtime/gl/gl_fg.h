// Frame generation's state inside the renderer: the switches the main thread sets while it holds
// the render thread, and the statistics the render thread keeps for the main thread's report.
#pragma once

#include <atomic>
#include <cstdint>

#include "gl/framegen/fg_framegen.h"

// On (1) or off, forced (PSX_FRAME_GEN_FORCE), and the method (1 depth reprojection, 0 geometry
// replay). Written on the main thread only while it holds the render thread.
extern int32_t s_fg_on;
extern int32_t s_fg_force;
extern int32_t s_fg_reproject;

// Counters written by the render thread (single writer), read whole by the report.
extern std::atomic<uint64_t> s_fg_generated;
extern std::atomic<uint64_t> s_fg_real_presents;
extern std::atomic<uint64_t> s_fg_dups;
extern std::atomic<uint64_t> s_fg_flushed;
extern std::atomic<uint64_t> s_fg_rejected;
extern std::atomic<uint64_t> s_fg_skip_unplaced;
extern std::atomic<uint64_t> s_fg_end_ahead;
extern std::atomic<uint64_t> s_fg_end_bp;
extern std::atomic<uint64_t> s_fg_end_phase;
// Source notes received by the executor.
extern std::atomic<uint32_t> s_fg_src_seen;
// Seconds: render-thread CPU and GPU cost of one guest frame, one buffer swap.
extern std::atomic<double> s_fg_real_ema;
extern std::atomic<double> s_fg_real_gpu_ema;
extern std::atomic<double> s_fg_swap_ema;
// Milliseconds of the last camera fit with its trial placement, and the fit itself.
extern std::atomic<double> s_fg_last_match_ms;
extern FgCamFit s_fg_fit;
// Why the last real frame was not planned or its fit rejected: fixed texts or one of two
// formatting buffers used in turn, never null.
extern std::atomic<const char*> s_fg_reject_why;
extern std::atomic<const char*> s_fg_noplan_why;

// Depth reprojection: frames made, failures, frames that used the older depth map, the depth
// scale and vertex count of the last newer depth map, and the milliseconds of its build and of
// the last warp with resolve.
extern std::atomic<uint64_t> s_rp_frames;
extern std::atomic<uint64_t> s_rp_fallback;
extern std::atomic<uint64_t> s_rp_older_frames;
extern std::atomic<float> s_rp_pzs_last;
extern std::atomic<uint32_t> s_rp_zn;
extern std::atomic<double> s_rp_t_z;
extern std::atomic<double> s_rp_t_w;
