// The OpenGL renderer: the back-end table that draws the GPU's VRAM with OpenGL at an internal
// scale, its context, settings, readbacks and diagnostics.
#pragma once

#include <cstdint>

#include "psx/gpu/gr_backend.h"

struct SDL_Window;

extern const GpuRenderBackend GL_BACKEND;

// The OpenGL back-end table (the direct one: no render thread records in this build).
const GpuRenderBackend* gl_backend_get();

// Context. The window must carry OpenGL context attributes for a 3.3 core profile. Returns 1
// when the pipeline is ready, 0 when OpenGL cannot be used.
int gl_renderer_init_context(SDL_Window* window);
void gl_renderer_shutdown();
void gl_renderer_render_thread_stop();
// Borrowing the render context from the render thread: nothing to borrow while none runs.
void gl_rth_acquire(const char* label);
// 1 while the main thread records commands for the render thread; never in this build.
int rth_record_mode();
// The scales in force: displayed picture, full-VRAM surface, and the high-resolution window.
int gl_renderer_scale_info(int* out_scale, int* hr_scale, int* windowed);
int gl_renderer_vendor_is_nvidia();

// Settings.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual();
void gl_renderer_set_dithering(unsigned mode);
int gl_renderer_dithering();
// Fast path of native-wide drawing (on at start): a batch lying inside the 4:3 centre is not
// drawn again into the wide surface. Returns the stored flag.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast();
void gl_renderer_set_swap_interval(int interval);
// The window system's swap interval; -2 without a context.
int gl_renderer_get_swap_interval();
const char* gl_batch_policy_name();
// PGXP switches of the renderer; each returns the new "PGXP values wanted" flag.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int level);
int gl_renderer_get_pgxp_seam();
// 1 while the renderer draws with PGXP values, so that the GPU core hands over triangle depths.
int gl_renderer_pgxp_render_wanted();

// Triangles the console would refuse but the native-wide projection keeps: counted when kept
// is set, the pipeline is ready and a native-wide target is current.
void gl_renderer_note_wide_triangle_recovery(int kept);
uint64_t gl_renderer_wide_triangle_recovery_count();

// The coherence ring: one record per place VRAM content moved, 65,536 kept.
enum GlCohKind : uint8_t {
    kGlCohFlush = 1,
    kGlCohFill = 2,
    kGlCohCopySrc = 3,
    kGlCohCopy = 4,
    kGlCohDraw = 5,
    kGlCohPack = 6,
    kGlCohEnsure = 7,
    kGlCohPresent = 8,
    kGlCohUpload = 9,
    kGlCohPeek = 10,
    kGlCohDiff = 11,
};
struct GlCohRecord {
    uint32_t frame; // low 32 bits of the host frame counter
    uint8_t kind;
    uint8_t zero;
    int16_t rect[4]; // left, top, right, bottom as the writer gives them
    uint8_t pad[2];
};
static_assert(sizeof(GlCohRecord) == 16, "coherence record layout");
// Records ever written; record i is held while fewer than 65,536 came after it.
uint64_t gl_renderer_coh_total();
int gl_renderer_coh_get(uint64_t i, GlCohRecord* out);

// CPU-upload work, counted only while "PSX_RUNTIME_PERF_DIAG" is on: flushes with rectangles,
// rectangles, pixels, and performance-counter ticks preparing, uploading and in the whole flush.
enum GlUploadDiagWord : int {
    kGlUploadFlushes = 0,
    kGlUploadRects = 1,
    kGlUploadPixels = 2,
    kGlUploadConvertTicks = 3,
    kGlUploadTicks = 4,
    kGlUploadFlushTicks = 5,
    kGlUploadDiagWords = 6,
};
void gl_renderer_runtime_diag(uint64_t out[kGlUploadDiagWords]);
uint64_t gl_renderer_perf_ticks();
uint64_t gl_renderer_perf_frequency();

// Why a pending textured batch was drawn before taking the next primitive. Reasons 3, 4, 5 and 7
// (sampling mode under the mask test, backdrop gate, texture window, depth or 3D flag) break no
// batch in this build and stay 0.
enum GlBatchBreak : int {
    kGlBreakTexelSource = 0, // bank texture or live-palette flag
    kGlBreakClass = 1,
    kGlBreakMaskBit = 2,
    kGlBreakSampling = 3,
    kGlBreakGate = 4,
    kGlBreakWindow = 5,
    kGlBreakFull = 6,
    kGlBreakDepth = 7,
    kGlBreakReasons = 8,
};
// Textured batch draws since start, then the early draws per GlBatchBreak; returns the first.
uint64_t gl_renderer_batch_diag(uint64_t out[1 + kGlBreakReasons]);

// The call-site counters of the batch draws since start, kind 0 for the textured batch and any
// other for the untextured one: up to `capacity` site numbers and counts in slot order; returns
// how many were written.
int gl_renderer_batch_sites(int kind, int* sites, uint64_t* counts, int capacity);

// VRAM coherence.
void gl_renderer_flush_cpu_uploads();
void gl_renderer_sync_cpu();
void gl_renderer_restage_vram_after_savestate();

// Readback. The displayed rectangle at the internal scale as 0xAARRGGBB words, rows of the
// smallest y first; returns the pixels written, 0 when refused.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int max_pixels,
                                   int* out_w, int* out_h);

// The same picture into a caller's rows (stride in bytes), or, where GL cannot give it (24-bit
// display, no pipeline), the software scan-out of the CPU copy; the pixels written, or 0.
int gl_renderer_capture_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h);

// Probes. The packed 16-bit words GL holds for a rectangle (w * h words); 1 read, 0 refused.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out);

struct GlVramDiff {
    uint32_t mismatches;
    int32_t box[4]; // x0, y0, x1, y1; 1024, 512, -1, -1 when nothing differs
    int32_t sample_pos[8][2];
    uint16_t sample_words[8][2]; // GL word, CPU word
};
// Compares GL's VRAM with the CPU copy; returns the number of samples + 1, 0 when refused.
int gl_renderer_vram_diff(GlVramDiff* out);

struct GlUploadDiag {
    int32_t count;
    int32_t x0, y0, x1, y1;
};
struct GlPackDiag {
    int32_t valid;
    int32_t x0, y0, x1, y1;
};
// The readback pending flag, the queued uploads and the pack rectangle; each output optional.
void gl_renderer_diag(int32_t* readback_pending, GlUploadDiag* uploads, GlPackDiag* pack);

// Texture banks of the mods, sampled in place of VRAM by the textured draws while one is
// selected. Selecting index 0 (low 16 bits) deselects; 1 selected, 0 refused.
int gl_renderer_texture_banks_supported();
int gl_renderer_select_texture_bank(int bank);
int gl_renderer_select_texture_bank_live_clut(int bank);
void gl_renderer_forget_texture_bank_range(int start, int count);

// Widescreen backdrop settings of the renderers.
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;
extern int32_t g_ws_bd_phase_mode;
extern int32_t g_ws_bd_phase_thresh;

// Test seam: a table to answer gl_backend_get instead of GL_BACKEND (null: GL_BACKEND again),
// and a bank answer to replace the refusal (null: refuse).
void gl_renderer_test_override_backend(const GpuRenderBackend* backend);
void gl_renderer_test_override_banks(int (*answer)(int bank));
