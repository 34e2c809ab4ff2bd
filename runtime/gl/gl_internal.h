// State shared by the OpenGL renderer's files: the core objects, the VRAM coherence records and
// the batch entry points. Only the renderer includes this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gl/gl_dynres.h"
#include "gl/gl_loader.h"
#include "gl/gl_pfx.h"
#include "gl/gl_renderer.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/rt_ring.h"

struct SDL_Window;

namespace glr {

constexpr int kVramW = 1024;
constexpr int kVramH = 512;
constexpr int kMaxScale = 32;
constexpr int kMaxUploadRects = 16;
// Bytes of the internal-resolution surface per square of the scale: colour plus depth-stencil.
constexpr uint64_t kHrBytesPerScale2 = uint64_t{4} << 20;

// An inclusive rectangle in native VRAM pixels with a valid flag.
struct DirtyRect {
    int valid = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Grows r by the union with the given rectangle, clamped to VRAM; an empty rectangle changes
// nothing.
void rect_add(DirtyRect& r, int x0, int y0, int x1, int y1);

// Uniform locations of the drawing programs.
struct GeoProgram {
    GLuint prog = 0;
    GLint u_shift = -1, u_xoff = -1, u_xhalf = -1, u_maskset = -1, u_dither = -1, u_accurate = -1,
          u_zbias = -1;
    GLint u_xscale = -1, u_xcenter = -1, u_bcls = -1, u_badd = -1;
};
struct TexProgram {
    GLuint prog = 0;
    GLint u_shift = -1, u_xoff = -1, u_xhalf = -1, u_vram = -1, u_palette = -1, u_hd_texture = -1,
          u_semipass = -1, u_semimode = -1, u_maskset = -1, u_dither = -1, u_accurate = -1,
          u_aniso = -1, u_zbias = -1;
    GLint u_xscale = -1, u_xcenter = -1, u_bcls = -1, u_badd = -1;
};
struct BlitProgram {
    GLuint prog = 0;
    GLint u_shift = -1, u_src = -1, u_stp_pass = -1, u_maskset = -1, u_src_div = -1, u_src_off = -1;
};
struct PackProgram {
    GLuint prog = 0;
    GLint u_hr = -1, u_scale = -1;
};
struct FeedbackProgram {
    GLuint prog = 0;
    GLint u_rect = -1, u_size = -1, u_dst_scale = -1, u_src_delta = -1, u_src_scale = -1,
          u_src = -1, u_mod = -1, u_raw = -1, u_accurate = -1;
};

} // namespace glr

// The textured programs: whole, and nearest sampling of native texels only (no filter, level of
// detail or replacement texture), which a batch of only such primitives draws with: of any texel
// depth, or of one (kTexNearestDepth + the depth: 4-, 8- or 15-bit) when they all share it.
inline constexpr int kTexWhole = 0, kTexNearestOnly = 1, kTexNearestDepth = 2, kTexDepths = 3;
inline constexpr int kTexKinds = kTexNearestDepth + kTexDepths;

// Context and core objects (gl_context.cpp): the window and context, the internal scale, the
// core surfaces, vertex arrays and programs.
struct GlContextRecord {
    SDL_Window* s_win = nullptr;
    void* s_ctx = nullptr;
    int s_raster_ok = 0;
    int s_vendor_nvidia = 0;
    int s_req_scale = 1, s_out_scale = 1, s_hr_scale = 1, s_hr_alloc = 0, s_hiw = 0;
    int s_gl_max_dim = 0;
    uint64_t s_vram_budget = 0;
    int s_scale_clamp_reason = 0, s_scale_alloc_retries = 0;
    float s_shift_hr = 0.5f - 1.0f / 64.0f;
    int s_scratch_w = 0, s_scratch_h = 0;
    // The GL objects made once per context, which the shutdown leaves as they are.
    struct {
        GLuint s_up_tex = 0, s_raw_tex = 0, s_raw_fbo = 0, s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0,
               s_scratch_tex = 0, s_scratch_fbo = 0;
        GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0,
               s_blit_vbo = 0, s_empty_vao = 0;
        glr::GeoProgram s_geo;
        // The textured program the bound batch uses: one of the two kinds below.
        glr::TexProgram s_tex;
        glr::TexProgram s_tex_kinds[kTexKinds];
        glr::BlitProgram s_blit;
        glr::PackProgram s_pack;
        glr::FeedbackProgram s_feedback;
    } process;
};
extern GlContextRecord g_gl_context;
// The requested swap interval; the present thread reads it once s_pt_interval_gen moves.
extern int s_swap_interval;
// Narrows num:den so that a `width`-pixel 4:3 picture widened to it fits `widest` native
// columns: to 4:3 when even one more column does not fit, else to (4 x (widest - 1)) : (3 x
// width) reduced. 1 when it changed the ratio.
int gl_fit_wide_aspect_within(int widest, int width, int* num, int* den);
// The highest scale the surfaces can take under a maximum dimension (0 none) and a memory
// budget in bytes (0 unlimited): the full surface's, or the window mode's when larger.
int gl_scale_ceiling(int max_dim, uint64_t budget);
// Makes a kind of textured program current and s_tex its record.
void gl_tex_program_use(int kind);
// Sets a uniform that lasts beyond a batch in every textured program, which `set` takes in turn
// while it is current (the current program is left to the caller).
template <class F> void gl_tex_programs_each(F&& set) {
    for (const glr::TexProgram& t : g_gl_context.process.s_tex_kinds) {
        if (t.prog == 0) continue;
        g_gl_api.p_glUseProgram(t.prog);
        set(t);
    }
}

// GPU state of the back end: the drawing's record (gl_draw.cpp) and the settings of gl_backend.cpp.
struct GlDrawRecord {
    int s_mask_check = 0, s_mask_set = 0;
    int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = glr::kVramW - 1, s_area_y2 = glr::kVramH - 1;
    int s_semi_on = 0, s_semi_mode = 0;
    uint32_t s_tex_window = 0;
    int s_mod_r = 16, s_mod_g = 16, s_mod_b = 16, s_mod_raw = 0;
};
extern GlDrawRecord g_gl_draw;
// The back end's settings (gl_backend.cpp): the VRAM image, dithering, the drawing offset, the
// texture filter, the side bands of the next primitive, sampling and blending, and the renderer
// switches of the PGXP depth, colour perspective and seams, the widescreen ablation and the
// texture-window batching.
struct GlBackendRecord {
    uint16_t* s_vram = nullptr;
    int s_dither_mode = 1;
    // The GPU's dither switch (drawing mode bit 9): primitives drawn while it is set may dither.
    int s_dither_bit = 0;
    // The drawing offset as last set (the software rasteriser applies it; kept for frame
    // generation).
    int s_draw_off_x = 0, s_draw_off_y = 0;
    // The texture filter: 0 nearest, 1 bilinear, 2 stable, 3 edge-directed (any other value
    // bilinear), within the primitive's texel bounds.
    int s_texture_filter = 0;
    // Perspective weights of the next textured triangle (its side band, cleared once it is drawn).
    int s_persp_on = 0;
    // Sub-pixel positions of the next triangle's vertices in native pixels (its side band, cleared
    // once it is drawn): x0, y0, x1, y1, x2, y2.
    int s_precise_on = 0;
    float s_precise_xy[6] = {0, 0, 0, 0, 0, 0};
    float s_persp_q[3] = {0, 0, 0};
    int s_pgxp_depth = 0, s_pgxp_cpersp = 0, s_pgxp_seam = 0, s_pgxp_render_wanted = 0;
    static constexpr float kDefaultDepthThreshold = 4096.0f;
    float s_pgxp_depth_threshold = kDefaultDepthThreshold;
    int s_ws_ablate = 0;
    int s_twin_batching = 0;
    // Level-of-detail sampling of non-plain triangles, its anisotropy 1..16, and accurate blending
    // (colours in the k x 8 / 255 basis, blend constants 128/255 and 64/255).
    int s_tex_lod = 0;
    int s_tex_aniso = 1;
    int s_accurate_blend = 1;
};
extern GlBackendRecord g_gl_backend;
// Uploads the sampling and blending settings above into the drawing programs.
void gl_apply_program_settings();

// Coherence (VRAM authority, uploads, packing): the record of gl_vram.cpp, with the conversion
// buffer of its uploads and readbacks.
struct GlVramRecord {
    int s_cpu_auth_dual = 0;
    int s_gpu_dirty = 0;
    glr::DirtyRect s_cpu_dirty, s_pack_dirty;
    glr::DirtyRect s_up_rects[glr::kMaxUploadRects];
    int s_up_nrects = 0;
    int s_depth24_skip_up = 0;
    glr::DirtyRect s_d24_skip_fb;
    // Whether stencil bit 0 follows the mask bit everywhere, and the region primitives drew while
    // the output scale was above 1, which a rebuild of the stencils covers.
    int s_stencil_valid = 1;
    glr::DirtyRect s_stencil_stale;
    std::vector<uint32_t> s_conv;
};
extern GlVramRecord g_gl_vram;

// A 2D texture with nearest filtering, clamped to its edges, of undefined contents.
GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type);
// 1 when the framebuffer is complete; otherwise says "fenwarp: GL FBO incomplete (0x%X)".
bool fbo_complete(GLuint fbo);
// A framebuffer drawing into texture `tex` (w x h) with a new 24-bit depth and 8-bit stencil
// renderbuffer; leaves the framebuffer bound. The caller checks completeness and owns both names.
void gl_make_depth_stencil_fbo(GLuint tex, int w, int h, GLuint* rb, GLuint* fbo);
// A rectangle of a framebuffer in its pixels, (x, y) its bottom-left corner.
struct GlRect {
    int x = 0, y = 0, w = 0, h = 0;
};
// Copies rectangle `from` of framebuffer `read` onto rectangle `to` of `draw`, scaled with
// `filter` when the sizes differ, with the scissor test off; both framebuffer bindings go back to
// the window afterwards. Every framebuffer-to-framebuffer copy of the renderer goes through here.
void gl_blit(GLuint read, const GlRect& from, GLuint draw, const GlRect& to,
             GLbitfield mask = GL_COLOR_BUFFER_BIT, GLenum filter = GL_NEAREST);
