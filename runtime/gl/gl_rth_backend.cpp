// The render-thread back-end table: while the render thread runs, each operation of the GPU core
// becomes a command record in the ring; operations that need an answer borrow the GL context and
// run directly; when nothing records (the thread stopped, the context borrowed, or this is the
// render thread) every operation is the direct one.
#include <algorithm>
#include <bit>
#include <cstring>

#include "content/gpu_hd_textures.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

namespace {

// Gives the GPU core one table whose functions decide on each call whether to queue work or do it
// at once. Setters and draws ask rth_record_mode, then either pack their arguments into 32-bit
// words or call the same operation of GL_BACKEND. Functions that return pixels take the context
// first, after which the following calls run directly too, until a frame boundary releases it.
// Where the core reads state back, the recording branches keep mirrors in g_gl_rth, so a get after
// a set sees the new value even though the render thread has not reached the record yet.
constexpr uint32_t kTransferHeaderBytes = 16;

// The overloads keep the bits of each argument: an int of -1 travels as 0xFFFFFFFF and is -1 again
// when cast back.
uint32_t word(int v) {
    return static_cast<uint32_t>(v);
}
uint32_t word(uint32_t v) {
    return v;
}
uint32_t word(uint16_t v) {
    return v;
}
// Copies the bit pattern instead of converting the number: 1.0f travels as 0x3F800000, and
// fractions and signs survive.
uint32_t word(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Records a command whose payload is its arguments as 32-bit words under a tag; a refused record
// is dropped.
template <typename... A> void rec_tagged(RtCmdOp op, uint16_t tag, A... args) {
    // The order of the arguments is the layout of the payload, so the fifth one sits at byte 16,
    // and the code that executes the record must read them in that order. An array can't be empty,
    // so a command without arguments has to pass a dummy word.
    const uint32_t words[] = {word(args)...};
    void* p = rt_cmd_begin(op, tag, sizeof words);
    if (p == nullptr) return;
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
}

template <typename... A> void rec(RtCmdOp op, A... args) {
    rec_tagged(op, 0, args...);
}

// Triangles and rectangles carry their backdrop tag.
template <typename... A> void rec_prim(RtCmdOp op, A... args) {
    // The tag is read while recording, because it belongs to the primitive being issued now and
    // may have changed by the time the render thread draws it.
    rec_tagged(op, gl_wide_prim_tag(), args...);
}

// True when the calling thread sees the render thread's mirrors rather than the direct state.
bool mirrored() {
    // The same test as rth_recording_side. Getters use it instead of rth_record_mode, which could
    // queue a record or take the context.
    return g_gl_rth.s_rth_on == 1 && !rt_on_render_thread() && !rt_held();
}

const GpuRenderBackend& direct() {
    return GL_BACKEND;
}

void rtb_set_scale(int scale) {
    // The scale mirror is not written here. While the context is held, rtb_scale asks the direct
    // back end, and the frame boundary reads the new scale into the mirror before it releases.
    gl_rth_acquire("set_scale");
    direct().set_scale(scale);
}

int rtb_scale() {
    return mirrored() ? g_gl_rth.s_rthm_scale : direct().scale();
}

void rtb_set_texture_filter(int mode) {
    gl_rth_acquire("texture_filter");
    direct().set_texture_filter(mode);
}

int rtb_texture_filter() {
    // Needs no mirror: the setter above runs directly and is not queued, so there is no pending
    // value that this could miss.
    return direct().texture_filter();
}

void rtb_set_semi_transparency(int on, int mode) {
    // The pattern of the functions below: record and leave, or fall through to the direct call.
    // The fall-through also covers the case where rth_record_mode has just taken the context
    // itself, for a 24-bit display.
    if (rth_record_mode()) return rec(kRtSetSemi, on, mode);
    direct().set_semi_transparency(on, mode);
}

void rtb_set_mask_bits(int set, int check) {
    if (rth_record_mode()) return rec(kRtSetMaskBits, set, check);
    direct().set_mask_bits(set, check);
}

void rtb_set_texture_window(uint32_t value) {
    if (rth_record_mode()) return rec(kRtSetTextureWindow, value);
    direct().set_texture_window(value);
}

void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (rth_record_mode()) return rec(kRtSetColorModulation, r, g, b, raw);
    direct().set_color_modulation(r, g, b, raw);
}

void rtb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2) {
    if (rth_record_mode()) return rec(kRtSetPreciseTriangle, on, x0, y0, x1, y1, x2, y2);
    direct().set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

void rtb_set_perspective_triangle(int on, float q0, float q1, float q2) {
    if (rth_record_mode()) return rec(kRtSetPerspectiveTriangle, on, q0, q1, q2);
    direct().set_perspective_triangle(on, q0, q1, q2);
}

void rtb_set_dither(int on) {
    if (rth_record_mode()) return rec(kRtSetDither, on != 0 ? 1 : 0);
    direct().set_dither(on);
}

void rtb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (rth_record_mode()) return rec(kRtFillRect, x, y, w, h, colour);
    direct().fill_rect(x, y, w, h, colour);
}

