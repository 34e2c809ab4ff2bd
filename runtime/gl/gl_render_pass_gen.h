// What the render-pass transactions share with their generations of in-between images: the
// slot being filled, its opening and its images, and the GL objects counted as pass creations.
#pragma once

#include <cstdint>

#include "renderpass/api/render_pass.h"

// The region a pass captures (VRAM pixels), whether it comes from a wide target, and the size of
// each captured image in pixels.
struct PassCaptureRegion {
    int x, y, w, h;
    int wide;
    int tex_w, tex_h;
};

// Chooses the slot a new generation is written into and notes it in the diagnostics.
void pass_gen_choose_write(GlPassBeginDiag* diag);
// Opens a generation in the chosen slot over the pass rectangle with image 0 captured now; the
// refusal reason, or null.
const char* pass_gen_open(const PassCaptureRegion& region, const int pass_rect[4], int span,
                          GlPassBeginDiag* diag);
// 1 when the slot being filled is open (valid, not promoted) for exactly this pass rectangle.
int pass_gen_open_for(const int pass_rect[4]);
// Captures the current image into the slot being filled at that phase, in phase order.
void pass_gen_add_image(uint32_t alpha);

// Every generation and its textures forgotten (the context is gone).
void pass_gen_forget_gl();

// 1 while a transaction is open.
int pass_transaction_open();
// GL objects created for passes (the cost model skips samples of passes that created some).
void pass_count_alloc();
// 1 when the open (or last) transaction created GL objects.
int pass_allocs_during_transaction();
// The first pending GL error, after draining the others.
uint32_t pass_drain_gl_errors();

// What the stereo and local-pair eyes (gl_stereo.cpp) share with the transaction: the refusal
// switch; a begin of an eye kind (its availability code, and the pass rectangle noted in the
// staging record); the rollback; an RGBA8 colour target made or kept at a size (1 when complete).
int pass_refusal_forced();
int pass_eye_code(int kind);
void pass_eye_rect(int x, int y, int w, int h);
int pass_eye_begin(int x, int y, int w, int h, int reuse, int kind);
void pass_eye_rollback();
int pass_make_color_fbo(uint32_t* tex, uint32_t* fbo, uint32_t* w, uint32_t* h, uint32_t new_w,
                        uint32_t new_h);