// The same, pixel for pixel: the w x h rectangle at (sx, sy) of `read` to (dx, dy) of `draw`.
void gl_blit_rect(GLuint read, GLuint draw, int sx, int sy, int dx, int dy, int w, int h,
                  GLbitfield mask = GL_COLOR_BUFFER_BIT);
// Asks the window system for the requested swap interval when a context exists.
void gl_apply_swap_interval();
// The frame's drawing counters (gl_renderer_take_frame_counters), and a scope that adds its CPU
// milliseconds to one of them when it is the outermost such scope.
// The diagnostics' record (gl_diag.cpp): the coherence ring's count, the CPU-upload record, the
// oversize-triangle count, the frame's drawing counters, and the switch and the tick frequency,
// read once (-1 and 0 until read).
struct GlDiagRecord {
    uint64_t s_coh_seq = 0;
    uint64_t s_rt_up_diag[kGlUploadDiagWords] = {};
    uint64_t s_wide_triangle_recovery_count = 0;
    GlFrameCounters s_cw;
    struct {
        int on = -1;
        double freq = 0;
    } process;
};
extern GlDiagRecord g_gl_diag;
class CpuMsScope {
  public:
    CpuMsScope(double& ms, int& depth);
    ~CpuMsScope();
    CpuMsScope(const CpuMsScope&) = delete;
    CpuMsScope& operator=(const CpuMsScope&) = delete;

