// The OpenGL renderer: the back-end table that draws the GPU's VRAM with OpenGL at an internal
// scale, its context, settings, readbacks and diagnostics.
#pragma once

#include "gl/gl_dynres.h"

#include <cstdint>
#include <string>

#include "gl/gl_frame_gen.h"
#include "psx/gpu/gr_backend.h"

struct SDL_Window;

extern const GpuRenderBackend GL_BACKEND;

// The OpenGL back-end table (the direct one: no render thread records in this build).
const GpuRenderBackend* gl_backend_get();
// The recording table that the GPU core calls while the render thread runs.
extern const GpuRenderBackend GL_RT_BACKEND;

// Context. The window must carry OpenGL context attributes for a 3.3 core profile. Returns 1
// when the pipeline is ready, 0 when OpenGL cannot be used.
int gl_renderer_init_context(SDL_Window* window);
void gl_renderer_shutdown();
void gl_renderer_render_thread_stop();
// Borrows the GL context from the render thread (the ring is drained first) so that the caller
// sees VRAM and GL state as the render thread left them; nothing when no render thread runs,
// on the render thread, or while already borrowed. The label names the reason.
void gl_rth_acquire(const char* label);
// 1 while the emulation thread records commands for the render thread.
int rth_record_mode();
// 1 when the renderer can draw triangles from homogeneous vertices onto the native-wide surface.
int gl_renderer_projective_supported();
// Draws one triangle from three vertices of eight values each (x and y multiplied by w, w,
// texel u and v, red, green and blue in 0..1); semi -1 opaque, else the blend mode 0..3.
void gl_renderer_draw_projected_triangle(const double* vertices, int texpage, int clut_x,
                                         int clut_y, int raw, int semi, int perspective);

// The renderer's scales, surface sizes and limits, and its high-resolution-window state.
struct GlScaleInfo {
    int32_t requested;
    int32_t output;
    int32_t gl_max_scale;
    int32_t gl_max_dim;
    int32_t gl_clamp_reason;
    int32_t gl_alloc_retries;
    int32_t gl_budget_mib;
    int32_t fbo_w;
    int32_t fbo_h;
    int32_t window_w;
    int32_t window_h;
    int32_t hr_scale;
    int32_t windowed;
    int32_t hires_window_x;
    int32_t hires_window_w;
    int32_t hires_fbo_w;
    int32_t hires_fbo_h;
    int32_t hires_window_grows;
    int32_t hires_window_tiles;
    int32_t hires_window_mib;
    int32_t alloc_scale;
};
// Fills the record; 1 when the renderer is ready, 0 when not or without a record.
int gl_renderer_scale_info(GlScaleInfo* out);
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
int gl_renderer_get_pgxp_depth();
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective();
int gl_renderer_set_pgxp_seam(int level);
int gl_renderer_get_pgxp_seam();
// 1 while the renderer draws with PGXP values, so that the GPU core hands over triangle depths.
int gl_renderer_pgxp_render_wanted();
// Depth-tested triangles, depth clears and seam-expanded triangles since start (each pointer may
// be null).
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears,
                                   uint64_t* seam_tris);
// Depth clears by reason: start or setting change, drawing area, fill, depth jump, present.
inline constexpr int kGlDepthClearReasons = 5;
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[kGlDepthClearReasons]);
// The rise of the mean triangle depth that clears the depth buffer between depth-tested
// triangles (4096 at start; 0 or less never clears for it).
void gl_renderer_set_pgxp_depth_threshold(float threshold);
float gl_renderer_get_pgxp_depth_threshold();
// Texture level of detail 0 or 1 and anisotropy 1..16; returns the stored switch.
int gl_renderer_set_texture_lod(int lod_on, int anisotropy);
int gl_renderer_texture_lod();
int gl_renderer_anisotropy();
// Accurate blending 0 or 1 (1 at start); returns the stored flag.
int gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending();
// The native-wide ablation switch 0..3, anything else 0; returns the stored mode.
int gl_renderer_set_ws_ablate(unsigned mode);
int gl_renderer_get_ws_ablate();
// Texture windows sharing a textured batch, 0 or 1; returns the stored flag.
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching();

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

// The drawing code's counters of the current frame: CPU milliseconds in outermost textured batch
// draws and in native-wide work (configuration, target changes, clears), textured batch draws,
// native-wide target changes, configurations and clears, and native-wide surfaces created.
struct GlFrameCounters {
    double flush_ms = 0, wide_ms = 0;
    uint64_t batches = 0, wide_sets = 0, wide_cfgs = 0, wide_clears = 0, fbo_creates = 0;
};
// Copies the frame's counters and starts the next frame's at 0 (a present's performance record).
void gl_renderer_take_frame_counters(GlFrameCounters* out);