void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (rth_record_mode()) return rec(kRtCopyRect, sx, sy, dx, dy, w, h);
    direct().copy_rect(sx, sy, dx, dy, w, h);
}

void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (rth_record_mode()) return rec_prim(kRtFlatTriangle, x0, y0, x1, y1, x2, y2, colour);
    direct().draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
}

void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2) {
    if (rth_record_mode()) return rec_prim(kRtGouraudTriangle, x0, y0, c0, x1, y1, c1, x2, y2, c2);
    direct().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page) {
    // Only the low 16 bits of the CLUT position and the page are recorded, here and in the other
    // textured primitives. A clut_x of -1 would reach the render thread as 65535, while the direct
    // call passes it unchanged.
    if (rth_record_mode())
        return rec_prim(kRtTexturedTriangle, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2,
                        clut_x & 0xFFFF, clut_y & 0xFFFF, page & 0xFFFF);
    direct().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                    page);
}

void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                       int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                       uint32_t c2, int clut_x, int clut_y, int page, int raw) {
    if (rth_record_mode())
        return rec_prim(kRtShadedTexturedTriangle, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2,
                        u2, v2, c2, clut_x & 0xFFFF, clut_y & 0xFFFF, page & 0xFFFF, raw);
    direct().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                           c2, clut_x, clut_y, page, raw);
}

void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (rth_record_mode()) return rec_prim(kRtFlatRect, x, y, w, h, colour);
    direct().draw_flat_rect(x, y, w, h, colour);
}

void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                            int page) {
    if (rth_record_mode())
        return rec_prim(kRtTexturedRect, x, y, w, h, u, v, clut_x & 0xFFFF, clut_y & 0xFFFF,
                        page & 0xFFFF);
    direct().draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
}

void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   int clut_x, int clut_y, int page) {
    if (rth_record_mode())
        return rec_prim(kRtTexturedRectScaled, x, y, w, h, u0, v0, u1, v1, clut_x & 0xFFFF,
                        clut_y & 0xFFFF, page & 0xFFFF);
    direct().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    // Lines go through rec and carry tag 0, unlike the triangles and rectangles.
    if (rth_record_mode()) return rec(kRtLine, x0, y0, x1, y1, colour);
    direct().draw_line(x0, y0, x1, y1, colour);
}

void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (rth_record_mode()) return rec(kRtShadedLine, x0, y0, c0, x1, y1, c1);
    direct().draw_shaded_line(x0, y0, c0, x1, y1, c1);
}

int rtb_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    // The caller expects its buffer to be filled on return, which a queued record could not do.
    gl_rth_acquire("render_display");
    return direct().render_display(out, stride_bytes, x, y, w, h);
}

int rtb_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    gl_rth_acquire("render_display_hires");
    return direct().render_display_hires(out, stride_bytes, x, y, w, h);
}

void rtb_vram_write(int x, int y, uint16_t value) {
    if (rth_record_mode()) return rec(kRtVramWrite, x, y, value);
    direct().vram_write(x, y, value);
}

uint16_t rtb_vram_read(int x, int y) {
    // Even a single pixel takes the context, and the operations after it then run directly until a
    // frame boundary gives it back.
    gl_rth_acquire("vram_read");
    return direct().vram_read(x, y);
}