  private:
    double& ms_;
    int& depth_;
    uint64_t start_;
};

// ---- The present profiler (gl_perf.cpp) ----
// Sets up the GPU timer queries when frame tracing asks for them, and drops them.
void gl_perf_init();
void gl_perf_shutdown();
// Bracket one present (wide 1 for a native-wide present): publishes the native-wide state for
// the debug gate, marks the depth buffer stale, and while timing is on records the present.
void gl_perf_present_enter();
void gl_perf_present_exit(int wide);
// Ends the profiler's running scene query, so that the render thread's frame measurement, which
// owns the GPU timer queries while it runs, can start its own.
void gl_perf_queries_yield();
// GPU timestamps around one native-wide mirror draw while timing is on: begin returns the pair
// taken (-1: none, or the frame's 1,024 pairs are used up, which counts a missed pair), end
// closes it.
int gl_perf_mirror_begin();
void gl_perf_mirror_end(int pair);
// Builds one program; with dual_source the outputs "frag" and "blend_factor" feed colour 0.
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source);
// A vertex stage covering the whole viewport with one triangle of three buffer-less vertices.
extern const char kFullScreenVertex[];
// Builds the drawing, blit and pack programs; 0 when any fails. The native-wide feedback program
// is built beside them; without it feedback copies draw nothing.
int gl_build_drawing_programs();
// Creates the vertex arrays and buffers of the drawing programs.
void gl_create_vertex_arrays();

// Binds the internal-resolution framebuffer at its full viewport; with clip, the scissor is the
// drawing area.
void hr_begin(int clip);
// Mask-bit stencil for pixels that end with mask bit `bit` under the current mask-check flag.
void stencil_for_mask_bit(int bit);
// Blend state of a batch class (negative: opaque).
void blend_for_class(int cls);
void flush_flat_batch_impl();
void flush_tex_batch_impl();
// A surface shaped like the internal-resolution VRAM surface at scale n: colour texture,
// depth-stencil renderbuffer and their framebuffer; false (nothing left behind) on failure.
struct HrSurface {
    GLuint tex = 0, rb = 0, fbo = 0;
};
bool hr_alloc_surface(int n, HrSurface* out);

// The places that draw pending batches, each counted in the call-site statistics. The numbers
// only tell the sites apart; 10730, 10731, 10937 and 10938 belong to the presents.
enum BatchSite : int {
    kSiteMaskBits = 1,
    kSiteDrawArea = 2,
    kSiteDithering = 3,
    kSiteTextureLod = 40,
    kSiteAccurateBlend = 41,
    kSiteBankForget = 4,
    kSiteCpuUpload = 5,
    kSitePackSampling = 6,
    kSiteEnsureCpu = 7,
    kSiteFill = 8,
    kSiteCopy = 9,
    kSiteFlushUploads = 10,
    kSiteReadDisplay = 11,
    kSitePeek = 12,
    kSiteVramDiff = 13,
    kSiteWideClear = 14,
    kSiteWideRead = 15,
    kSiteWideConfigure = 16,
    kSiteWideTarget = 17,
    kSiteWideDisable = 18,
    kSiteFlatBeforeTex = 19,
    kSiteFlatState = 20,
    kSiteTexBeforeFlat = 21,
    kSiteTexState = 22,
    kSiteWideView = 23,
    kSiteHdEvict = 24,
    kSiteHdClear = 25,
    kSiteHdMode = 26,
    kSitePassBegin = 27,
    kSitePassEnd = 28,
    kSitePassJournal = 29,
    kSiteDynStep = 30,
    kSiteWideFeedback = 60,
    kSiteDepthClear = 61,
    kSitePresentFlat = 10730,
    kSitePresentTex = 10731,
    kSitePresentWideFlat = 10937,
    kSitePresentWideTex = 10938,
};
// Batch kinds of the call-site statistics.
constexpr unsigned kBatchTextured = 0, kBatchUntextured = 1;
// Counts a draw of the batch of that kind at `site`, only when that batch holds vertices.
void batch_site_note(unsigned kind, int site);
// Note the site and draw one batch; flush_batches does the untextured one, then the textured,
// then replays the high-resolution window queue.
void flush_flat_batch(int site);
void flush_tex_batch(int site);
void flush_batches(int site);
void gl_batches_reset();

// The pieces of a span that wraps at `size` (a power of two): up to two (start, length) pairs.
int wrap_pieces(int start, int length, int size, int out[2][2]);
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void ensure_cpu();
void depth24_upload_policy();
// Records GL drawing over an inclusive rectangle (already clipped to VRAM).
void mark_drawn(int x0, int y0, int x1, int y1);
// Packs the raw texture when the pending pack rectangle meets a texture page or its palette.
void flush_pack_if_sampling(int page_x, int page_y, int depth, int clut_x, int clut_y);
// Clears the surfaces to zero and queues all of VRAM for upload.
void gl_vram_reset();

// Diagnostics writers.
void gl_coh_note(int kind, int left, int top, int right, int bottom);
bool gl_upload_diag_on();
void gl_upload_diag_add(int index, uint64_t amount);

