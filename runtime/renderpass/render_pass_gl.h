// The render transaction's calls into the OpenGL side, through the table the renderer registered.
// Without a table every kind is unavailable (1), nothing begins and the performance counter is
// the platform clock.
#pragma once

#include "renderpass/api/render_pass.h"

#include <cstdint>

int rp_gl_unavailable(int type);
// The OpenGL begin of a transaction kind (RenderTxKind) over the request rectangle.
int rp_gl_begin(int kind, const RenderPassRequest& req, int open_generation, int span,
                int unchanged);
// Ends the OpenGL side of a transaction kind; a pass always answers 1.
int transaction_end(int kind, uint32_t arg, int commit);
uint32_t rp_gl_leaks();
int rp_gl_verify_vram();
void rp_gl_begin_diag(GlPassBeginDiag* out);
void rp_gl_note_cost(uint64_t ticks);
void rp_gl_service_presents();
uint32_t rp_gl_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t max,
                    uint32_t* wanted);
int rp_gl_set_flip_shown(int flag);
int rp_gl_stereo_set_presentation(uint32_t mode);
int rp_gl_local_pair_set_presentation(int mode);
void rp_gl_stereo_reset();
uint64_t rp_gl_perf_ticks();
uint64_t rp_gl_perf_frequency();
void rp_gl_scene_prims(int32_t* prims, int32_t* textured);
uint64_t rp_gl_uploaded_pixels();
void rp_gl_stereo_stage_reset();
int rp_gl_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]);
int rp_gl_stereo_stage_readback_pair(int w, int h, uint8_t* out);
int rp_gl_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age_frames);
