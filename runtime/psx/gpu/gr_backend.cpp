// Back-end selection and the gr_ forwarders.
#include "psx/gpu/gr_backend.h"

#include <algorithm>
#include <cstdio>

#include "content/gpu_hd_textures.h"
#include "psx/gpu/gr_hd_observe.h"
#include "util/util_hook_slot.h"

namespace {

// Because this answer is null, gr_set_backend(1) takes its software fallback and
// gr_refresh_backend keeps the table it has.
const GpuRenderBackend* no_backend() {
    return nullptr;
}
int no_answer() {
    return 0;
}
int refuse_bank(int) {
    return 0;
}
void no_fg_source(const uint32_t[3], const int32_t[9], const int32_t[3], const int32_t[3],
                  const int32_t[3]) {}
void no_projected_triangle(const double*, int, int, int, int, int, int) {}
void no_recovery_note(int) {}

// The initialisers are positional and must follow the member order of GpuGlRenderer. Every entry
// is filled, so callers of gr_opengl() can call through it without a null test while no renderer
// is installed.
constexpr GpuGlRenderer kNoOpenGl = {
    no_backend,  no_answer, no_fg_source,          no_answer,       no_answer, refuse_bank,
    refuse_bank, no_answer, no_projected_triangle, no_recovery_note};

// The back end that draws.
struct GrBackendRecord {
    // Not null at any point: it starts at the software table and is replaced only by a pointer
    // already tested. The forwarders rely on this and test just the single entry they call.
    const GpuRenderBackend* g_b = &SW_BACKEND;
    int g_effective = 0; // 0 software, 1 OpenGL
    // What texture dumping needs to know about the draws that follow.
    int g_hd_semi = 0;
    // Kept here as well as in the back end, because the dump observer needs the value and the
    // table has no getter for it.
    uint32_t g_hd_texture_window = 0;
    // Holds for one triangle only: every triangle forwarder clears it after drawing, so it has to
    // be set again before the next one. Rectangles and lines leave it alone.
    int g_hd_perspective = 0;
    struct {
        // Installed by the host, never reset with the console.
        HookSlot<GpuGlRenderer> g_gl{kNoOpenGl};
    } process;
};
GrBackendRecord g_gr;

// The table and the effective number change together; hd_observing and gr_refresh_backend judge by
// the number alone.
void select_software() {
    g_gr.g_b = &SW_BACKEND;
    g_gr.g_effective = 0;
}

// Calls the entry without a null test, so the caller must have checked hd_texture_note first.
void hd_note(int kind, int x, int y, int w, int h, int a, int b) {
    g_gr.g_b->hd_texture_note(kind, x, y, w, h, a, b);
}

// A back end with a note entry receives the event through its own table, in sequence with its
// draws; for the others the tracker is called directly. Callers test gpu_hd_textures_active()
// beforehand, since this function does not.
void hd_invalidate_rect(int x, int y, int w, int h) {
    if (g_gr.g_b->hd_texture_note)
        hd_note(kGrHdNoteInvalidate, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_invalidate(x, y, w, h);
}

// Forgets tracked textures under a draw's inclusive bounding box, clipped to the draw area.
void hd_invalidate_draw(int x0, int y0, int x1, int y1) {
    if (!gpu_hd_textures_active()) return;
    // Inclusive limits of the whole 1024 x 512 VRAM, which stay in force when the back end cannot
    // report a draw area.
    int left = 0, top = 0, right = 1023, bottom = 511;
    if (g_gr.g_b->get_draw_area) g_gr.g_b->get_draw_area(&left, &top, &right, &bottom);
    x0 = std::max(x0, left);
    y0 = std::max(y0, top);
    x1 = std::min(x1, right);
    y1 = std::min(y1, bottom);
    // The box lies wholly outside the draw area, so no pixel of it could have been written.
    if (x1 < x0 || y1 < y0) return;
    // Turns inclusive corners into a size: 10 to 19 is 10 pixels wide, hence the + 1.
    hd_invalidate_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Uses the bounding box, so textures beside a slanted edge are forgotten too, even where the
// triangle itself wrote nothing.
void hd_invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                       std::max({y0, y1, y2}));
}

// Converts a size to inclusive corners: x = 10 and w = 4 cover 10 to 13. An empty or negative size
// touches nothing.
void hd_invalidate_box(int x, int y, int w, int h) {
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

// Texture dumping watches what the CPU-side rasteriser samples; OpenGL observes its own draws.
bool hd_observing() {
    return g_gr.g_effective != 1 && gpu_hd_textures_dump_enabled();
}

// The texture window and semi-transparency come from the recorded state, so they must have been
// set through the forwarders before the draw.
void hd_observe(const GrTexelRect& r, int clut_x, int clut_y, int page) {
    gpu_hd_textures_observe_draw(page, clut_x, clut_y, r.u_min, r.v_min, r.u_max, r.v_max,
                                 g_gr.g_hd_texture_window, g_gr.g_hd_semi);
}

void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                         int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    // Tested first so that the texel bounds are not worked out for every triangle when nothing is
    // being dumped.
    if (!hd_observing()) return;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2},
              vs[3] = {v0, v1, v2};
    // Reads the perspective flag, so this has to run before the triangle forwarder clears it.
    hd_observe(gr_hd_triangle_texels(xs, ys, us, vs, g_gr.g_hd_perspective), clut_x, clut_y, page);
}