// True under dual raster, the 24-bit display mode or the HD texture authority: the CPU copy holds
// the console's VRAM and is never read back from GL.
int gl_cpu_is_authority();
// True when a drawing operation runs the software rasteriser into the CPU copy before GL draws.
int gl_sw_draws();

// The texture banks' record (gl_bank.cpp): the selected bank (0 none) and whether its palette
// comes from live VRAM, the uploaded banks' textures by slot, and the stand-ins a test installs.
struct GlBankRecord {
    static constexpr uint32_t kBankSlots = 65536;
    GLuint s_selected_bank_tex = 0;
    int s_selected_bank_live_clut = 0;
    std::vector<GLuint> s_bank_tex = std::vector<GLuint>(kBankSlots, 0);
    struct {
        const GpuRenderBackend* s_test_backend = nullptr;
        int (*s_test_banks)(int) = nullptr;
    } process;
};
extern GlBankRecord g_gl_bank;
void gl_banks_reset();

// One textured triangle at sub-pixel positions with fractional texels, its colours (0..31 per
// channel), perspective weights (used when `perspective`) and its texel bounds (u, v minimum,
// then maximum).
struct GlTexPiece {
    float x[3], y[3], u[3], v[3], q[3], rgb[9];
    int32_t bounds[4];
    int perspective;
};
// Draws a piece with the texture page, palette, raw flag and blend (semi -1 opaque).
void gl_draw_tex_piece(const GlTexPiece& piece, int page, int clut_x, int clut_y, int raw,
                       int semi);

// Restores the common state after a draw: no blending, stencil or scissor, nothing bound.
void gl_draw_end();

// Back-end operations on VRAM.
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void glb_vram_write(int x, int y, uint16_t value);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels);
uint16_t glb_vram_read(int x, int y);

// Back-end drawing operations.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page);
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, int clut_x, int clut_y, int page, int raw);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                            int page);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   int clut_x, int clut_y, int page);

// ---- Presentation ----

namespace glr {

// The uniforms of the finishing steps (scanlines and gamma) and the texture rectangle.
struct FinishUniforms {
    GLint u_uv_rect = -1, u_gamma = -1, u_scanline = -1, u_scanline_strength = -1,
          u_scanline_lines = -1, u_scanline_scale = -1;
};
struct PresentProgram {
    GLuint prog = 0;
    GLint u_tex = -1, u_tex_size = -1, u_sharp = -1, u_sharp_scale = -1, u_chroma = -1;
    FinishUniforms finish;
};
// A picture program built for one kind of draw, made on first use (tried once per context).
struct PictureVariant {
    PresentProgram program;
    bool tried = false;
};
constexpr int kPictureVariants = 32;
struct BlendProgram {
    GLuint prog = 0;
    GLint u_prev = -1, u_curr = -1, u_alpha = -1, u_blend_mode = -1;
    FinishUniforms finish;
};

// One draw of the picture program into the current viewport. uv is x0, y0 (sampled at the top
// of the viewport), x1, y1; scanlines are drawn when scanline_lines is above 0.
struct PictureDraw {
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float tex_size[2] = {1.0f, 1.0f};
    int sharp = 0;
    float sharp_scale[2] = {1.0f, 1.0f};
    float gamma = 1.0f;
    int chroma = 0;
    float scanline_strength = 0.0f, scanline_lines = 0.0f, scanline_scale = 0.0f;
};

// A rectangle in window pixels, the origin at the bottom left.
struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Present kinds: the present record's kind and the last present path.
enum PresentKind : int {
    kPresentVram = 0,
    kPresentWide = 1,
    kPresentCpu = 2,
    kPresentBlank = 3,
    kPresentInterp = 4,
    kPresentPair = 5,
};

constexpr int kPresentDirtyWords = 32;
// GPU-timeline notes of the presents: event 6 a present (kinds 1 VRAM, 2 native-wide, 4 held
// picture), event 7 a skipped present (kind 2 VRAM, 1 native-wide).
constexpr uint8_t kTimelinePresent = 6, kTimelineSkip = 7;
constexpr int32_t kTimelineVram = 1, kTimelineWide = 2, kTimelineHeld = 4;
constexpr int32_t kTimelineSkipVram = 2, kTimelineSkipWide = 1;
constexpr int kPresentTile = 16;

} // namespace glr

// The present programs' record (gl_present_program.cpp): the picture and blend programs and the
// buffer-less vertex array they draw with, made once per context (the shutdown leaves them).
struct GlPresentProgramRecord {
    struct {
        glr::PresentProgram s_present;
        glr::PictureVariant s_present_variants[glr::kPictureVariants];
        glr::BlendProgram s_interp_prog;
        GLuint s_present_vao = 0;
    } process;
};
extern GlPresentProgramRecord g_gl_present_program;
// Draws the blend of the frames on units 0 (previous) and 1 (current) at weight alpha.
void blend_program_draw(const glr::PictureDraw& d, float alpha, int mode);
int gl_build_present_program();
void present_program_draw(const glr::PictureDraw& d);