void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    if (rth_record_mode()) {
        // A zero or negative size counts as no pixels; without the test a negative side would turn
        // into a huge unsigned number. The product is formed in 64 bits so that it can't wrap
        // before the limit check below.
        const uint64_t count = w > 0 && h > 0 ? static_cast<uint64_t>(w) * h : 0;
        // A 64 by 32 upload has 2048 pixels, so it takes 16 + 4096 = 4112 bytes. An empty one is
        // still recorded, as the header alone.
        const uint64_t bytes = kTransferHeaderBytes + count * sizeof(uint16_t);
        void* p = bytes <= UINT32_MAX
                      ? rth_cmd_begin(kRtVramTransferIn, static_cast<uint32_t>(bytes))
                      : nullptr;
        if (p != nullptr) {
            const uint32_t head[4] = {word(x), word(y), word(w), word(h)};
            std::memcpy(p, head, sizeof head);
            // The pixels are copied into the ring, so the caller may reuse its buffer as soon as
            // this returns. With no pixels the source pointer is not touched.
            if (count > 0)
                std::memcpy(static_cast<uint8_t*>(p) + kTransferHeaderBytes, pixels,
                            count * sizeof(uint16_t));
            rt_cmd_commit();
            return;
        }
        // Larger than half the ring: drawn directly, never split.
        gl_rth_acquire("oversize_upload");
    }
    direct().vram_transfer_in(x, y, w, h, pixels);
}

void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels) {
    gl_rth_acquire("vram_transfer_out");
    direct().vram_transfer_out(x, y, w, h, pixels);
}

void rtb_set_draw_area(int left, int top, int right, int bottom) {
    if (rth_record_mode()) {
        // Stored at recording time, so that rtb_get_draw_area gives the new area at once.
        g_gl_rth.s_rthm_area[0] = left;
        g_gl_rth.s_rthm_area[1] = top;
        g_gl_rth.s_rthm_area[2] = right;
        g_gl_rth.s_rthm_area[3] = bottom;
        return rec(kRtSetDrawArea, left, top, right, bottom);
    }
    direct().set_draw_area(left, top, right, bottom);
}

void rtb_get_draw_area(int* left, int* top, int* right, int* bottom) {
    // Off the mirrors, the back end itself has the current area, because the direct setter does
    // not update the mirrored copy.
    if (!mirrored()) return direct().get_draw_area(left, top, right, bottom);
    *left = g_gl_rth.s_rthm_area[0];
    *top = g_gl_rth.s_rthm_area[1];
    *right = g_gl_rth.s_rthm_area[2];
    *bottom = g_gl_rth.s_rthm_area[3];
}

void rtb_set_draw_offset(int x, int y) {
    if (rth_record_mode()) return rec(kRtSetDrawOffset, x, y);
    direct().set_draw_offset(x, y);
}

void rtb_wide_configure(int width, int margin) {
    if (rth_record_mode()) {
        // Follows what the render thread will do with the record. Going from width 400 to 480, or
        // switching off, empties every slot and leaves no current target; a new margin at the same
        // width keeps them. Without a working rasteriser the mirrors stay as they are, but the
        // command is still recorded.
        if (g_gl_context.s_raster_ok) {
            if (width <= 0 || width != g_gl_rth.s_rthm_wide_w) {
                std::fill(std::begin(g_gl_rth.s_rthm_base), std::end(g_gl_rth.s_rthm_base), -1);
                g_gl_rth.s_rthm_cur = 0;
            }
            g_gl_rth.s_rthm_wide_w = width > 0 ? width : 0;
            g_gl_rth.s_rthm_wide_off = width > 0 ? margin : 0;
        }
        return rec(kRtWideConfigure, width, margin);
    }
    direct().wide_configure(width, margin);
}

void rtb_wide_set_view(int on, int shift, int pad_left, int pad_right) {
    if (rth_record_mode()) return rec(kRtWideSetView, on, shift, pad_left, pad_right);
    direct().wide_set_view(on, shift, pad_left, pad_right);
}

// The slot the render thread's allocation will give a new target: the first free one, unless the
// surface would exceed the GPU's size limit at the larger of the recorded scale and the ceiling.
// Whether the key then has a slot, that is whether the target will be current.
bool predict_target(int key) {
    // Has a side effect: a new key claims a slot in the mirror. It must therefore run once for
    // each recorded target command and in the same order, or the mirror drifts from the real slots
    // until the next take_mirrors.
    if (!g_gl_context.s_raster_ok || g_gl_rth.s_rthm_wide_w <= 0) return false;
    for (int k : g_gl_rth.s_rthm_base)
        if (k == key) return true;
    // With a recorded scale of 2 and a ceiling of 4, m is 4, so a width of 480 needs 1920 texels.
    // A limit of 1024 refuses that, and no slot is claimed. The 64-bit type keeps the products
    // from overflowing, and a limit of 0 or less skips the test.
    const int64_t m = std::max({g_gl_rth.s_rthm_scale, g_gl_dynres.s_alloc_scale, 1});
    if (g_gl_context.s_gl_max_dim > 0 && (g_gl_context.s_gl_max_dim < g_gl_rth.s_rthm_wide_w * m ||
                                          g_gl_context.s_gl_max_dim < glr::kVramH * m))
        return false;
    // A negative entry is a free slot. When none is left the answer is false and no existing
    // target is pushed out.
    for (int& k : g_gl_rth.s_rthm_base)
        if (k < 0) {
            k = key;
            return true;
        }
    return false;
}

