// The presents of the displayed VRAM area from the internal-resolution surface and of a
// native-wide surface, with the skip of unchanged frames that the present-dirty map decides.
#include <algorithm>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "gl/gl_wide.h"
#include "psx/gpu/gpu.h"
#include "psx/trace/host_gpu_timeline.h"

// Presents the displayed part of VRAM, or a wide surface, to the window, and skips the work when
// the same area was shown last and nothing in it has changed. Drawing code marks changed tiles in
// s_present_dirty through the present_dirty functions; a present tests them, draws, and then
// clears the ones it covered. Either present may first be recorded for the render thread, handed
// to interpolation or drawn directly. The state in g_gl_present about the last present is what the
// skip test compares with, so each path that draws must leave it up to date.
constinit GlPresentVramRecord g_gl_present_vram{};

namespace {

// One word covers a row of tiles and one bit a column, so this marks all 64 columns.
constexpr uint64_t kAllTiles = ~uint64_t{0};

// The bits of tile columns x0/16 .. x1/16.
uint64_t column_bits(int x0, int x1) {
    // For x 40 to 100 the columns are 2 to 6: high is 0x7F, the bits below column 2 are 0x3, and
    // the result is 0x7C.
    const int c0 = x0 / glr::kPresentTile, c1 = x1 / glr::kPresentTile;
    // A shift by 64 is undefined in C++, so the last column needs its own case.
    const uint64_t high = c1 >= 63 ? kAllTiles : (uint64_t{1} << (c1 + 1)) - 1;
    return high & ~((uint64_t{1} << c0) - 1);
}

// Corners are inclusive and changed in place; false means nothing of the rectangle lies in VRAM.
// Callers clamp before column_bits, where a negative column would be an invalid shift count.
bool clamp_rect(int& x0, int& y0, int& x1, int& y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, glr::kVramW - 1);
    y1 = std::min(y1, glr::kVramH - 1);
    return x0 <= x1 && y0 <= y1;
}

} // namespace

// Both corners are inclusive, and whole tiles are affected: clearing x 10 to 20 clears columns 0
// and 1, that is pixels 0 to 31. A nonzero set marks and zero clears.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set) {
    if (!clamp_rect(x0, y0, x1, y1)) return;
    const uint64_t bits = column_bits(x0, x1);
    for (int b = y0 / glr::kPresentTile; b <= y1 / glr::kPresentTile; ++b)
        g_gl_present_vram.s_present_dirty[b] = set ? g_gl_present_vram.s_present_dirty[b] | bits
                                                   : g_gl_present_vram.s_present_dirty[b] & ~bits;
    if (set) ++g_gl_present.s_probe_dirty_marks;
}

void present_dirty_all() {
    std::fill(std::begin(g_gl_present_vram.s_present_dirty),
              std::end(g_gl_present_vram.s_present_dirty), kAllTiles);
}

// Takes an inclusive row range over the full VRAM width; an empty range, with y1 below y0, answers
// 0.
int present_dirty_rows(int y0, int y1) {
    return present_dirty_any(0, y0, glr::kVramW - 1, y1);
}

// The offset of the presented area from the display origin and its size, as last stored by a
// present_vram call made off the render thread.
void gl_present_crop(int out[4]) {
    out[0] = g_gl_present_vram.s_present_crop_dx;
    out[1] = g_gl_present_vram.s_present_crop_dy;
    out[2] = g_gl_present_vram.s_present_crop_w;
    out[3] = g_gl_present_vram.s_present_crop_h;
}

// Answers 1 as soon as one touched tile is marked, even if the change lies in a part of that tile
// outside the rectangle: a needless redraw is possible, a missed one is not.
int present_dirty_any(int x0, int y0, int x1, int y1) {
    if (!clamp_rect(x0, y0, x1, y1)) return 0;
    const uint64_t bits = column_bits(x0, x1);
    for (int b = y0 / glr::kPresentTile; b <= y1 / glr::kPresentTile; ++b)
        if (g_gl_present_vram.s_present_dirty[b] & bits) return 1;
    return 0;
}

