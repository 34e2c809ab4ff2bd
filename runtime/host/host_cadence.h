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

// The present cadence: the pacing periods, the probed host refresh, the vsync and interpolation
// choices and the wall-clock pacer.
struct HostCadence {
    double guest_frame_period_ms = kNtscFramePeriodMs;
    double frame_period_ms = kNtscFramePeriodMs; // 0 or less: no pacing
    double host_refresh_hz = 0.0;                // 0: unknown
    double host_refresh_max_hz = 0.0;
    int32_t host_refresh_display_idx = -2;
    uint64_t host_refresh_last_probe_ms = 0;
    int32_t video_vsync = 1; // 0 off, 1 on, -1 adaptive, 2 variable refresh
    int32_t present_vsync_disabled = 0;
    uint8_t netplay_vsync_forced_off = 0;
    int32_t frame_interpolation = 0;
    int32_t frame_interpolation_fps = 0;
    int32_t frame_interpolation_blend = 0;
    uint8_t mod_native_vblank_rate = 0;
    int32_t video_timing_generation_seen = 0;
    FramePacer frame_pacer{};
};
extern HostCadence g_host_cadence;

void sync_guest_cadence_to_video_standard();
void refresh_host_display_cadence(int force_apply, int force_probe);
int present_vsync_owns_cadence();
int psx_present_vsync_owns_cadence();
int present_effective_swap_interval();
void apply_present_cadence();
void log_present_cadence();
int present_should_wall_pace();
int psx_display_timing_json(char* out, int size);