void rtb_wide_set_target(int fb_x) {
    if (rth_record_mode()) {
        g_gl_rth.s_rthm_cur = predict_target(fb_x) ? 1 : 0;
        return rec(kRtWideSetTarget, fb_x);
    }
    direct().wide_set_target(fb_x);
}

void rtb_wide_disable_target() {
    if (rth_record_mode()) {
        // Only the current target is dropped. Its key keeps its slot, so selecting it again finds
        // it in the first loop of predict_target.
        g_gl_rth.s_rthm_cur = 0;
        // The 0 is the dummy word that rec needs for its payload array.
        return rec(kRtWideDisableTarget, 0);
    }
    direct().wide_disable_target();
}

void rtb_wide_clear(int fb_x, int y, int h, uint16_t colour) {
    if (rth_record_mode()) return rec(kRtWideClear, fb_x, y, h, colour);
    direct().wide_clear(fb_x, y, h, colour);
}

void rtb_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags) {
    if (rth_record_mode()) return rec(kRtWideClearMargins, fb_x, y, h, colour, flags);
    direct().wide_clear_margins(fb_x, y, h, colour, flags);
}

int rtb_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h) {
    gl_rth_acquire("render_wide_display");
    return direct().render_wide_display(out, stride_bytes, fb_x, y, h);
}

int rtb_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x) {
    // The sizes and pixels go back through the caller's pointers, so this can't be queued either.
    gl_rth_acquire("wide_dump_full");
    return direct().wide_dump_full(out, capacity, out_w, out_h, fb_x);
}

void rtb_set_depth_triangle(int on, float z0, float z1, float z2) {
    if (rth_record_mode()) return rec(kRtSetDepthTriangle, on, z0, z1, z2);
    direct().set_depth_triangle(on, z0, z1, z2);
}

// The session's tracking follows VRAM in command order: replayed on the render thread with the
// transfers and draws around it.
void rtb_hd_texture_note(int kind, int x, int y, int w, int h, int a, int b) {
    if (rth_record_mode()) return rec(kRtHdTextureNote, kind, x, y, w, h, a, b);
    // Here the direct path is gl_hd_note_exec and not an entry of GL_BACKEND.
    gl_hd_note_exec(kind, x, y, w, h, a, b);
}

// An upload stream opens or closes. Under the HD texture authority the render thread's image is
// the faithful one, so the core's streaming into the published image needs the context here.
void rtb_vram_upload_open(int open) {
    // Set on every call, whether or not anything is recording, because ineligible() reads it.
    // Under the HD texture authority, an upload that stays open over a frame boundary thus keeps
    // the context from being released.
    g_gl_hd_draw.s_rth_a0_open = open != 0 ? 1 : 0;
    // A switch to the HD texture mode that was left pending is made when the stream closes, so
    // that it does not fall in the middle of an upload.
    if (!open && g_gl_hd_draw.s_hd_authority_pending) return gl_renderer_set_hd_texture_mode(1);
    if (open && g_gl_hd_draw.s_hd_native_authority && g_gl_rth.s_rth_on == 1)
        gl_rth_acquire("hd_upload");
}

void rtb_wide_feedback_rect(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                            int b, int raw, int mode) {
    if (rth_record_mode())
        return rec(kRtWideFeedbackRect, fb_x, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
    direct().wide_feedback_rect(fb_x, sx, sy, dx, dy, w, h, r, g, b, raw, mode);
}

} // namespace

// The entries are matched to the members of GpuRenderBackend by position alone. Several neighbours
// have the same signature, such as rtb_render_display and rtb_render_display_hires, so swapping
// them would compile without an error and call the wrong operation. A new member needs its
// function at the same place here.
const GpuRenderBackend GL_RT_BACKEND = {
    "opengl",
    gl_rth_init_image,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
};