void hd_observe_rect(int u_start, int u_end, int v_start, int v_end, int clut_x, int clut_y,
                     int page) {
    if (hd_observing())
        hd_observe(gr_hd_rect_texels(u_start, u_end, v_start, v_end), clut_x, clut_y, page);
}

} // namespace

// Only fills the slot. The active table does not change until gr_set_backend or gr_refresh_backend
// asks the renderer for it.
void gr_set_opengl(const GpuGlRenderer* renderer) {
    g_gr.process.g_gl.install(renderer);
}

const GpuGlRenderer& gr_opengl() {
    return g_gr.process.g_gl.get();
}

const GpuRenderBackend* vk_backend_get() {
    return nullptr;
}

// Leaves the chosen table uninitialised: gr_init calls init on whichever table is active when it
// runs. A request of 2 prints a message and selects software, while a value such as 7 selects
// software silently.
void gr_set_backend(int n) {
    if (n == 1) {
        if (const GpuRenderBackend* gl = gr_opengl().backend()) {
            g_gr.g_b = gl;
            g_gr.g_effective = 1;
            std::printf("fenwarp: renderer = opengl (%s)\n", gl->name);
            // Flushed so that the line shows at once even when standard output is buffered.
            std::fflush(stdout);
            return;
        }
        std::fputs("fenwarp: renderer = opengl requested but unavailable — falling back to "
                   "software\n",
                   stdout);
        std::fflush(stdout);
    } else if (n == 2 && vk_backend_get() == nullptr) {
        std::fputs("fenwarp: renderer = vulkan requested but unavailable — falling back to "
                   "software\n",
                   stdout);
        std::fflush(stdout);
    }
    // Reached by every request except an OpenGL one that was met, which returned above.
    select_software();
}

int gr_backend() {
    return g_gr.g_effective;
}

// Fetches the OpenGL table again, because the renderer may hand out a different one from one
// moment to the next. It never switches between software and OpenGL.
void gr_refresh_backend() {
    if (g_gr.g_effective != 1) return;
    // A null answer keeps the previous table, so g_b stays usable.
    if (const GpuRenderBackend* gl = gr_opengl().backend()) g_gr.g_b = gl;
}

// Judged by the wide scan-out entry alone; the other wide operations are optional and tested one
// by one in their forwarders.
int gr_wide_supported() {
    return g_gr.g_b->render_wide_display != nullptr ? 1 : 0;
}

// Gives the same VRAM to the texture tracker and the active back end, then resets the draw state
// kept for dumping. The selected back end and the installed OpenGL renderer are kept.
void gr_init(uint16_t* vram) {
    gpu_hd_textures_set_vram(vram);
    if (g_gr.g_b->init) g_gr.g_b->init(vram);
    g_gr.g_hd_texture_window = 0;
    g_gr.g_hd_perspective = 0;
    g_gr.g_hd_semi = 0;
}

// Shows the pattern of the forwarders below: an operation missing from the table is skipped, and a
// query for it answers 0.
void gr_set_scale(int scale) {
    if (g_gr.g_b->set_scale) g_gr.g_b->set_scale(scale);
}

int gr_scale() {
    return g_gr.g_b->scale ? g_gr.g_b->scale() : 0;
}

void gr_set_texture_filter(int mode) {
    if (g_gr.g_b->set_texture_filter) g_gr.g_b->set_texture_filter(mode);
}

int gr_texture_filter() {
    return g_gr.g_b->texture_filter ? g_gr.g_b->texture_filter() : 0;
}

void gr_set_semi_transparency(int on, int mode) {
    // Recorded even when the back end lacks the operation, since dumping needs it either way. The
    // mode is only passed on.
    g_gr.g_hd_semi = on;
    if (g_gr.g_b->set_semi_transparency) g_gr.g_b->set_semi_transparency(on, mode);
}

void gr_set_mask_bits(int set, int check) {
    if (g_gr.g_b->set_mask_bits) g_gr.g_b->set_mask_bits(set, check);
}