// The presents' record (gl_present.cpp): the presentation settings, the bookkeeping the presents
// share, the present surfaces, the held picture, the bezel and the HD movie frame.
// A picture quad of a present: a rectangle of a source texture (VRAM units) drawn into the
// picture box of a W x H window, filtered when smooth, from a source at `scale`.
struct GlPictureQuad {
    GLuint tex = 0;
    float tex_w = 0, tex_h = 0;
    int src_x = 0, src_y = 0, src_w = 0, src_h = 0, smooth = 0, scale = 1;
    int W = 0, H = 0;
    glr::WindowRect box;
    // The scanline setting and the bezel the quad was drawn with.
    int scanline_on = 0;
    float scanline_strength = 0;
    GLuint bezel = 0;
};
struct GlPresentRecord {
    // Presentation settings.
    int s_aspect_num = 4, s_aspect_den = 3;
    int s_scanline_on = 0;
    float s_scanline_strength = 0.5f;
    float s_present_gamma = 1.0f;
    int s_fmv_filter_cfg = 0, s_fmv_chroma = 0, s_present_d24 = 0;
    uint64_t s_fmv_chroma_frames = 0;
    // Present bookkeeping shared by the presents.
    int s_last_present_path = -1, s_force_present_remaining = 0;
    int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
    uint64_t s_probe_skip = 0, s_probe_swap = 0, s_probe_dirty_marks = 0;
    // Whether the picture being presented is a generated frame (kept by the render thread's
    // present step).
    int s_fg_presenting = 0;
    GLuint s_present_tex = 0;
    int s_present_w = 0, s_present_h = 0;
    // The held picture: 0 nothing, 1 a copy of the window, 2 a game picture in VRAM orientation.
    int s_hold_kind = 0;
    GLuint s_hold_image_tex = 0;
    int s_hold_image_w = 0, s_hold_image_h = 0;
    int s_hold_force_4_3 = 0, s_hold_linear = 0;
    GLuint s_hold_tex = 0, s_hold_fbo = 0;
    int s_hold_tw = 0, s_hold_th = 0;
    // A held window picture (kind 1) not drawn yet: the present's clear, bezel and quad, whose
    // source rectangle is kept in the copy texture (at the source's own size), are drawn into
    // the held picture only when a held present asks for it.
    int s_hold_redraw = 0;
    GlPictureQuad s_hold_quad;
    GLuint s_hold_copy_tex = 0, s_hold_copy_fbo = 0;
    int s_hold_copy_w = 0, s_hold_copy_h = 0;
    // A bezel replaced while the deferred picture still needs it, deleted once it does not.
    GLuint s_hold_old_bezel = 0;
    // The framebuffer the present steps draw into: the window, or the held picture while it is
    // drawn again.
    GLuint s_present_target = 0;
    GLuint s_bezel_tex = 0;
    // The HD movie frame's texture, re-uploaded only when the frame's size or serial changes.
    GLuint s_fmv_hd_tex = 0;
    int s_fmv_hd_w = 0, s_fmv_hd_h = 0;
    uint64_t s_fmv_hd_serial = 0;
    int s_pres_probe = -1;
};
extern GlPresentRecord g_gl_present;
// The renderer's records of what changed in VRAM and what was presented last, saved around
// drawing that must leave no trace (a render pass, a generated frame) and restored after it.
struct GlBookkeeping {
    glr::DirtyRect cpu_dirty, pack_dirty;
    glr::DirtyRect up_rects[glr::kMaxUploadRects];
    int up_nrects = 0;
    int gpu_dirty = 0;
    uint64_t present_dirty[glr::kPresentDirtyWords] = {};
    int force_present_remaining = 0;
    int last_present_path = 0;
    int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
};
GlBookkeeping gl_books_now();
void gl_books_restore(const GlBookkeeping& b);

// The VRAM presents' record (gl_present_vram.cpp): the tiles changed since the last present and
// the crop of the last VRAM present.
struct GlPresentVramRecord {
    uint64_t s_present_dirty[glr::kPresentDirtyWords] = {};
    int s_present_crop_dx = 0, s_present_crop_dy = 0, s_present_crop_w = 0, s_present_crop_h = 0;
};
extern GlPresentVramRecord g_gl_present_vram;

// Sets (counted) or clears the present-dirty tiles of an inclusive rectangle, clamped to VRAM.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set);
void present_dirty_all();
// 1 when a tile of the inclusive rectangle (clamped to VRAM; empty counts as clean) is dirty.
int present_dirty_any(int x0, int y0, int x1, int y1);
// 1 when a tile of the rows y0..y1 (any column) is dirty.
int present_dirty_rows(int y0, int y1);

// Presentation state at context start and after shutdown.
void gl_present_reset();
// The window's drawable size in pixels; 0 x 0 when it cannot be read.
void gl_window_size(int* w, int* h);
// The picture box of a W x H window: 4:3 when forced, else the display aspect, centred.
glr::WindowRect present_fit(int W, int H, int force_4_3);
// Binds the present target (the window, unless a held picture is being drawn again), disables
// the scissor test, sets the whole viewport and clears it to opaque black unless the picture
// covers it.
void present_clear_window(int W, int H, const glr::WindowRect& box);
void present_target_quad(GLuint texture, float tex_w, float tex_h, int src_x, int src_y, int src_w,
                         int src_h, int linear, int dst_x, int dst_y, int dst_w, int dst_h,
                         int vram_orientation, int gamma, int source_scale);
void present_bezel(int W, int H, int ox, int oy, int pw, int ph);
// The bezel and the picture quad of a present, into its W x H target.
void present_picture_quad(const GlPictureQuad& q);
void pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int dst_x, int dst_y,
                 int dst_w, int dst_h);
