// The OpenGL back-end table and its state slots. Every state change that the pending batches
// depend on draws them first.
#include <algorithm>

#include "gl/gl_depth.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/sw_renderer.h"

// Holds the console's drawing state for the OpenGL draws and keeps the software renderer in step
// with it. Apart from scale and dither, the table's setters here store a value and hand the
// arguments to the matching sw_ call, so that the software renderer can produce the display
// pictures. The gl_renderer_ settings further down work in a fixed order: where queued batches
// depend on a value, they are flushed, then the value is stored, then it goes to the shader
// programs' uniforms. Without a working rasteriser the values are only stored.
constinit GlBackendRecord g_gl_backend{};

int32_t g_ws_bd_phase_mode = 0;
int32_t g_ws_bd_phase_thresh = 0;

namespace {

// Writes the slots directly instead of through the setters, so nothing is flushed or compared
// against state from an earlier run.
void glb_init(uint16_t* image) {
    g_gl_backend.s_vram = image;
    sw_renderer_init(image);
    g_gl_draw.s_mask_check = g_gl_draw.s_mask_set = 0;
    g_gl_draw.s_area_x1 = g_gl_draw.s_area_y1 = 0;
    // The area's right and bottom edges are inclusive, hence the -1: the starting area is the
    // whole of VRAM.
    g_gl_draw.s_area_x2 = glr::kVramW - 1;
    g_gl_draw.s_area_y2 = glr::kVramH - 1;
    g_gl_draw.s_semi_on = g_gl_draw.s_semi_mode = 0;
    g_gl_draw.s_tex_window = 0;
    g_gl_backend.s_dither_bit = 0;
    gl_depth_reset();
    if (g_gl_context.s_raster_ok) gl_vram_reset();
}

void glb_set_scale(int scale) {
    g_gl_context.s_req_scale = std::max(scale, 1);
}

// Gives the scale in effect while the rasteriser works and the requested one before that, so a new
// request need not show here at once.
int glb_scale() {
    return g_gl_context.s_raster_ok ? g_gl_context.s_out_scale : g_gl_context.s_req_scale;
}

void glb_set_texture_filter(int mode) {
    g_gl_backend.s_texture_filter = mode;
    sw_set_texture_filter(mode);
}

int glb_texture_filter() {
    return g_gl_backend.s_texture_filter;
}

// The OpenGL side keeps only the low two bits of the mode, so 5 is stored as 1; the software
// renderer gets the argument unmasked.
void glb_set_semi_transparency(int on, int mode) {
    g_gl_draw.s_semi_on = on;
    g_gl_draw.s_semi_mode = mode & 3;
    sw_set_semi_transparency(on, mode);
}

void glb_set_mask_bits(int set, int check) {
    // Reduced to 0 or 1 before the comparison, so that passing 4 where 1 is stored does not count
    // as a change and break up a batch.
    set = set != 0;
    check = check != 0;
    if (set != g_gl_draw.s_mask_set || check != g_gl_draw.s_mask_check)
        flush_batches(kSiteMaskBits);
    // Must be worked out before s_mask_check is overwritten. Only the step from off to on needs
    // the rebuild below; turning the test off, or changing the set bit alone, does not.
    const bool check_on = check && !g_gl_draw.s_mask_check;
    g_gl_draw.s_mask_set = set;
    g_gl_draw.s_mask_check = check;
    // Stencil bit 0 must follow every surface's alpha before the mask test reads it.
    if (check_on && g_gl_context.s_raster_ok) {
        flush_cpu_upload();
        rebuild_mask_stencils();
    }
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t value) {
    // Keeps the low 20 bits, the four 5-bit fields of the window: 0xE2012345 is stored as 0x12345.
    g_gl_draw.s_tex_window = value & 0xFFFFF;
    sw_set_texture_window(value);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    // Reduces 8-bit colour to the 5 bits of a VRAM channel, so 128 becomes 16 and 255 becomes 31.
    // The software renderer receives the full values.
    g_gl_draw.s_mod_r = (r & 0xFF) >> 3;
    g_gl_draw.s_mod_g = (g & 0xFF) >> 3;
    g_gl_draw.s_mod_b = (b & 0xFF) >> 3;
    g_gl_draw.s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

// The corners arrive as 16.16 fixed point and are stored as float pixels: 98304 becomes 1.5. A
// float holds 24 significant bits, so beyond 256 pixels the lowest fraction bits can be rounded
// away. The corners are stored even when `on` is 0; s_precise_on tells whether they count.
void glb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    sw_set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
    constexpr float kFixed16 = 65536.0f;
    g_gl_backend.s_precise_on = on != 0;
    const int32_t p[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 6; ++i)
        g_gl_backend.s_precise_xy[i] = static_cast<float>(p[i]) / kFixed16;
}

// As with the precise corners, the three values are stored whatever `on` says, and s_persp_on
// decides whether they apply.
void glb_set_perspective_triangle(int on, float q0, float q1, float q2) {
    sw_set_perspective_triangle(on, q0, q1, q2);
    g_gl_backend.s_persp_on = on != 0;
    g_gl_backend.s_persp_q[0] = q0;
    g_gl_backend.s_persp_q[1] = q1;
    g_gl_backend.s_persp_q[2] = q2;
}

void glb_set_dither(int on) {
    g_gl_backend.s_dither_bit = on != 0;
}

int glb_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    // The software renderer composes the picture from the CPU-side image, so that image has to be
    // brought up to date before it is read.
    ensure_cpu();
    return sw_render_display(out, stride_bytes, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    ensure_cpu();
    return sw_render_display_hires(out, stride_bytes, x, y, w, h);
}

void glb_set_draw_area(int left, int top, int right, int bottom) {
    // Setting the same rectangle again keeps the current batch and depths. On a real change the
    // flush has to come before the new edges are stored, or queued triangles would be clipped to
    // an area they were not drawn for.
    if (left != g_gl_draw.s_area_x1 || top != g_gl_draw.s_area_y1 || right != g_gl_draw.s_area_x2 ||
        bottom != g_gl_draw.s_area_y2) {
        flush_batches(kSiteDrawArea);
        depth_invalidate(kDepthReasonArea);
    }
    g_gl_draw.s_area_x1 = left;
    g_gl_draw.s_area_y1 = top;
    g_gl_draw.s_area_x2 = right;
    g_gl_draw.s_area_y2 = bottom;
    sw_set_draw_area(left, top, right, bottom);
}

void glb_get_draw_area(int* left, int* top, int* right, int* bottom) {
    *left = g_gl_draw.s_area_x1;
    *top = g_gl_draw.s_area_y1;
    *right = g_gl_draw.s_area_x2;
    *bottom = g_gl_draw.s_area_y2;
}

void glb_set_draw_offset(int x, int y) {
    g_gl_backend.s_draw_off_x = x;
    g_gl_backend.s_draw_off_y = y;
    sw_set_draw_offset(x, y);
}

// Depths of the next triangle: the precise depth side band is drawn by a later renderer
// stage; the software shadow has none.

} // namespace

