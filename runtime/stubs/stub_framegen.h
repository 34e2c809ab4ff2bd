// Inert stand-ins for the OpenGL side of stereo and local pairs until it lands: no eye is drawn.
#pragma once

#include "psx_cpu_state.h"
#include "renderpass/render_pass.h"

#include <cstdint>

// The OpenGL side of stereo and local pairs: both kinds unavailable (1), no eye begins or ends,
// the presentation modes off (stereo) and on (local pair) are the only ones taken, there is
// nothing to reset, nothing is published or read back and no GPU timing sample exists.
int gl_renderer_stereo_unavailable();
int gl_renderer_local_pair_unavailable();
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_stereo_end(int eye, int commit);
int gl_renderer_stereo_set_presentation(uint32_t mode);
int gl_renderer_local_pair_set_presentation(int mode);
void gl_renderer_stereo_reset();
void gl_renderer_stereo_stage_reset();
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]);
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* out);
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age_frames);
