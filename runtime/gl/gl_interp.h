// Temporal frame blending's state (gl_interp.cpp): the switch and rates, the blend kind, hold,
// suspension and source of new guest frames, the history, the capture textures and the cadence
// log.
#pragma once

#include <cstdint>

#include "gl/gl_loader.h"
#include "psx/core/psx_video_timing.h"

struct GlInterpRecord {
    static constexpr int kCaptureTextures = 3;

    // The history: captured frames, their sizes and path, the schedule, the flip tracker, the
    // last origin and the blend phase of the current VBlank.
    struct InterpHistory {
        int valid = 0;
        int w = 0, h = 0, src_w = 0, src_h = 0;
        int source_path = -1;
        FrameInterpSchedule schedule{};
        FrameFlipTracker flip{};
        int origin_x = -1, origin_y = -1;
        double phase_lo = 0.0, phase_hi = 1.0;
    };

    // Read by the render thread's start, which declines while blending is on.
    int s_interp_enabled = 0;
    double s_interp_host_hz = 0.0, s_interp_target_hz = 0.0, s_interp_source_hz = 0.0;
    int s_interp_blend_mode = 0, s_interp_hold = 0, s_interp_suspended = 0, s_interp_source = 0;
    int s_interp_diag = 0;
    uint64_t s_interp_swaps = 0, s_interp_captures = 0, s_interp_duplicates = 0;
    InterpHistory s_hist;
    // The OpenXR session state the history was kept under.
    int s_interp_xr_gated = 0;
    // The capture textures (the first two take captures) and their framebuffer.
    GLuint s_interp_tex[kCaptureTextures] = {};
    GLuint s_interp_fbo = 0;
    int s_interp_cur = 0, s_interp_prev = 0;
    int s_interp_force_4_3 = 0, s_interp_linear = 0;
    // The cadence log: its clock start and the counts at that time.
    uint64_t s_cadence_t0 = 0, s_cadence_captures = 0, s_cadence_swaps = 0;
};
extern GlInterpRecord g_gl_interp;
