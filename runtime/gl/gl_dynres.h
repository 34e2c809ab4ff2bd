// The OpenGL renderer's dynamic resolution and live internal scale: switching it on, stepping the
// internal scale while the game runs, and the statistics of the steps.
#pragma once

#include <cstdint>

#include "gl/gl_loader.h"

// The statistics of the steps: the live scale, the ceiling and the pending step first (filled at
// the read), then what the steps did; the phase times of the last step are in milliseconds.
struct GlDynresStats {
    int32_t level;
    int32_t alloc_scale;
    int32_t pending;
    uint64_t steps;
    uint64_t deferred;
    uint64_t refused;
    int32_t prev_scale;
    int32_t new_scale;
    double last_interval_ms;
    double last_drain_ms;
    double last_prep_ms;
    double last_seed_ms;
    double last_rects_ms;
    double last_wide_ms;
    int32_t rects;
    uint64_t hr_reallocs;
    uint64_t wide_reallocs;
};

// Switches dynamic resolution on or off; the ceiling it fixed (0 when it cannot run), or
// (on != 0) before the context exists.
int gl_renderer_set_dynamic_resolution(int on);
// The highest scale a step may take while dynamic resolution is on, else 0.
int gl_renderer_dynamic_resolution_ceiling();
// 1 when the internal scale can change without a restart.
int gl_renderer_internal_scale_live_capable();
// Moves to `scale` (clamped and fitted to the limits) at once; the new scale, 0 when unchanged.
int gl_renderer_set_internal_scale_live(int scale);
// Asks for a step to `scale` at the next opportunity; 0 without a ceiling.
int gl_renderer_request_internal_scale(int scale);
// Steps to `level` (clamped to 1 .. ceiling) now or hands it to the render thread; 1 when done.
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(GlDynresStats* out);

// Dynamic resolution's state (gl_dynres.cpp, the drawing thread): the ceiling of the steps (0
// never prepared), the switch and the step waiting for a present; the render thread's last step
// record of the display (disabled, x, y, width, visible height) while valid; the programs and
// the top-left sample target of the steps; the allocation seam of the tests (kDynFail* flags for
// the next step) and the failing allocations of the step being applied; whether the refusal of
// the scratch's growth was said; and the timing switch as first read (-1: not read yet).
struct GlDynresRecord {
    struct ScaledProgram {
        GLuint prog = 0;
        GLint u_src = -1, u_s = -1;
    };
    struct RescaleProgram {
        GLuint prog = 0;
        GLint u_src = -1, u_old = -1, u_new = -1, u_off = -1, u_src_off = -1;
    };

    int s_alloc_scale = 0, s_dyn_on = 0, s_dyn_pending = 0;
    int s_dyn_rth_disp[5] = {0, 0, 0, 0, 0};
    int s_dyn_rth_disp_valid = 0;
    ScaledProgram s_dyn_tl_prog, s_dyn_seed_prog, s_dyn_mask_prog;
    RescaleProgram s_dyn_rs_prog, s_dyn_rs_mask_prog;
    GLuint s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0;
    int s_dyn_fail_alloc = 0;
    int s_dyn_failing = 0;
    bool s_scratch_refusal_logged = false;

    struct Process {
        int s_timing_on = -1;
    } process;
};
extern GlDynresRecord g_gl_dynres;