void gr_set_texture_window(uint32_t value) {
    g_gr.g_hd_texture_window = value;
    if (g_gr.g_b->set_texture_window) g_gr.g_b->set_texture_window(value);
}

void gr_set_color_modulation(int r, int g, int b, int raw) {
    if (g_gr.g_b->set_color_modulation) g_gr.g_b->set_color_modulation(r, g, b, raw);
}

void gr_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    if (g_gr.g_b->set_precise_triangle) g_gr.g_b->set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int on, float q0, float q1, float q2) {
    // Counts as perspective only when all three values are above zero: on = 1 with 1, 0.5 and 0
    // gives 0, and the observer then treats the mapping as affine. The back end still receives the
    // arguments unchanged.
    g_gr.g_hd_perspective = on && q0 > 0 && q1 > 0 && q2 > 0 ? 1 : 0;
    if (g_gr.g_b->set_perspective_triangle) g_gr.g_b->set_perspective_triangle(on, q0, q1, q2);
}

// The result tells whether the request could be passed on, not whether dithering is now on:
// switching it off also returns 1.
int gr_set_dither(int on) {
    if (!g_gr.g_b->set_dither) return 0;
    g_gr.g_b->set_dither(on);
    return 1;
}

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (g_gr.g_b->fill_rect) g_gr.g_b->fill_rect(x, y, w, h, colour);
    // Goes straight to the rectangle version, so unlike the draws below a fill is not clipped to
    // the draw area.
    if (gpu_hd_textures_active()) hd_invalidate_rect(x, y, w, h);
}

// With tracking active the copy is bracketed by a begin and an end, either as notes through the
// table or as direct calls. The copy must stay between the two.
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!gpu_hd_textures_active()) {
        if (g_gr.g_b->copy_rect) g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    if (g_gr.g_b->hd_texture_note) {
        // The note carries the destination as its rectangle and the source in the last two
        // arguments, the reverse of the order in gpu_hd_textures_begin_copy.
        hd_note(kGrHdNoteCopyBegin, dx, dy, w, h, sx, sy);
        if (g_gr.g_b->copy_rect) g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
        // Carries no coordinates, so it can only refer to the copy begun just before.
        hd_note(kGrHdNoteCopyEnd, 0, 0, 0, 0, 0, 0);
        return;
    }
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    if (g_gr.g_b->copy_rect) g_gr.g_b->copy_rect(sx, sy, dx, dy, w, h);
    gpu_hd_textures_end_copy();
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (g_gr.g_b->draw_flat_triangle) g_gr.g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // Cleared although a flat triangle samples nothing, so that a flag meant for it cannot leak
    // into the next textured triangle.
    g_gr.g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2) {
    if (g_gr.g_b->draw_gouraud_triangle)
        g_gr.g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    // Observed before drawing, because the invalidation afterwards may forget the very texture
    // sampled here if the triangle is drawn over it.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    if (g_gr.g_b->draw_textured_triangle)
        g_gr.g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x,
                                         clut_y, page);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    // The same order as for the plain textured triangle: observe, draw, invalidate, then clear the
    // flag that the observation used.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, page);
    if (g_gr.g_b->draw_shaded_textured_triangle)
        g_gr.g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2,
                                                v2, c2, clut_x, clut_y, page, raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_gr.g_hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (g_gr.g_b->draw_flat_rect) g_gr.g_b->draw_flat_rect(x, y, w, h, colour);
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page) {
    // One texel per pixel, with exclusive ends: u = 16 and w = 8 sample texels 16 to 23.
    hd_observe_rect(u, u + w, v, v + h, clut_x, clut_y, page);
    if (g_gr.g_b->draw_textured_rect)
        g_gr.g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page) {
    // The texel range comes from the given ends alone; w and h only set the size on screen, so
    // they matter for the invalidation and not for the observation.
    hd_observe_rect(u0, u1, v0, v1, clut_x, clut_y, page);
    if (g_gr.g_b->draw_textured_rect_scaled)
        g_gr.g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
    hd_invalidate_box(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    if (g_gr.g_b->draw_line) g_gr.g_b->draw_line(x0, y0, x1, y1, colour);
    // The end points may come in either order, so they are sorted per axis; otherwise a line drawn
    // leftward would look like an empty box.
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (g_gr.g_b->draw_shaded_line) g_gr.g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// When the operation is missing, 0 is returned and the output buffer is left untouched.
int gr_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    return g_gr.g_b->render_display ? g_gr.g_b->render_display(out, stride_bytes, x, y, w, h) : 0;
}

int gr_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    return g_gr.g_b->render_display_hires
               ? g_gr.g_b->render_display_hires(out, stride_bytes, x, y, w, h)
               : 0;
}