// Present timing over the newest (up to 256) profiled presents: kind -1 all, 0 presented 4:3,
// 1 presented wide. Timing runs only when "PSX_FRAME_TRACE" asked for it at context set-up
// (and "PSX_GL_PERF" is not "0"); otherwise, or without matching records, the record is 0 and
// so is the count returned.
struct GlPerfAggregate {
    double count;
    double total_ms_avg, total_ms_max;
    double emu_cpu_ms_avg;
    double present_wall_ms_avg;
    double scene_gpu_ms_avg, scene_gpu_ms_max;
    double present_gpu_ms_avg, present_gpu_ms_max;
    double prims_avg;
    double mirror_gpu_ms_avg, mirror_gpu_ms_max;
    double mirror_passes_avg;
    double cpu_flush_ms_avg;
    double cpu_wide_ms_avg;
    double batches_avg;
    double wide_sets_avg;
    double fbo_creates_avg;
};
int gl_renderer_perf_aggregate(int kind, GlPerfAggregate* out);
// The textured share of the primitives drawn since start through `fraction` (optional);
// returns all primitives.
uint64_t gl_renderer_perf_prim_split(double* fraction);
// The primitives drawn since start, and the textured ones among them (each output optional).
void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured);

// The present profiler's counters (gl_perf.cpp): the native-wide state of the last present for
// the widescreen debug gate (stretches applied, primitives stretched, a wide target current, its
// display x, the wide width and margin; the backdrop stretch is not drawn, so the first two stay
// 0), and the primitives drawn into VRAM since start with the textured triangles among them.
struct GlPerfRecord {
    int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
            g_bdg_off = 0;
    uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
};
extern GlPerfRecord g_gl_perf;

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
// The same peek in order with the drawing recorded for the render thread (which reads it when
// it reaches it; the words must stay valid until then); a direct peek when nothing records.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* out);
// 64-bit FNV-1a over the whole of VRAM as the GPU model reads it (512 rows of 1,024 words, each
// word low byte first): equal hashes before and after a scale step mean the step kept VRAM.
uint64_t gl_renderer_vram_hash();

// Narrows a wide num:den for a `width`-pixel 4:3 picture to what the native-wide surface can
// hold at the current scale; 1 when it replaced the ratio, 0 when it left it (also without a
// ready renderer, a positive width or the pointers).
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);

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

// Widescreen backdrop settings of the renderers (the stretch is the console's, in ws_backdrop.h).
extern int32_t g_ws_bd_phase_mode;
extern int32_t g_ws_bd_phase_thresh;

// Test seam: a table to answer gl_backend_get instead of GL_BACKEND (null: GL_BACKEND again),
// and a bank answer to replace the refusal (null: refuse).
void gl_renderer_test_override_backend(const GpuRenderBackend* backend);
void gl_renderer_test_override_banks(int (*answer)(int bank));

// ---- Presentation ----

// The displayed VRAM rectangle (native pixels) from the internal-resolution surface, fitted into
// the window (4:3 when forced, else the display aspect); an unchanged frame is skipped. Returns 1
// when handled.
int gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// The native-wide surface with key base_x (the VRAM x of the display it widens), rows y..y+h,
// fitted with the display aspect; 0 when it cannot be presented (no surface with that key).
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth);
// A CPU picture of 0xAARRGGBB words, first row at the top; the last seven values identify the
// moment of a movie for HD replacement.
void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3,
                         int crop_width, uint64_t cycles, uint32_t frame, uint64_t fmv_epoch,
                         uint64_t stream_generation, int32_t stream_start_lba,
                         int32_t delivered_lba, uint32_t decode_count);
void gl_renderer_present_blank();
// Shows the held picture again; 1 when shown and swapped.
int gl_renderer_present_hold_last();
// Forgets what was presented: the next 8 presents draw even when nothing changed.
void gl_renderer_invalidate_present();
// An RGBA bezel drawn behind a picture that does not cover the window; null or no size clears
// it. 0 when no texture could be made.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel();