void hold_capture_drawable();
// The held picture of a present that drew the window as its clear, bezel and picture quad `q`
// of framebuffer src_fbo's texture: a copy of the quad's source rectangle, drawn again when a
// held present asks for it, instead of a copy of the window. Presents the window is drawn over
// afterwards (post-processing, the local stereo pair) copy the window.
void hold_defer_quad(GLuint src_fbo, const GlPictureQuad& q);
// The end of every present that draws: swap, count the swap, consume one forced present.
void present_finish(int kind);
// The host's on-screen pictures over the finished window (gl_osd.cpp); whether one must be drawn
// this frame, so an unchanged picture is not skipped; the OSD texture's reset with the context.
void gl_draw_host_overlays();
bool gl_host_overlay_needs_present();
void gl_osd_reset();
// One frame's host pictures: whether one must be drawn, the images in flag order (message,
// volume, rewind strip, menu; a flag bit per image that has pixels and a size) and the rewind
// strip's slide. Taken from the host on the emulation thread; a present recorded for the render
// thread carries a copy, installed as the snapshot while it is replayed (null clears it).
enum GlOsdImageIndex : int { kGlOsdMessage, kGlOsdVolume, kGlOsdRewind, kGlOsdMenu, kGlOsdImages };
struct GlOsdImage {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
};
struct GlOsdFrame {
    int needs = 0;
    uint32_t flags = 0;
    GlOsdImage images[kGlOsdImages];
    float slide = 1.0f;
};
void gl_osd_take_frame(GlOsdFrame* f);
void gl_osd_set_snapshot(const GlOsdFrame* f);
// Tells the host that its pictures were presented.
void gl_osd_present_done();
// On-screen images, screenshots and the swap.
void gl_swap_with_osd();
void gl_swap_now();
// Swaps counted since the start of the run.
uint64_t gl_swaps_total();
// The host's present ledger (gl_ledger.cpp); each note counts only while dynamic resolution is
// on. A swap's duration; forgetting the last swap before an interpolated present, whose cost then
// leaves out the swap it made; the wait for an interpolated present time; render-pass ticks.
void gl_ledger_note_swap(uint64_t ticks);
void gl_ledger_forget_swap();
void gl_ledger_note_pair(uint64_t ticks);
void gl_ledger_note_idle(uint64_t ticks);
void gl_ledger_note_pass(uint64_t ticks);
// The host's present hooks (gl_swap.cpp): latency stages around a swap (stamped only off the
// render thread: the latency ring is the main thread's, and on the render thread its newest
// record belongs to a later guest frame), a present's composition, the vsync question.
constexpr int kLatencySwapBegin = 2, kLatencySwapEnd = 3;
void gl_host_latency_mark(int stage);
void gl_host_telemetry_compose(int src_w, int src_h, int window_w, int window_h, int dst_w,
                               int dst_h);
bool gl_host_vsync_owns_cadence();
// Screenshots of the finished window before the swap (gl_present_shot.cpp).
void present_shot_service();

// The count of real frames presented (kept by the render thread's present step).
extern std::atomic<uint64_t> s_fg_flips;

// ---- The render thread ----

// Render-thread command numbers (35 is not assigned).
enum RtCmdOp : uint16_t {
    kRtSetSemi = 1,
    kRtSetMaskBits = 2,
    kRtSetTextureWindow = 3,
    kRtSetColorModulation = 4,
    kRtSetPreciseTriangle = 5,
    kRtSetPerspectiveTriangle = 6,
    kRtFillRect = 7,
    kRtCopyRect = 8,
    kRtFlatTriangle = 9,
    kRtGouraudTriangle = 10,
    kRtTexturedTriangle = 11,
    kRtShadedTexturedTriangle = 12,
    kRtFlatRect = 13,
    kRtTexturedRect = 14,
    kRtTexturedRectScaled = 15,
    kRtLine = 16,
    kRtShadedLine = 17,
    kRtVramWrite = 18,
    kRtVramTransferIn = 19,
    kRtSetDrawArea = 20,
    kRtSetDrawOffset = 21,
    kRtWideConfigure = 22,
    kRtWideSetView = 23,
    kRtWideSetTarget = 24,
    kRtWideDisableTarget = 25,
    kRtWideClear = 26,
    kRtWideClearMargins = 27,
    kRtProjectedTriangle = 28,
    kRtWideRecoveryNote = 29,
    kRtInterpSuspended = 30,
    kRtPresentVram = 31,
    kRtPresentWide = 32,
    kRtWideComposite = 33,
    kRtFboPeek = 34,
    kRtDynStep = 36,
    kRtFrameBoundary = 37,
    kRtFgSource = 38,
    kRtSetDepthTriangle = 39,
    kRtHdTextureNote = 40,
    kRtSetDither = 41,
    kRtWideFeedbackRect = 42,
};

// Present records (commands 31 and 32): flags, image sizes, slide, up to 8 arguments, their count;
// the flagged images' pixels follow in flag order.
constexpr uint32_t kRtPresentRecordBytes = 80;
constexpr int kRtPresentArgsOffset = 44, kRtPresentMaxArgs = 8;
struct RtPresentHeader {
    uint32_t needs;
    uint32_t flags;
    int32_t widths[4];
    int32_t heights[4];
    float slide;
    int32_t args[kRtPresentMaxArgs];
    uint32_t count;
};
static_assert(sizeof(RtPresentHeader) == kRtPresentRecordBytes);
static_assert(offsetof(RtPresentHeader, args) == kRtPresentArgsOffset);

extern const GpuRenderBackend GL_RT_BACKEND;
constexpr int kRthWideSlots = 4;