void gr_vram_write(int x, int y, uint16_t value) {
    if (g_gr.g_b->vram_write) g_gr.g_b->vram_write(x, y, value);
    // A single pixel is enough to forget a texture, so each write reports a 1 x 1 rectangle.
    if (gpu_hd_textures_active()) hd_invalidate_rect(x, y, 1, 1);
}

uint16_t gr_vram_read(int x, int y) {
    return g_gr.g_b->vram_read ? g_gr.g_b->vram_read(x, y) : 0;
}

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    // The pixels go in before the tracker is told, so an upload is reported as done only after the
    // back end has been given its data.
    if (g_gr.g_b->vram_transfer_in) g_gr.g_b->vram_transfer_in(x, y, w, h, pixels);
    if (!gpu_hd_textures_active()) return;
    if (g_gr.g_b->hd_texture_note)
        hd_note(kGrHdNoteUploadDone, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_track_upload(x, y, w, h);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels) {
    if (g_gr.g_b->vram_transfer_out) g_gr.g_b->vram_transfer_out(x, y, w, h, pixels);
}

void gr_set_draw_area(int left, int top, int right, int bottom) {
    if (g_gr.g_b->set_draw_area) g_gr.g_b->set_draw_area(left, top, right, bottom);
}

// Without the operation the four outputs are not written, so the caller should preset them, as
// hd_invalidate_draw does.
void gr_get_draw_area(int* left, int* top, int* right, int* bottom) {
    if (g_gr.g_b->get_draw_area) g_gr.g_b->get_draw_area(left, top, right, bottom);
}

void gr_set_draw_offset(int x, int y) {
    if (g_gr.g_b->set_draw_offset) g_gr.g_b->set_draw_offset(x, y);
}

void gr_wide_configure(int width, int margin) {
    if (g_gr.g_b->wide_configure) g_gr.g_b->wide_configure(width, margin);
}

void gr_wide_set_view(int on, int shift, int pad_left, int pad_right) {
    if (g_gr.g_b->wide_set_view) g_gr.g_b->wide_set_view(on, shift, pad_left, pad_right);
}

void gr_wide_set_target(int fb_x) {
    if (g_gr.g_b->wide_set_target) g_gr.g_b->wide_set_target(fb_x);
}

void gr_wide_disable_target() {
    if (g_gr.g_b->wide_disable_target) g_gr.g_b->wide_disable_target();
}

void gr_wide_clear(int fb_x, int y, int h, uint16_t colour) {
    if (g_gr.g_b->wide_clear) g_gr.g_b->wide_clear(fb_x, y, h, colour);
}

void gr_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags) {
    if (g_gr.g_b->wide_clear_margins) g_gr.g_b->wide_clear_margins(fb_x, y, h, colour, flags);
}

int gr_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h) {
    return g_gr.g_b->render_wide_display
               ? g_gr.g_b->render_wide_display(out, stride_bytes, fb_x, y, h)
               : 0;
}

// A result of 0 from a missing operation also leaves out_w and out_h unwritten.
int gr_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x) {
    return g_gr.g_b->wide_dump_full ? g_gr.g_b->wide_dump_full(out, capacity, out_w, out_h, fb_x)
                                    : 0;
}

void gr_set_depth_triangle(int on, float z0, float z1, float z2) {
    if (g_gr.g_b->set_depth_triangle) g_gr.g_b->set_depth_triangle(on, z0, z1, z2);
}

void gr_wide_feedback_rect(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int mode) {
    if (g_gr.g_b->wide_feedback_rect)
        g_gr.g_b->wide_feedback_rect(fb_x, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
}

// Opens the bracket that gr_vram_upload_commit closes. The back end is told even when texture
// tracking is off.
void gr_vram_upload_begin(int x, int y, int w, int h) {
    if (g_gr.g_b->vram_upload_open) g_gr.g_b->vram_upload_open(1);
    if (!gpu_hd_textures_active()) return;
    if (g_gr.g_b->hd_texture_note)
        hd_note(kGrHdNoteUploadBegin, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_begin_upload(x, y, w, h);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels) {
    gr_vram_transfer_in(x, y, w, h, pixels);
    // Closed only after the transfer, so the pixels still arrive inside the bracket.
    if (g_gr.g_b->vram_upload_open) g_gr.g_b->vram_upload_open(0);
}

// Moves the back end's bracket alone, without a note to the texture tracker. Any non-zero value is
// passed on as 1.
void gr_vram_upload_set_open(int open) {
    if (g_gr.g_b->vram_upload_open) g_gr.g_b->vram_upload_open(open != 0 ? 1 : 0);
}