// The host's on-screen pictures and draw callbacks, drawn over every finished present on the
// context's own thread. The host installs them, since the renderer sits below it; a null entry
// (or no table) shows nothing. Images are 32-bit pixels in blue, green, red, alpha byte order,
// rows top-down, valid until the next call of the same entry.
struct GlHostOverlay {
    int (*needs_present)();
    int (*message_image)(uint32_t** pixels, int* w, int* h);
    int (*volume_image)(uint32_t** pixels, int* w, int* h);
    int (*rewind_image)(uint32_t** pixels, int* w, int* h);
    float (*rewind_slide)();
    int (*menu_image)(uint32_t** pixels, int* w, int* h);
    void (*hud_draw)(int w, int h);
    void (*overlay_draw)(int w, int h);
    void (*present_done)();
};
void gl_renderer_set_host_overlay(const GlHostOverlay* overlay);

// The host's timing services around the presents, installed by the host like the overlay table;
// a null entry (or no table) does nothing and answers 0. Latency stages 2 (just before a swap) and
// 3 (just after); a window swap's result; a present's composition (path 2, the output scale, the
// source, window and destination sizes); whether the driver's vsync owns the present cadence
// (then no unchanged frame is skipped).
struct GlHostPresentHooks {
    void (*latency_mark)(int stage);
    void (*telemetry_present)(int ok);
    void (*telemetry_compose)(int path, int output_scale, int source_w, int source_h, int window_w,
                              int window_h, int destination_w, int destination_h);
    int (*vsync_owns_cadence)();
};
void gl_renderer_set_host_present_hooks(const GlHostPresentHooks* hooks);
// Draws a tw x th image scaled into the dw x dh rectangle whose top-left corner is x, y in a
// W x H window, clipped to the window, opaque and nearest.
void gl_draw_osd_image(const uint32_t* pixels, int tw, int th, int dw, int dh, int x, int y, int W,
                       int H);

// Presentation settings. Each returns the stored value where it returns one.
int gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_fmv_filter(unsigned filter);
int gl_renderer_note_present_depth24(int flag);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing();
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma();

// The present thread: the wish (slots 2..4) is read when the render thread starts.
void gl_renderer_set_present_thread(int on, int slots);
int gl_renderer_present_thread_active();
// Appends the member "present_thread"; returns the length formatting produced, which may exceed
// the size (then the text was cut).
int gl_renderer_present_thread_json(char* buffer, int size);
// The members "measured" and "gap_ms" (swaps counted by whole milliseconds since the one before,
// while PSX_PRESENT_TIMING is 1); returns the length produced.
int gl_renderer_swap_timing_json(char* buffer, int size);

// Present probes: presents skipped as unchanged, presents swapped, dirty marks (each read and
// zeroed when asked for), and the forced presents still due.
void gl_renderer_present_probe_reset();
void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swapped, uint64_t* marks,
                                    int32_t* forced);
// 1 when a 16 x 16 tile that the VRAM rectangle touches (clipped to VRAM) changed since the
// presents last showed it; 0 for an empty rectangle or without a ready pipeline.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
// Presents that smoothed the chroma of a 24-bit picture, since start.
uint64_t gl_renderer_fmv_chroma_frames();
// The GPU time of post anti-aliasing is not measured: always 0.
double gl_renderer_post_aa_gpu_us();

// The present ring: one record per presented picture, 4,096 kept.
struct GlPresRecord {
    uint32_t frame; // low 32 bits of the host frame counter
    uint32_t ms;    // milliseconds since start
    uint8_t kind;   // 0 vram, 1 wide, 2 cpu, 3 blank, 4 interp, 5 stereo
    uint8_t window_rgb[3];
    int16_t gl_error;
    int16_t src[4]; // x, y, width, height
    int16_t dst[4]; // in the window, origin at the bottom left
    uint8_t source_rgb[3];
    uint8_t source_read;
    uint8_t pad[2];
};
static_assert(sizeof(GlPresRecord) == 36, "present record layout");
uint64_t gl_renderer_pres_total();
int gl_renderer_pres_get(uint64_t i, GlPresRecord* out);

// The HD movie replacement's state as JSON members without braces, read after the render
// thread's pending work; the length formatting produced.
int gl_renderer_fmv_hd_debug_json(char* buffer, int size);

// Writes an RGB PNG through a sibling temporary renamed over `path` on success.
bool gl_png_write_file(const std::string& path, const uint8_t* rgb, int w, int h);

// ---- The render thread ----