// The render thread's lifecycle state (gl_rth.cpp). The main thread sets the switch, the images
// and the frames-ahead limit while the thread is stopped; the recording side's fields belong to
// the main thread, the received ones to the thread that draws.
struct GlRthRecord {
    int s_rth_on = 0;
    // The recording side's mirrors: the scale, the wide width and side offset, the draw area.
    int s_rthm_scale = 1, s_rthm_wide_w = 0, s_rthm_wide_off = 0;
    int s_rthm_area[4] = {};
    // The native-wide surface keys the render thread holds or will hold (-1 free), predicted
    // from the recorded targets so that a present of a key without a surface is refused at once.
    int s_rthm_base[kRthWideSlots] = {-1, -1, -1, -1};
    // Whether a native-wide target will be current on the render thread, predicted the same way.
    int s_rthm_cur = 0;
    // The widescreen composite inputs as the render thread last received them (command 33): flat
    // backdrops drawn wide, the netplay local viewport width, the full background composite; and
    // the backdrop tag of the command being replayed.
    int s_rths_flat_bd = 0, s_rths_vp_w = 0, s_rths_bg_full = 0;
    uint16_t s_rths_prim_tag = 0;
    // The widescreen composite inputs last sent with command 33 (-1 after a start: sent again).
    int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
    // The ring's frames-ahead limit, which also bounds the frames the driver holds undrawn.
    int s_rth_frames_ahead = 1;
    // The published VRAM image and the render thread's private one.
    uint16_t* s_rth_vram_pub = nullptr;
    uint16_t* s_rth_vram_priv = nullptr;
};
extern GlRthRecord g_gl_rth;
// The render thread runs and the caller neither is it nor holds its context.
bool rth_recording_side();
// Reserves a command record, or null when the ring refuses it.
void* rth_cmd_begin(RtCmdOp op, uint32_t payload_bytes);
// Records present command op with `count` 32-bit arguments; 1 when recorded.
int rth_record_present(RtCmdOp op, int count, const int32_t* args);
// Replays a recorded present; returns the presentation call's result.
int rth_present_payload(uint16_t op, const uint8_t* payload);
// Makes a present record's overlay pictures (in the record, which must stay put) the ones the
// next swap draws.
void rth_present_overlay_load(const uint8_t* payload);
void gl_rth_exec(uint64_t user, const RtCmdHeader* header, const void* payload);
// Runs one recorded command through the back end (the executor's work after its bookkeeping;
// frame generation's replay uses it for the commands it draws again).
void rth_dispatch(const RtCmdHeader* header, const uint8_t* bytes);
// Presents recorded for the render thread, and those it skipped as stale.
uint64_t gl_rth_presents();
uint64_t gl_rth_presents_stale();
// Frame cost measurement on the render thread: every command passes by (a frame opens at the
// first command after a boundary while measurement is wanted; command 37 closes it); handing
// the context away drops the open frame; swaps on the render thread add their time here.
bool gl_rth_cost_wanted();
// 1 while the render thread runs and its frame measurement times the GPU: the present profiler
// then leaves the timer queries to it.
bool gl_rth_cost_owns_queries();
void gl_rth_cost_command(uint16_t op);
void gl_rth_cost_taint();
// Leaves the time (CPU and GPU) between a pause and its resume out of the open frame's cost.
void gl_rth_cost_pause();
void gl_rth_cost_resume();
extern std::atomic<uint64_t> s_rthf_swap_ns;
// The back end's init while the render thread may run: the new image is the published one.
void gl_rth_init_image(uint16_t* image);

// The suspension of interpolation the render thread applies in order with the recorded frames.
void gl_interp_apply_suspended(int suspended);
// Empties the interpolation history (a CPU picture, a blank one, an invalidation).
void gl_interp_reset();
// Forgets the capture textures of a context that is gone, and the history.
void gl_interp_forget_gl();
// Offers a frame (the rectangle of framebuffer fbo in VRAM units) to interpolation: 0 declined,
// 1 no new guest frame, 2 captured.
int interp_capture(GLuint fbo, int src_x, int src_y, int w, int h, int smooth, int force_4_3,
                   int path, int origin_x, int origin_y, int dirty);
// The size of the interpolation captures (0 x 0 before the first).
void gl_interp_capture_size(int* w, int* h);
// Publishes the held game picture after interp_capture answered `result`: the newest capture
// for 2, a copy of the frame (its rectangle of fbo in VRAM units) for 1.
void hold_publish_interpolated(int result, GLuint fbo, int src_x, int src_y, int w, int h,
                               int force_4_3, int smooth);
// Presents the guest frame interval that starts now, blending the last two captures.
void interp_present_source_interval();
// The held picture becomes a game picture in VRAM orientation.
void hold_publish(GLuint tex, int w, int h, int force_4_3, int linear);
// The held game picture becomes a copy of rectangle `from` (pixels) of framebuffer fbo, kept at
// the size of `to` (filtered when smooth and the sizes differ).
void hold_publish_copy(GLuint fbo, const GlRect& from, const GlRect& to, int force_4_3, int smooth);

// ---- Dynamic resolution ----

// The ceiling of the steps, the switch and the step waiting for a present: s_alloc_scale,
// s_dyn_on and s_dyn_pending (gl_dynres.h).
// Steps the internal-resolution surface to scale n; 1 when it is at n afterwards.
int dyn_apply(int n);
// The render thread's step record: scale, display disabled, x, y, width, visible height.
void dyn_apply_recorded(const int32_t* words);
// The end of a present on the thread that owns the context applies a pending step.
void dyn_take_pending();
// The context's start prepares the steps when dynamic resolution was switched on before it.
int dyn_context_start();
void dyn_shutdown();
// Allocations the next step makes fail (tests): its internal-resolution surface, its native-wide
// surfaces, the growth of the copy/stencil scratch; any mix of the flags.
constexpr int kDynFailVram = 1, kDynFailWide = 2, kDynFailScratch = 4;
void gl_dynres_fail_next_alloc(int what);

// ---- Post effects ----

