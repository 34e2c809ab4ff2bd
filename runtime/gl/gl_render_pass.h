// The OpenGL side of render passes: whether the renderer can take a pass now, how many passes
// fit into the frame budget, the backup of every renderer image and record a pass may touch, the
// capture of what a pass drew into generations of in-between images, and the restore (rollback,
// or commit of a local view's colour into the high-resolution image).
#pragma once

#include <cstdint>

#include "renderpass/api/render_pass.h"
#include "renderpass/api/render_pass_plan.h"

// ---- Entry points (the guest thread; each borrows the context from the render thread) ----

// Availability codes: 0 available, 1 unavailable, 2 refused, 6 no interpolation capture yet.
int gl_renderer_pass_unavailable();
int gl_renderer_pass_ready();
int gl_renderer_local_view_unavailable();
// Forces (1) or lifts (0) the refusal of every kind; the environment is not read afterwards.
int gl_renderer_pass_force_refuse(int flag);
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases,
                               uint32_t max_phases, uint32_t* wanted);
void gl_renderer_pass_note_cost(uint64_t ticks);
int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, int span,
                           int reuse_backup);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
void gl_renderer_pass_end(uint32_t alpha, int keep);
int gl_renderer_local_view_end(int commit);
void gl_renderer_pass_service_presents();
void gl_renderer_pass_begin_diag(GlPassBeginDiag* out);
uint32_t gl_renderer_pass_leaks();
int gl_renderer_pass_verify_vram();
uint64_t gl_renderer_pass_journaled();
uint64_t gl_renderer_pass_backups_reused();
uint64_t gl_renderer_pass_local_commits();
// Generation textures allocated over the three slots, and their bytes.
int gl_renderer_pass_image_textures(uint64_t* bytes);
int gl_renderer_pass_set_flip_shown(int flag);
// Arms `count` dumps of promoted generations as PNG files in `folder`; 0 disarms.
int gl_renderer_pass_dump_arm(const char* folder, int count);

struct GlPassPlanDiag {
    uint64_t plans;
    uint64_t frame;
    uint64_t zero_credit_refusals;
    double idle_ms;
    double present_ms;
    double prior_pass_ms;
    double present_reserve_ms;
    double spare_ms;
    double frame_ms;
    double cost_ms;
    double budget_ms;
    uint32_t wanted;
    uint32_t planned;
};
void gl_renderer_pass_plan_diag(GlPassPlanDiag* out);
// The share of a frame's spare time that passes may take, in percent (PSX_RENDER_PASS_BUDGET
// within 5 to 100, else 80), read on first use.
int gl_renderer_pass_budget_percent();

struct GlPassDiag {
    uint64_t promotions;
    uint64_t pass_presents;
    uint64_t blended_presents;
    uint64_t expired;
    uint64_t unmatched_flips;
    uint64_t early_presents;
    uint64_t cost_us;
    uint64_t frame_images;
    uint64_t late_presents;
    uint64_t cost_rewarms;
};
void gl_renderer_pass_diag(GlPassDiag* out);

// The generation slot being filled, as the probes show it.
struct GlPassGenerationView {
    int32_t slot;
    int32_t valid;
    int32_t promoted;
    uint32_t image_count;
    uint32_t alpha[kRenderPassMaxImages];
};
void gl_renderer_pass_generation(GlPassGenerationView* out);

// Test seams: adds milliseconds to the idle ticks the next plan takes as its last interval; the
// high-resolution colour (8-bit channels) and the raw 16-bit word at a VRAM pixel, read without
// packing the one into the other. 0 without a context or outside VRAM.
void gl_renderer_pass_add_idle_ms(double ms);
int gl_renderer_pass_hr_peek(int x, int y, uint8_t rgb[3]);
int gl_renderer_pass_raw_peek(int x, int y, uint16_t* word);

// ---- The renderer's hooks (the thread that holds the context) ----

// The write guard of every GL VRAM write while a transaction is open: 1 when the write must be
// skipped (counted as a leak); a write outside the pass rectangle is journaled when it may be.
int pass_refuse_write(const char* tag, int x, int y, int w, int h);
// Registers the back end with the render transaction once the context exists, and forgets every
// GL object and open transaction when it is gone.
void gl_pass_context_ready();
void gl_pass_forget_gl();
// 1 while a transaction is open: a dynamic-resolution step waits for the next present then.
int gl_pass_active();
// A loaded state: the backup no longer equals the renderer's images and no generation belongs
// to the loaded frames.
void gl_pass_forget_backup();
// The interpolated presentation: every generation dropped (the history was reset); a new guest
// frame captured at that origin, path and capture size (chooses the generation to promote); a
// source interval that begins at `start` and lasts `length` ticks (promotes it).
void pass_gen_reset();
void pass_gen_on_new_frame(int origin_x, int origin_y, int path, int capture_w, int capture_h);
void pass_gen_on_source_interval(double start, double length);
// An in-between frame from the presented generation for due tick t; 1 when one was presented.
int pass_gen_present(uint64_t t);
// Ticks the interpolated presentation waited, and spent presenting (with the cost average).
void pass_note_idle_ticks(uint64_t ticks);
void pass_note_present_ticks(uint64_t ticks);

// ---- What the back end reads of the renderer ----

struct FrameInterpSchedule;
// The interpolated presentation as the back end sees it: switches, the capture (count of valid
// captures, size in pixels, source path), the hold and blend kinds, the guest frame rate and the
// present schedule.
struct GlInterpView {
    int enabled, suspended, source, valid, w, h, path, hold, blend_mode;
    double source_hz;
    FrameInterpSchedule* schedule;
};
void gl_interp_view(GlInterpView* out);
// Presents the blend of two RGBA8 images of the capture size; 1 when shown.
int interp_present_textures(uint32_t prev, uint32_t curr, float alpha, int mode);
// The last VRAM present's crop: offset from the display origin and size (dx, dy, w, h).
void gl_present_crop(int out[4]);