namespace {

// An unchanged frame is shown all the same while the native surface is on, an on-screen image
// must be drawn, or vsync or interpolation owns the present cadence.
bool unchanged_frame_must_show() {
    return gl_openxr_native_surface() || gl_host_overlay_needs_present() ||
           gl_host_vsync_owns_cadence() || gl_renderer_interpolation_owns_cadence();
}

// Returns 1 when the frame was drawn, recorded or skipped as unchanged, and 0 only when there is
// no usable context. The path taken is record, flush, skip test, interpolation, then the direct
// draw.
int present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
    // The display origin is read at the moment of the call, on the calling side; a call running on
    // the render thread leaves the stored crop alone.
    if (!rt_on_render_thread()) {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        g_gl_present_vram.s_present_crop_dx = x - info.x;
        g_gl_present_vram.s_present_crop_dy = y - info.y;
        g_gl_present_vram.s_present_crop_w = w;
        g_gl_present_vram.s_present_crop_h = h;
    }
    if (rth_record_mode()) {
        const int32_t args[] = {x, y, w, h, smooth, force_4_3};
        if (rth_record_present(kRtPresentVram, 6, args)) return 1;
        // Too large to record: present directly on the borrowed context.
        gl_rth_acquire("present_oversize");
    }
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok) return 0;
    // Queued primitives and uploads have to reach the surface before it is sampled, or the picture
    // would lack the latest drawing.
    flush_flat_batch(kSitePresentFlat);
    flush_tex_batch(kSitePresentTex);
    flush_cpu_upload();

    // The clipped rectangle: an empty clip counts as clean.
    const int cx0 = x, cy0 = y, cx1 = x + w - 1, cy1 = y + h - 1;
    const int dirty = present_dirty_any(cx0, cy0, cx1, cy1);
    // All conditions must hold to skip: no forced presents left, the same path and rectangle as
    // last time, no marked tile, and nobody needing the frame shown anyway.
    if (g_gl_present.s_force_present_remaining <= 0 &&
        g_gl_present.s_last_present_path == glr::kPresentVram && g_gl_present.s_last_dx == x &&
        g_gl_present.s_last_dy == y && g_gl_present.s_last_dw == w && g_gl_present.s_last_dh == h &&
        !dirty && !unchanged_frame_must_show()) {
        ++g_gl_present.s_probe_skip;
        gpu_timeline_note(glr::kTimelineSkip, glr::kTimelineSkipVram, x | y << 16);
        // Entered and left at once, so that the performance count still sees a balanced pair for a
        // skipped frame.
        gl_perf_present_enter();
        gl_perf_present_exit(0);
        return 1;
    }

    gl_perf_present_enter();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const glr::WindowRect box = present_fit(W, H, force_4_3);
    float tex_w = static_cast<float>(glr::kVramW), tex_h = static_cast<float>(glr::kVramH);
    int scale = g_gl_context.s_hiw ? g_gl_context.s_hr_scale : g_gl_context.s_out_scale;
    // The high-resolution window shows the displayed columns from their tile; without one the
    // display presents at 1x.
    GLuint src_tex = g_gl_context.process.s_hr_tex, src_fbo = g_gl_context.process.s_hr_fbo;
    int src_x = x;
    if (g_gl_context.s_hiw) {
        // The end column is exclusive here, as it is in the call to hiw_ensure.
        g_gl_hiw.s_hiw_last_x0 = x;
        g_gl_hiw.s_hiw_last_x1 = x + w;
        if (const HiwTile* t = hiw_ensure(x, x + w)) {
            src_tex = t->tex;
            src_fbo = t->fbo;
            // The tile texture starts at its own x0, so the source column becomes local to it:
            // display column 320 in a tile that starts at 256 is column 64.
            src_x = x - t->x0;
            tex_w = static_cast<float>(t->x1 - t->x0);
            scale = g_gl_context.s_out_scale;
        }
    }
    // The surface can be allocated for a larger scale than is being drawn, so the picture fills
    // only part of the texture. Enlarging the nominal size makes coordinates land in that part:
    // with an allocation of 8 and a scale of 4, a width of 1024 counts as 2048, and column 512
    // maps to 0.25 instead of 0.5.
    if (g_gl_context.s_hr_alloc > g_gl_context.s_hr_scale && g_gl_context.s_hr_scale > 0) {
        tex_w = tex_w * static_cast<float>(g_gl_context.s_hr_alloc) /
                static_cast<float>(g_gl_context.s_hr_scale);
        tex_h = tex_h * static_cast<float>(g_gl_context.s_hr_alloc) /
                static_cast<float>(g_gl_context.s_hr_scale);
    }
    present_clear_window(W, H, box);
    // Interpolation captures at the output scale: from the tile in window mode, and not at all
    // when the window has no tile for the display.
    const GLuint source_fbo =
        g_gl_context.s_hiw && src_fbo == g_gl_context.process.s_hr_fbo ? 0 : src_fbo;
    const int taken = interp_capture(source_fbo, src_x, y, w, h, smooth, force_4_3,
                                     glr::kPresentVram, x, y, dirty);
    // Interpolation has taken the frame over. This branch does not pass through present_finish, so
    // it records the path and counts down the forced presents itself.
    if (taken != 0) {
        hold_publish_interpolated(taken, source_fbo, src_x, y, w, h, force_4_3, smooth);
        interp_present_source_interval();
        gl_perf_present_exit(0);
        present_dirty_rect(cx0, cy0, cx1, cy1, 0);
        if (g_gl_present.s_force_present_remaining > 0) --g_gl_present.s_force_present_remaining;
        g_gl_present.s_last_present_path = glr::kPresentVram;
        g_gl_present.s_last_dx = x;
        g_gl_present.s_last_dy = y;
        g_gl_present.s_last_dw = w;
        g_gl_present.s_last_dh = h;
        return 1;
    }
    const GlPictureQuad quad{.tex = src_tex,
                             .tex_w = tex_w,
                             .tex_h = tex_h,
                             .src_x = src_x,
                             .src_y = y,
                             .src_w = w,
                             .src_h = h,
                             .smooth = smooth,
                             .scale = scale,
                             .W = W,
                             .H = H,
                             .box = box};
    present_picture_quad(quad);
    postfx_note_source(src_fbo, src_tex, tex_w, tex_h, src_x, y, w, h);
    // From here on the records use the display's x and not the tile-local src_x, because the next
    // skip test compares against display coordinates.
    pres_record(glr::kPresentVram, x, y, w, h, box.x, box.y, box.w, box.h);
    gpu_timeline_note(glr::kTimelinePresent, glr::kTimelineVram, x | y << 16);
    hold_defer_quad(src_fbo, quad);
    present_finish(glr::kPresentVram);
    gl_perf_present_exit(0);
    // Tiles reaching beyond the rectangle are cleared too. That hides no change from a display
    // that moves later, since a different rectangle already fails the skip test.
    present_dirty_rect(cx0, cy0, cx1, cy1, 0);
    g_gl_present.s_last_dx = x;
    g_gl_present.s_last_dy = y;
    g_gl_present.s_last_dw = w;
    g_gl_present.s_last_dh = h;
    gl_coh_note(kGlCohPresent, x, y, x + w - 1, y + h - 1);
    return 1;
}