// The bloom mask is wanted and the depth map: s_bcls_on and s_pfx_depth_on (gl_pfx.h).
// Recomputes whether the renderer draws with PGXP values (the bloom mask needs them).
void gl_pgxp_wanted_update();
// 1 when a post-effect stage is active (bloom, a user preset or post anti-aliasing).
int postfx_wanted();
// Runs the active stages over the window rectangle x, y, w, h (origin bottom left).
void postfx_present(int main_source, int real_frame, int x, int y, int w, int h);
// Forgets the GL objects of the post effects (the context is gone); stages stay parsed.
void gl_pfx_shutdown();
// Texture kinds of the post effects' targets: RGBA16F, R8, R32F, a depth-stencil copy; any other
// is RGBA8. All clamped to the edge, nearest or linear.
constexpr int kPfxTexRgba16f = 1, kPfxTexR8 = -1, kPfxTexR32F = -2, kPfxTexDepthStencil = -3;
void pfx_tex_alloc(GLuint* tex, int w, int h, int kind, int nearest);
// The surface a present drew its picture from (gl_pfx_inputs.cpp): texture tex of fbo, tex_w x
// tex_h source units, the source rectangle in those units; for a native-wide picture, its 4:3
// middle taken from another surface, occupying columns off .. off + centre_w of wide_w. Each
// note lasts to the end of the next postfx_present, which clears them.
void postfx_note_source(GLuint fbo, GLuint tex, float tex_w, float tex_h, int src_x, int src_y,
                        int src_w, int src_h);
void postfx_note_center(GLuint fbo, GLuint tex, float tex_w, float tex_h, int src_x, int src_y,
                        int centre_w, int src_h, int off, int wide_w);
void postfx_notes_clear();
// The w x h bloom mask and depth map of the picture: mapped from the noted surfaces when
// main_source is set and a source is noted, else the last ones made at this size. 0 when there
// is none (or its program could not be built).
GLuint postfx_mask_prepare(int main_source, int w, int h);
GLuint postfx_depth_prepare(int main_source, int w, int h);
void postfx_inputs_forget();
// The full-screen vertex stage of the picture program (uv from u_uv_rect).
extern const char kPresentVertexSource[];

// ---- The present thread ----

// 1 while the present thread runs: binding framebuffer 0 then binds the current slot.
extern std::atomic<int> s_pt_on;
// Changes when the swap interval is set, so the present thread applies it on its context.
extern std::atomic<int> s_pt_interval_gen;
// The framebuffer of the present thread's current slot at the window size; 0 when none runs.
GLuint pt_target_fbo();
// Hands the finished slot to the present thread.
void pt_swap();
// Starts the present thread with `slots` slots beside the render thread (messages on failure),
// and ends it.
void pt_begin(int slots);
void pt_end();
// Swaps the window (the direct swap, or the present thread's).
void gl_window_swap();
// The wish to run the present thread and its slot count, read when the render thread starts.
int gl_present_thread_wanted(int* slots);

// ---- Probes ----

// Why a peek of the rectangle is refused: no ready pipeline or context, or not inside VRAM.
bool fbo_peek_refused(int x, int y, int w, int h);
// A peek recorded for the render thread (command 34): the rectangle and the caller's words.
struct RtPeekRecord {
    int32_t x, y, w, h;
    uint64_t out;
};
static_assert(sizeof(RtPeekRecord) == 24, "peek record layout");
// Performs a recorded peek on the render thread.
void gl_rth_peek_exec(const uint8_t* payload, uint32_t bytes);

// ---- Batch draws and their native-wide mirrors ----

// One batch as its draws need it: its key, its texel sources (textured) and its vertices, in
// the layout of its program's vertex array.
struct GlBatch {
    bool textured = false;
    int cls = -1, mask_set = 0, mask_check = 0, depth = 0, b3d = 0, gate = 0;
    // The bloom-mask passes run with the batch (the mask is wanted and no generated frame draws).
    bool bloom = false;
    GLuint texels = 0, palette = 0, hd = 0;
    // The textured program the batch draws with (kTexWhole and on).
    int tex_kind = 0;
    const float* vertices = nullptr;
    int n = 0;
};
// Floats from one vertex record to the next in either batch.
inline constexpr int kGlFlatStride = 7, kGlTexStride = 27;
// Uses the batch's program, binds its textures and uploads its vertices.
void gl_batch_bind(const GlBatch& b);
// The batch's colour passes, then its bloom-mask passes, in its depth mode, into the bound
// framebuffer (the mask-check flag as the batch had it).
void gl_batch_passes(const GlBatch& b);
// A primitive's backdrop gate: 0 not stretched, 1 stretched with the backdrop, 2 stretched as a
// textured edge. Asks the widescreen engine (once per primitive) only while a native-wide target
// is current and the stretch is on. Lines never ask: they are never stretched.
int bd_prim_gate(bool textured);
// Mirrors a drawn batch into the current native-wide surface (unless the fast path leaves it
// out): queued when the deferred mirror queue takes it, else drawn now.
void gl_wide_mirror(const GlBatch& b);
// Draws the queued mirrors; everything that reads or redraws the surfaces or the textures the
// mirrors sample does this first.
void gl_wide_queue_flush();
// Mirrors waiting in the queue; dropping forgets them (with the batches, when the context or
// VRAM starts afresh).
int gl_wide_queue_pending();
void gl_wide_queue_drop();
// A recorded primitive's backdrop tag, taken on the recording side: 0 while no native-wide target
// will be current or the stretch is off, else bit 0 and the widescreen engine's backdrop answer
// in bits 2 and 3. The render thread's gate reads the tag of the command it is replaying.
uint16_t gl_wide_prim_tag();
