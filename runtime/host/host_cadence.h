// Present cadence and pacing: the pacing period (the guest's NTSC or PAL rate, or the host
// panel's rate when the two are within 2 %), whether the driver's vsync or the wall-clock pacer
// owns the cadence, the swap interval handed to the renderer, and the normal wall-clock wait.
// Main thread, except the two read-only answers for the debug server and the renderer.
#pragma once

#include "psx/core/psx_video_timing.h"

#include <cstdint>

// 1000 / 59.94: the guest's NTSC frame period as the pacer and the logs use it.
inline constexpr double kNtscFramePeriodMs = 16.683350016683352;
inline constexpr double kPalFramePeriodMs = 20.0;

extern double g_guest_frame_period_ms;
extern double g_frame_period_ms; // 0 or less: no pacing
extern double g_host_refresh_hz; // 0: unknown
extern double g_host_refresh_max_hz;
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int32_t g_video_vsync; // 0 off, 1 on, -1 adaptive, 2 variable refresh
extern int32_t g_present_vsync_disabled;
extern uint8_t g_netplay_vsync_forced_off;
extern int32_t g_frame_interpolation;
extern int32_t g_frame_interpolation_fps;
extern int32_t g_frame_interpolation_blend;
extern uint8_t g_mod_native_vblank_rate;
extern int32_t g_video_timing_generation_seen;
extern FramePacer s_frame_pacer;

void sync_guest_cadence_to_video_standard();
void refresh_host_display_cadence(int force_apply, int force_probe);
int present_vsync_owns_cadence();
int psx_present_vsync_owns_cadence();
int present_effective_swap_interval();
void apply_present_cadence();
void log_present_cadence();
int present_should_wall_pace();
int psx_display_timing_json(char* out, int size);