// Moves GL work onto a render thread that replays recorded commands, at most `frames_ahead`
// (1..8) guest frames behind. 1 when it runs (also when it already ran), 0 when refused.
int gl_renderer_render_thread_start(int frames_ahead);
int gl_renderer_render_thread_active();
// Once per guest frame: hands a borrowed context back when the render thread may own it again,
// or keeps it while it may not, and ends the frame in the ring.
void gl_renderer_render_thread_frame_boundary();
void gl_renderer_render_thread_sync(const char* reason);
// Once per guest frame on the thread that draws: fences the frame's GL work and, when
// `frames_ahead` (1..8) frames are still undrawn in the driver, first waits for the oldest. The
// render thread does the same by itself while it owns the context.
void gl_renderer_guest_frame_end(int frames_ahead);
// 1 while the HD texture path is switched on (gl_renderer_set_hd_texture_mode).
int gl_renderer_hd_texture_mode();
// The services the HD texture session calls: its replacement cache and the switch of the HD
// texture authority. gl_hd_register hands them to the session, once at start-up.
void gl_renderer_clear_hd_texture_cache();
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int* width, int* height);
void gl_renderer_set_hd_texture_mode(int mode);
void gl_hd_register();
// Hands the GPU core the renderer's back-end table and its answers (gr_set_opengl), once at
// start-up; a program that never calls it has no OpenGL.
void gl_renderer_register();
// What guest frames cost the render thread, measured while wanted: frames measured, total cost
// (the larger of CPU and GPU time per frame), CPU ns, GPU ns, frames with a GPU time, frames
// dropped because the context was handed away during them.
struct GlRenderThreadCosts {
    uint64_t frames, cost_ns, cpu_ns, gpu_ns, gpu_frames, dropped;
};
// Returns the previous switch.
int gl_renderer_render_thread_measure(int on);
void gl_renderer_render_thread_costs(GlRenderThreadCosts* out);
// The statistics as JSON members without braces; returns the length formatting produced.
int gl_renderer_render_thread_json(char* buf, int size);
// The host's present ledger, kept only while dynamic resolution is on: running platform-clock tick
// totals of the waits for interpolated present times, the render passes, the interpolated
// presents (their swaps excluded) and the swaps, with the counts of interpolated presents and
// swaps. Copied without a lock while other threads add to it; a null out does nothing.
struct GlHostLedger {
    uint64_t interp_source_ticks;
    uint64_t render_pass_ticks;
    uint64_t pair_ticks;
    uint64_t swap_ticks;
    uint64_t pairs;
    uint64_t swaps;
};
void gl_renderer_host_ledger(GlHostLedger* out);

// ---- Frame interpolation controls ----

// Returns the length of the log line written.
int gl_renderer_set_interpolation(int enabled, double host_hz, double presents_per_s,
                                  double guest_fps, int blend);
int gl_renderer_set_interpolation_blend(int blend);
void gl_renderer_set_interpolation_suspended(int suspended);
void gl_renderer_set_interpolation_source(int source);
int gl_renderer_interpolation_owns_cadence();
void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history,
                                    uint64_t* host_hz_bits, uint64_t* target_hz_bits,
                                    uint64_t* swaps);
void gl_renderer_interpolation_source_diag(int32_t* source, int32_t* flip_period,
                                           uint64_t* captures, uint64_t* duplicates);

// ---- Post effects ----

// The user's "pfx 1" preset file (null or empty: none; PSX_POST_SHADER, when set, wins for the
// whole run); returns whether the bloom mask is wanted.
int gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded();
// Post anti-aliasing: 0 off, 1 FXAA, 2 FXAA high quality; anything else is stored as 0.
int gl_renderer_set_post_aa(unsigned mode);
int gl_renderer_post_aa();
// FXAA stage runs since start.
uint64_t gl_renderer_post_aa_passes();
// Bloom strength 0..2 (PSX_BLOOM, when set, replaces it); returns whether the mask is wanted.
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom();
// The user chain's diagnostics as JSON members without braces ("path", "status", "uniforms": each
// live uniform's four values); the length written, 0 with an empty text when it does not fit.
int gl_renderer_post_shader_debug(char* buffer, int capacity);
// Bloom for the debug client: a strength within 0..2 replaces the strength (past PSX_BLOOM), a
// threshold above 0 the brightness threshold; the timing request is not used. The record, when
// given, receives the values in force and the pass count; bloom runs are not timed.
struct GlBloomDebug {
    float strength;
    float threshold;
    uint64_t passes;
    uint64_t timed;
    double us_mean;
    uint64_t gen_timed;
    double gen_us_mean;
    uint64_t reused;
};
void gl_renderer_bloom_debug(float strength, float threshold, int timing_request,
                             GlBloomDebug* out);
// A live value for the post-effect uniform of that name (at most 16 names).
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);
// Loads post-effect stage 0 bloom, 1 user, 2 fxaa, 3 fxaa_hq; 1 loaded.
int pfx_stage_load(int stage);