// base_x selects the wide surface. A result of 0 means that it cannot be presented and nothing was
// shown.
int present_wide_fbo(int base_x, int y, int h, int smooth) {
    if (rth_record_mode()) {
        // A recorded present runs later, yet the caller needs its answer now, so the surface is
        // looked up in the mirrored list of bases instead.
        if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok ||
            g_gl_rth.s_rthm_wide_w <= 0 ||
            std::find(std::begin(g_gl_rth.s_rthm_base), std::end(g_gl_rth.s_rthm_base), base_x) ==
                std::end(g_gl_rth.s_rthm_base))
            return 0;
        const int32_t args[] = {base_x, y, h, smooth};
        if (rth_record_present(kRtPresentWide, 4, args)) return 1;
        gl_rth_acquire("present_oversize");
    }
    int wide_w = 0, wide_off = 0;
    gl_wide_dims(&wide_w, &wide_off);
    GLuint tex = 0, fbo = 0;
    int alloc = 0;
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || wide_w <= 0 ||
        !gl_wide_surface(base_x, &tex, &fbo, &alloc))
        return 0;
    if (g_gl_dynres.s_alloc_scale != 0) gl_wide_note_presented_rows(base_x, y, h);
    flush_flat_batch(kSitePresentWideFlat);
    flush_tex_batch(kSitePresentWideTex);
    flush_cpu_upload();

    // Changes are tracked in VRAM coordinates, not per wide surface, so whole rows decide: y = 0
    // and h = 240 test rows 0 to 239 over the full width.
    const int ry0 = std::max(y, 0), ry1 = std::min(y + h, glr::kVramH) - 1;
    const int dirty = present_dirty_rows(ry0, ry1);
    if (g_gl_present.s_force_present_remaining <= 0 &&
        g_gl_present.s_last_present_path == glr::kPresentWide && g_gl_present.s_last_dx == base_x &&
        g_gl_present.s_last_dy == y && g_gl_present.s_last_dw == wide_w &&
        g_gl_present.s_last_dh == h && !dirty && !unchanged_frame_must_show()) {
        ++g_gl_present.s_probe_skip;
        gpu_timeline_note(glr::kTimelineSkip, glr::kTimelineSkipWide, base_x | y << 16);
        gl_perf_present_enter();
        gl_perf_present_exit(1);
        return 1;
    }
    gl_perf_present_enter();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const glr::WindowRect box = present_fit(W, H, 0);
    // Done after the skip test and before anything samples the surface, so interpolation and the
    // direct draw both see the updated centre.
    wide_blit_center(fbo, base_x);
    present_clear_window(W, H, box);
    // Shared by the interpolated and the direct path, so both leave the same record for the next
    // skip test.
    const auto finish = [&] {
        present_dirty_rect(0, ry0, glr::kVramW - 1, ry1, 0);
        g_gl_present.s_last_present_path = glr::kPresentWide;
        g_gl_present.s_last_dx = base_x;
        g_gl_present.s_last_dy = y;
        g_gl_present.s_last_dw = wide_w;
        g_gl_present.s_last_dh = h;
    };
    const int taken =
        interp_capture(fbo, 0, y, wide_w, h, smooth, 0, glr::kPresentWide, base_x, y, dirty);
    if (taken != 0) {
        hold_publish_interpolated(taken, fbo, 0, y, wide_w, h, 0, smooth);
        interp_present_source_interval();
        gl_perf_present_exit(1);
        if (g_gl_present.s_force_present_remaining > 0) --g_gl_present.s_force_present_remaining;
        finish();
        return 1;
    }
    // The same correction for a larger allocation as in present_vram: 8 allocated against an
    // output scale of 4 gives k = 2, and the quad then samples only the drawn part.
    const float k = g_gl_context.s_out_scale > 0 && alloc > g_gl_context.s_out_scale
                        ? static_cast<float>(alloc) / static_cast<float>(g_gl_context.s_out_scale)
                        : 1.0f;
    present_bezel(W, H, box.x, box.y, box.w, box.h);
    present_target_quad(tex, static_cast<float>(wide_w) * k, static_cast<float>(glr::kVramH) * k, 0,
                        y, wide_w, h, smooth, box.x, box.y, box.w, box.h, 1, 1,
                        g_gl_context.s_out_scale);
    postfx_note_source(fbo, tex, static_cast<float>(wide_w) * k,
                       static_cast<float>(glr::kVramH) * k, 0, y, wide_w, h);
    // What is left between the two side margins: a width of 426 with an offset of 53 leaves 320.
    const int centre_w = wide_w - 2 * wide_off;
    if (!g_gl_context.s_hiw && centre_is_vram() && centre_w > 0) {
        const float r =
            g_gl_context.s_hr_alloc > g_gl_context.s_hr_scale && g_gl_context.s_hr_scale > 0
                ? static_cast<float>(g_gl_context.s_hr_alloc) /
                      static_cast<float>(g_gl_context.s_hr_scale)
                : 1.0f;
        postfx_note_center(g_gl_context.process.s_hr_fbo, g_gl_context.process.s_hr_tex,
                           static_cast<float>(glr::kVramW) * r, static_cast<float>(glr::kVramH) * r,
                           base_x, y, centre_w, h, wide_off, wide_w);
    }
    pres_record(glr::kPresentWide, base_x, y, wide_w, h, box.x, box.y, box.w, box.h);
    gpu_timeline_note(glr::kTimelinePresent, glr::kTimelineWide, base_x | y << 16);
    // The native-wide present keeps copying the window: without a blit from the window here,
    // llvmpipe was seen to lose the centre's mask stencil for a masked draw after the present.
    hold_capture_drawable();
    present_finish(glr::kPresentWide);
    gl_perf_present_exit(1);
    finish();
    gl_coh_note(kGlCohPresent, 0, y, wide_w - 1, y + h - 1);
    return 1;
}

} // namespace

// Both presents (a pair's too) end by applying a step that waited for them.
int gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
    // A published pair shown side by side takes the place of the displayed area.
    const int r = gl_stereo_present(x, y, w, h) || present_vram(x, y, w, h, smooth, force_4_3);
    // Placed in the wrapper so that it also runs after the early returns of present_vram, such as
    // a skipped or recorded frame.
    dyn_take_pending();
    return r;
}

int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth) {
    const int r = present_wide_fbo(base_x, y, h, smooth);
    dyn_take_pending();
    return r;
}