// The entries are positional and must follow the field order of GpuRenderBackend. Neighbours with
// the same signature, such as the two display functions, could be swapped without a compile error.
// The null entries are hooks this back end does not provide.
const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr, // hd_texture_note
    nullptr, // vram_upload_open
    glb_wide_feedback_rect,
};

int gl_renderer_vendor_is_nvidia() {
    return g_gl_context.s_vendor_nvidia;
}

void gl_renderer_set_dithering(unsigned mode) {
    // Modes other than 1 and 2 mean off, so 3 is stored as 0.
    const int m = (mode == 1 || mode == 2) ? static_cast<int>(mode) : 0;
    if (m == g_gl_backend.s_dither_mode) return;
    // The mode is a uniform, read when a batch is drawn, so batches queued under the old mode must
    // go out before it changes.
    if (g_gl_context.s_raster_ok) flush_batches(kSiteDithering);
    g_gl_backend.s_dither_mode = m;
    if (!g_gl_context.s_raster_ok) return;
    g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
    g_gl_api.p_glUniform1i(g_gl_context.process.s_geo.u_dither, m);
    gl_tex_programs_each([m](const glr::TexProgram& t) { g_gl_api.p_glUniform1i(t.u_dither, m); });
    // Leaves no program bound, unlike gl_apply_program_settings, which puts the caller's program
    // back.
    g_gl_api.p_glUseProgram(0);
}

int gl_renderer_dithering() {
    return g_gl_backend.s_dither_mode;
}

namespace {

constexpr int kSeamMax = 2;
// Reported when there is no context. It lies outside -1, 0 and 1, which SDL uses for adaptive,
// immediate and synchronised swaps.
constexpr int kNoSwapInterval = -2;

// Derives one flag from four switches, so each setter that changes one of them has to end here or
// the flag goes stale.
int pgxp_wanted_update() {
    g_gl_backend.s_pgxp_render_wanted = (g_gl_backend.s_pgxp_depth || g_gl_backend.s_pgxp_cpersp ||
                                         g_gl_backend.s_pgxp_seam || g_gl_pfx.s_bcls_on)
                                            ? 1
                                            : 0;
    return g_gl_backend.s_pgxp_render_wanted;
}

} // namespace

// For changes to s_bcls_on, which lives in another record and has no setter here that would
// refresh the flag.
void gl_pgxp_wanted_update() {
    pgxp_wanted_update();
}

// Returns the combined flag, not the depth setting: turning depth off still gives 1 while the seam
// level is above 0.
int gl_renderer_set_pgxp_depth(int on) {
    // The buffer's depths were written under the old setting.
    if ((on != 0) != (g_gl_backend.s_pgxp_depth != 0)) depth_invalidate(kDepthReasonStart);
    g_gl_backend.s_pgxp_depth = on != 0;
    return pgxp_wanted_update();
}

int gl_renderer_get_pgxp_depth() {
    return g_gl_backend.s_pgxp_depth;
}

int gl_renderer_set_pgxp_color_perspective(int on) {
    g_gl_backend.s_pgxp_cpersp = on != 0;
    return pgxp_wanted_update();
}

int gl_renderer_get_pgxp_color_perspective() {
    return g_gl_backend.s_pgxp_cpersp;
}

int gl_renderer_set_pgxp_seam(int level) {
    // Out-of-range levels are pulled to the nearest end: -1 becomes 0 and 5 becomes 2.
    g_gl_backend.s_pgxp_seam = std::clamp(level, 0, kSeamMax);
    return pgxp_wanted_update();
}

int gl_renderer_get_pgxp_seam() {
    return g_gl_backend.s_pgxp_seam;
}

int gl_renderer_pgxp_render_wanted() {
    return g_gl_backend.s_pgxp_render_wanted;
}

namespace {

constexpr int kAnisotropyMax = 16;
constexpr unsigned kWsAblateModes = 4;

} // namespace

void gl_apply_program_settings() {
    // Before the texture program is built there are no uniforms to set; the stored values wait for
    // a later call.
    if (g_gl_context.process.s_tex.prog == 0) return;
    GLint current = 0;
    // Setting uniforms changes the bound program, so the current one is remembered and bound again
    // at the end.
    g_gl_api.p_glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    gl_tex_programs_each([](const glr::TexProgram& t) {
        g_gl_api.p_glUniform1i(t.u_aniso, g_gl_backend.s_tex_aniso);
        g_gl_api.p_glUniform1i(t.u_accurate, g_gl_backend.s_accurate_blend);
    });
    if (g_gl_context.process.s_geo.prog != 0) {
        g_gl_api.p_glUseProgram(g_gl_context.process.s_geo.prog);
        g_gl_api.p_glUniform1i(g_gl_context.process.s_geo.u_accurate,
                               g_gl_backend.s_accurate_blend);
    }
    g_gl_api.p_glUseProgram(static_cast<GLuint>(current));
}

void gl_renderer_set_pgxp_depth_threshold(float threshold) {
    // Comes before the state is touched, an order the setters below keep as well.
    gl_rth_acquire("set_pgxp_depth_threshold");
    g_gl_backend.s_pgxp_depth_threshold = threshold;
}

float gl_renderer_get_pgxp_depth_threshold() {
    return g_gl_backend.s_pgxp_depth_threshold;
}

// Batches already queued were made under the old sampling and blending, so they are drawn first.
int gl_renderer_set_texture_lod(int lod_on, int anisotropy) {
    gl_rth_acquire("texture_lod");
    if (g_gl_context.s_raster_ok) flush_batches(kSiteTextureLod);
    g_gl_backend.s_tex_lod = lod_on != 0 ? 1 : 0;
    // Anything below 2, negative values included, means 1 (no anisotropy), and 32 is cut to 16.
    g_gl_backend.s_tex_aniso = anisotropy < 2 ? 1 : std::min(anisotropy, kAnisotropyMax);
    if (g_gl_context.s_raster_ok) gl_apply_program_settings();
    return g_gl_backend.s_tex_lod;
}

int gl_renderer_texture_lod() {
    return g_gl_backend.s_tex_lod;
}

int gl_renderer_anisotropy() {
    return g_gl_backend.s_tex_aniso;
}

int gl_renderer_set_accurate_blending(int on) {
    gl_rth_acquire("accurate_blending");
    if (g_gl_context.s_raster_ok) flush_batches(kSiteAccurateBlend);
    g_gl_backend.s_accurate_blend = on != 0 ? 1 : 0;
    if (g_gl_context.s_raster_ok) gl_apply_program_settings();
    return g_gl_backend.s_accurate_blend;
}

int gl_renderer_accurate_blending() {
    return g_gl_backend.s_accurate_blend;
}

int gl_renderer_set_ws_ablate(unsigned mode) {
    gl_rth_acquire("set_ws_ablate");
    // The constant is a count, so modes 0 to 3 pass and 4 or more falls back to 0.
    g_gl_backend.s_ws_ablate = mode < kWsAblateModes ? static_cast<int>(mode) : 0;
    return g_gl_backend.s_ws_ablate;
}

int gl_renderer_get_ws_ablate() {
    return g_gl_backend.s_ws_ablate;
}

int gl_renderer_set_texture_window_batching(int on) {
    gl_rth_acquire("set_texture_window_batching");
    g_gl_backend.s_twin_batching = on != 0 ? 1 : 0;
    return g_gl_backend.s_twin_batching;
}

int gl_renderer_get_texture_window_batching() {
    return g_gl_backend.s_twin_batching;
}

void gl_renderer_set_swap_interval(int interval) {
    gl_rth_acquire("set_swap_interval");
    s_swap_interval = interval;
    // Raised after the interval is stored, so a thread that notices the new number finds the new
    // interval.
    s_pt_interval_gen.fetch_add(1);
    gl_apply_swap_interval();
}

int gl_renderer_get_swap_interval() {
    if (g_gl_context.s_ctx == nullptr) return kNoSwapInterval;
    // The context on this thread is not the presenting one while the present thread runs.
    if (s_pt_on.load()) return s_swap_interval;
    return SDL_GL_GetSwapInterval();
}
