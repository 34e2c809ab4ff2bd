// Presentation: the picture box, drawing a texture rectangle into the window, the CPU picture,
// blank and held pictures, the bezel, the present record and the presentation settings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/content/fmv_hd.h"
#include "psx/trace/host_gpu_timeline.h"

// Draws pictures into the window's framebuffer, swaps, and keeps the means to show the last
// picture again. A present clears the target, fits a box, draws a textured quad, notes the result
// with pres_record, captures or defers a held picture, and then swaps in present_finish. That
// order matters, because the probe and the capture read the window's back buffer, whose contents
// are no longer defined after a swap. Settings, texture names and held state live in g_gl_present,
// so the drawing helpers read their gamma, scanlines, bezel and target framebuffer from there
// rather than from parameters.
constinit GlPresentRecord g_gl_present{};
std::atomic<uint64_t> s_fg_flips{0};

namespace {

constexpr int kPresRingSize = 4096;
// Start values of s_force_present_remaining, which present_finish lowers by one for each swap made
// through it.
constexpr int kForcedAfterInvalidate = 8;
constexpr int kForcedAfterGamma = 2;
constexpr int kFmvFilterMax = 3;
constexpr float kGammaMin = 0.5f, kGammaMax = 3.0f, kGammaSnap = 0.005f;
constexpr int kAspect43Num = 4, kAspect43Den = 3;
// Pictures of fewer lines than this are shown at their share of a 240-line screen.
constexpr int kFullScreenLines = 240, kShortPictureLines = 192;
// Source scales from which a large shrink resolves by area, and the shrink that asks for it.
constexpr int kAreaResolveMinScale = 2;
// Source texels per window pixel, on either axis, above which area resolving starts. The
// comparison is strict, so exactly 1.25 keeps the ordinary filter.
constexpr float kAreaResolveRatio = 1.25f;
constexpr int kSharpArea = 3;

// The present ring, apart from the component's record so that it stays zero pages.
struct GlPresentRingRecord {
    GlPresRecord s_pres_ring[kPresRingSize];
    // Presents recorded so far, never wrapped to the ring size. The slot is this number modulo
    // kPresRingSize, so record 4096 overwrites slot 0.
    uint64_t s_pres_seq;
};
constinit GlPresentRingRecord g_gl_present_ring{};

bool pres_probe_on() {
    // A negative value means the switch has not been read yet. The answer is then cached as 0 or
    // 1, so a later change of the switch has no effect here.
    if (g_gl_present.s_pres_probe < 0) {
        g_gl_present.s_pres_probe = fenwarp_switch::PSX_GL_PRESENT_PROBE() ? 1 : 0;
    }
    return g_gl_present.s_pres_probe == 1;
}

int16_t i16(int v) {
    return static_cast<int16_t>(v);
}

// Ends a deferred window picture: a bezel kept for it goes.
void hold_end_redraw() {
    GlPresentRecord& g = g_gl_present;
    g.s_hold_redraw = 0;
    // Deleting needs a live context. Without one the name is only dropped, since the texture went
    // with its context.
    if (g.s_hold_old_bezel != 0 && g_gl_context.s_ctx != nullptr)
        g_gl_api.p_glDeleteTextures(1, &g.s_hold_old_bezel);
    g.s_hold_old_bezel = 0;
}

// Drops the held picture.
void hold_forget() {
    // Kind 0 means nothing is held. Only the reference is cleared: s_hold_tex and its framebuffer
    // stay allocated for the next capture.
    g_gl_present.s_hold_kind = 0;
    hold_end_redraw();
    g_gl_present.s_hold_image_tex = 0;
    g_gl_present.s_hold_image_w = g_gl_present.s_hold_image_h = 0;
}

// A w x h colour texture (`internal` format, laid out as `format`) and its framebuffer, made
// again when the size changes.
void ensure_surface(GLuint* tex, GLuint* fbo, int* tw, int* th, int w, int h, GLint internal,
                    GLenum format) {
    // Unchanged size is the common case and touches no GL state. On the other path framebuffer 0
    // is left bound, so a caller must bind its own target afterwards.
    if (*tex != 0 && *tw == w && *th == h) return;
    // The framebuffer is generated once, with the first texture. Later size changes replace only
    // the texture and attach the new one to the same framebuffer.
    if (*tex == 0) g_gl_api.p_glGenFramebuffers(1, fbo);
    if (*tex != 0) g_gl_api.p_glDeleteTextures(1, tex);
    *tex = gl_make_texture(internal, w, h, format, GL_UNSIGNED_BYTE);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *tw = w;
    *th = h;
}

void hold_ensure_tex(int w, int h) {
    // The window's own layout (blue, green, red, no alpha), so that the copy of the window is a
    // plain copy rather than a conversion; the held picture is drawn opaque from its colours.
    GlPresentRecord& g = g_gl_present;
    // Sizes are raised to at least 1, so a degenerate request still gives a texture that can be
    // attached.
    ensure_surface(&g.s_hold_tex, &g.s_hold_fbo, &g.s_hold_tw, &g.s_hold_th, std::max(w, 1),
                   std::max(h, 1), GL_RGB8, GL_BGRA);
}

// The picture box of a picture with its own aspect (w:h) in a W x H window.
glr::WindowRect fit_aspect(int W, int H, int num, int den) {
    // Tries the full window width first and falls back to the full height when that is too tall.
    // For 4:3 in 1920 x 1080, the height would be 1440, so the box becomes 1440 x 1080 at x = 240.
    // Both num and den must be positive, which gl_renderer_set_display_aspect ensures for the
    // values it stores.
    glr::WindowRect r;
    r.w = W;
    // The product is formed in 64 bits because width times an arbitrary aspect term can exceed an
    // int.
    r.h = static_cast<int>(static_cast<int64_t>(W) * den / num);
    if (r.h > H) {
        r.h = H;
        r.w = static_cast<int>(static_cast<int64_t>(H) * num / den);
    }
    r.x = (W - r.w) / 2;
    r.y = (H - r.h) / 2;
    return r;
}

// A w x h picture fitted into a W x H window keeping its own aspect, centred.
glr::WindowRect fit_picture(int W, int H, int w, int h) {
    glr::WindowRect r{0, 0, W, H};
    // Compares w/h with W/H by cross-multiplying, which avoids rounding. For 640 x 480 in 1280 x
    // 720, 460800 is below 614400, so the width becomes 460800 / 480 = 960 and x = 160. With
    // non-negative sizes the divisor in either branch cannot be zero, since the larger product
    // contains it.
    const int64_t lhs = static_cast<int64_t>(w) * H, rhs = static_cast<int64_t>(h) * W;
    if (lhs < rhs) {
        // An extremely narrow picture would round to zero here, so one pixel is kept.
        r.w = std::max(1, static_cast<int>(lhs / h));
        r.x = (W - r.w) / 2;
    } else if (lhs > rhs) {
        r.h = std::max(1, static_cast<int>(rhs / w));
        r.y = (H - r.h) / 2;
    }
    return r;
}

// Shows the HD replacement of the movie frame `pixels` for this moment, letterboxed into the
// window; false when the pack has none (the console's frame is shown instead).
bool present_fmv_hd(const uint32_t* pixels, int width, int height, const FmvTimeline& moment, int W,
                    int H) {
    FmvHdFrame hd{};
    // A miss returns before any GL state has changed, so gl_renderer_present can carry on with the
    // console's own frame.
    if (!gpu_fmv_hd_lookup(pixels, width, height, 0, &moment, &hd)) return false;
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    if (g_gl_present.s_fmv_hd_tex == 0 || hd.width != g_gl_present.s_fmv_hd_w ||
        hd.height != g_gl_present.s_fmv_hd_h) {
        if (g_gl_present.s_fmv_hd_tex != 0)
            g_gl_api.p_glDeleteTextures(1, &g_gl_present.s_fmv_hd_tex);
        g_gl_present.s_fmv_hd_tex =
            gl_make_texture(GL_RGBA8, hd.width, hd.height, GL_RGBA, GL_UNSIGNED_BYTE);
        g_gl_present.s_fmv_hd_w = hd.width;
        g_gl_present.s_fmv_hd_h = hd.height;
        // New storage has no picture in it yet. Forgetting the serial makes the next test upload
        // the frame even if the same one was shown before the size change.
        g_gl_present.s_fmv_hd_serial = 0;
    }
    // A movie frame shown over several presents keeps its serial, so its pixels are uploaded once
    // and then only drawn again.
    if (hd.serial != g_gl_present.s_fmv_hd_serial) {
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_present.s_fmv_hd_tex);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hd.width, hd.height, GL_RGBA,
                                   GL_UNSIGNED_BYTE, hd.pixels);
        g_gl_present.s_fmv_hd_serial = hd.serial;
    }
    const glr::WindowRect r = fit_picture(W, H, hd.width, hd.height);
    present_target_quad(g_gl_present.s_fmv_hd_tex, static_cast<float>(hd.width),
                        static_cast<float>(hd.height), 0, 0, hd.width, hd.height, 1, r.x, r.y, r.w,
                        r.h, 1, 1, 1);
    // The record takes the console frame's size as its source, not the size of the replacement.
    // From here on this function completes the present itself, so the caller must return without
    // drawing or swapping again.
    pres_record(glr::kPresentCpu, 0, 0, width, height, r.x, r.y, r.w, r.h);
    hold_capture_drawable();
    present_finish(glr::kPresentCpu);
    return true;
}

} // namespace

// ---- Settings ----

int gl_renderer_set_display_aspect(int num, int den) {
    // One bad term discards both, because a ratio made of one new and one old term would be
    // meaningless. The stored values are therefore fit to divide by in fit_aspect.
    if (num <= 0 || den <= 0) {
        num = kAspect43Num;
        den = kAspect43Den;
    }
    g_gl_present.s_aspect_num = num;
    g_gl_present.s_aspect_den = den;
    return g_gl_present.s_aspect_num;
}

void gl_renderer_set_fmv_filter(unsigned filter) {
    // A value above 3 is ignored and the previous filter stays. In gl_renderer_present, 0 forces
    // nearest sampling, while 1 to 3 allow linear sampling and select sharpness 0 to 2.
    if (filter <= kFmvFilterMax) g_gl_present.s_fmv_filter_cfg = static_cast<int>(filter);
}

int gl_renderer_note_present_depth24(int flag) {
    // Read by gl_renderer_present, where it gates both the HD movie lookup and chroma smoothing.
    g_gl_present.s_present_d24 = flag ? 1 : 0;
    return g_gl_present.s_present_d24;
}

int gl_renderer_set_fmv_chroma_smoothing(int on) {
    g_gl_present.s_fmv_chroma = on ? 1 : 0;
    return g_gl_present.s_fmv_chroma;
}

int gl_renderer_fmv_chroma_smoothing() {
    return g_gl_present.s_fmv_chroma;
}

int gl_renderer_set_scanlines(int on, float strength) {
    g_gl_present.s_scanline_on = on ? 1 : 0;
    // NaN is tested first because std::clamp would let it through: its comparisons with both
    // limits are false.
    g_gl_present.s_scanline_strength =
        std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    return g_gl_present.s_scanline_on;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength != nullptr) *strength = g_gl_present.s_scanline_strength;
    return g_gl_present.s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    gl_rth_acquire("set_post_gamma");
    // Order matters: non-finite input becomes 1, then the range 0.5 to 3 is applied, then values
    // very near 1 become exactly 1. For example 1.004 is stored as 1.0, so a slider resting almost
    // at neutral counts as neutral.
    if (!std::isfinite(gamma)) gamma = 1.0f;
    gamma = std::clamp(gamma, kGammaMin, kGammaMax);
    if (std::fabs(gamma - 1.0f) <= kGammaSnap) gamma = 1.0f;
    // Setting the same gamma again must not drop the held picture or force further presents.
    if (gamma == g_gl_present.s_present_gamma) return;
    g_gl_present.s_present_gamma = gamma;
    present_dirty_all();
    g_gl_present.s_last_present_path = -1;
    g_gl_present.s_force_present_remaining = kForcedAfterGamma;
    // A captured window picture has the old gamma baked into its colours and is shown again
    // without correction, so it cannot follow the new value.
    hold_forget();
}

float gl_renderer_get_post_gamma() {
    return g_gl_present.s_present_gamma;
}

// ---- Shared steps of the presents ----

void gl_present_reset() {
    g_gl_present.s_present_tex = 0;
    g_gl_present.s_present_w = g_gl_present.s_present_h = 0;
    // The context's objects are gone with it: nothing is deleted.
    g_gl_present.s_hold_old_bezel = 0;
    // This must come after s_hold_old_bezel is zeroed. hold_forget ends the deferred picture,
    // which would otherwise delete that old name, and in a new context the same number may belong
    // to another texture.
    hold_forget();
    g_gl_present.s_hold_tex = g_gl_present.s_hold_fbo = 0;
    g_gl_present.s_hold_tw = g_gl_present.s_hold_th = 0;
    g_gl_present.s_hold_copy_tex = g_gl_present.s_hold_copy_fbo = 0;
    g_gl_present.s_hold_copy_w = g_gl_present.s_hold_copy_h = 0;
    // The bezel's pixels are not kept on the CPU side here, so after a reset gl_renderer_has_bezel
    // reports 0 until gl_renderer_set_bezel is called again.
    g_gl_present.s_bezel_tex = 0;
    g_gl_present.s_fmv_hd_tex = 0;
    g_gl_present.s_fmv_hd_w = g_gl_present.s_fmv_hd_h = 0;
    g_gl_present.s_fmv_hd_serial = 0;
    gl_osd_reset();
    gl_interp_forget_gl();
    // No present kind is -1, so this marks that there is no last path.
    g_gl_present.s_last_present_path = -1;
    g_gl_present.s_force_present_remaining = 0;
    present_dirty_all();
}

void gl_window_size(int* w, int* h) {
    *w = *h = 0;
    if (g_gl_context.s_win != nullptr) SDL_GetWindowSizeInPixels(g_gl_context.s_win, w, h);
    // If either dimension is unusable both become 0, so callers never see a half-valid size. Both
    // pointers must be non-null, as they are written unconditionally.
    if (*w <= 0 || *h <= 0) *w = *h = 0;
}

glr::WindowRect present_fit(int W, int H, int force_4_3) {
    return force_4_3 ? fit_aspect(W, H, kAspect43Num, kAspect43Den)
                     : fit_aspect(W, H, g_gl_present.s_aspect_num, g_gl_present.s_aspect_den);
}

void present_clear_window(int W, int H, const glr::WindowRect& box) {
    // The target is 0, the window, except while hold_draw_steps redirects drawing into a texture's
    // framebuffer.
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_present.s_present_target);
    // The states are switched off even when the clear is skipped, since the quad that follows
    // relies on them. A scissor left enabled would also clip the clear.
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glViewport(0, 0, W, H);
    // A box that fills the window will be overdrawn completely, so clearing is wasted work.
    // Callers that want the clear regardless pass an empty rectangle.
    if (box.w == W && box.h == H) return;
    g_gl_api.p_glClearColor(0, 0, 0, 1);
    g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
}

// Source coordinates and tex_w, tex_h are in native units, and source_scale says how many real
// texels stand for one unit. vram_orientation means that the texture's first row is the top of the
// picture; a copy of the window has its first row at the bottom and passes 0.
void present_target_quad(GLuint texture, float tex_w, float tex_h, int src_x, int src_y, int src_w,
                         int src_h, int linear, int dst_x, int dst_y, int dst_w, int dst_h,
                         int vram_orientation, int gamma, int source_scale) {
    // Guards the divisions by dst_w and dst_h in the test below, and by src_w and src_h in the
    // area settings.
    const bool sized = src_w > 0 && src_h > 0 && dst_w > 0 && dst_h > 0;
    // Measures real texels per window pixel. A 320-unit source at scale 4 drawn 640 pixels wide
    // gives 4 * 320 / 640 = 2, so it resolves by area; at scale 2 the result is 1 and it does not.
    // A source at scale 1 never does, however much it shrinks.
    const bool area = source_scale >= kAreaResolveMinScale && sized &&
                      (static_cast<float>(source_scale) * src_w / dst_w > kAreaResolveRatio ||
                       static_cast<float>(source_scale) * src_h / dst_h > kAreaResolveRatio);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_present.s_present_target);
    g_gl_api.p_glViewport(dst_x, dst_y, dst_w, dst_h);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, texture);
    // Area resolving asks for linear sampling even if the caller wanted nearest.
    const GLint filter = linear || area ? GL_LINEAR : GL_NEAREST;
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    glr::PictureDraw d;
    d.gamma = gamma ? g_gl_present.s_present_gamma : 1.0f;
    if (area) {
        d.sharp = kSharpArea;
        // The sizes go from native units to real texels, and sharp_scale becomes window pixels per
        // real texel, the inverse of the ratio tested above. In the example of 320 units at scale
        // 4 into 640 pixels it is 0.5.
        d.tex_size[0] = tex_w * static_cast<float>(source_scale);
        d.tex_size[1] = tex_h * static_cast<float>(source_scale);
        d.sharp_scale[0] = static_cast<float>(dst_w) / (static_cast<float>(source_scale) * src_w);
        d.sharp_scale[1] = static_cast<float>(dst_h) / (static_cast<float>(source_scale) * src_h);
    }
    // Tying scanlines to the orientation keeps them off captured window pictures, which already
    // contain them and would otherwise get them twice.
    if (vram_orientation && g_gl_present.s_scanline_on && dst_h > 0 && src_h > 0) {
        d.scanline_strength = g_gl_present.s_scanline_strength;
        d.scanline_lines = tex_h;
        d.scanline_scale = static_cast<float>(dst_h) / static_cast<float>(src_h);
    }
    // Half a real texel, in native units: 0.5 at scale 1 and 0.125 at scale 4. The coordinates
    // then run from the centre of the first texel to the centre of the last, so linear filtering
    // at the edge does not mix in neighbouring texture content. For 320 units from x = 0 in a
    // 1024-wide texture at scale 1 that is 0.5/1024 to 319.5/1024.
    const float k = source_scale >= 2 ? 0.5f / static_cast<float>(source_scale) : 0.5f;
    const float top = (static_cast<float>(src_y) + k) / tex_h;
    const float bottom = (static_cast<float>(src_y + src_h) - k) / tex_h;
    d.uv[0] = (static_cast<float>(src_x) + k) / tex_w;
    d.uv[2] = (static_cast<float>(src_x + src_w) - k) / tex_w;
    // uv[1] belongs to the top edge of the drawn box and uv[3] to the bottom edge, so swapping
    // them flips the picture.
    d.uv[1] = vram_orientation ? top : bottom;
    d.uv[3] = vram_orientation ? bottom : top;
    present_program_draw(d);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
}

void present_picture_quad(const GlPictureQuad& q) {
    // The bezel comes first because it is drawn over the whole window; the picture then covers its
    // middle.
    present_bezel(q.W, q.H, q.box.x, q.box.y, q.box.w, q.box.h);
    present_target_quad(q.tex, q.tex_w, q.tex_h, q.src_x, q.src_y, q.src_w, q.src_h, q.smooth,
                        q.box.x, q.box.y, q.box.w, q.box.h, 1, 1, q.scale);
}

void present_bezel(int W, int H, int ox, int oy, int pw, int ph) {
    if (W <= 0 || H <= 0 || g_gl_present.s_bezel_tex == 0) return;
    // With no margin around the picture the bezel would be hidden entirely, so it is not drawn.
    if (ox <= 0 && oy <= 0 && pw >= W && ph >= H) return;
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_present.s_present_target);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glViewport(0, 0, W, H);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_present.s_bezel_tex);
    present_program_draw(glr::PictureDraw{});
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
}

// Called after the picture is drawn and before the swap. Besides logging, it runs post-processing
// for the three kinds listed, so a window capture made afterwards can include that result. The
// destination may be changed by gl_stereo_share_local, and the ring stores the changed rectangle.
void pres_record(int kind, int src_x, int src_y, int src_w, int src_h, int dst_x, int dst_y,
                 int dst_w, int dst_h) {
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    gl_host_telemetry_compose(src_w, src_h, W, H, dst_w, dst_h);
    if ((kind == glr::kPresentVram || kind == glr::kPresentWide || kind == glr::kPresentInterp) &&
        postfx_wanted())
        postfx_present(kind != glr::kPresentInterp, 1, dst_x, dst_y, dst_w, dst_h);
    if (kind != glr::kPresentPair) gl_stereo_share_local(&dst_x, &dst_y, &dst_w, &dst_h);
    gl_openxr_note_present(kind, dst_x, dst_y, dst_w, dst_h);
    GlPresRecord& r = g_gl_present_ring.s_pres_ring[g_gl_present_ring.s_pres_seq % kPresRingSize];
    // The slot may hold a record from 4096 presents ago. Clearing it keeps old probe colours and
    // errors out of a record made with the probe off.
    r = GlPresRecord{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    // Kept in 32 bits, so the milliseconds wrap after about 49.7 days.
    r.ms = static_cast<uint32_t>(SDL_GetTicks());
    r.kind = static_cast<uint8_t>(kind);
    const int16_t src[4] = {i16(src_x), i16(src_y), i16(src_w), i16(src_h)};
    const int16_t dst[4] = {i16(dst_x), i16(dst_y), i16(dst_w), i16(dst_h)};
    std::memcpy(r.src, src, sizeof src);
    std::memcpy(r.dst, dst, sizeof dst);
    // glReadPixels into client memory makes the CPU wait for the GPU, so the samples are taken
    // only when the probe is on.
    if (pres_probe_on()) {
        uint8_t px[4] = {};
        if (dst_w > 0 && dst_h > 0) {
            g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // One pixel at the centre of the destination, read from the back buffer after the
            // picture and any post-processing were drawn.
            g_gl_api.p_glReadPixels(dst_x + dst_w / 2, dst_y + dst_h / 2, 1, 1, GL_RGBA,
                                    GL_UNSIGNED_BYTE, px);
            std::memcpy(r.window_rgb, px, sizeof r.window_rgb);
        }
        if (kind == glr::kPresentVram) {
            g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
            // The source centre is in native units and the surface is larger by s_hr_scale, so
            // both coordinates are multiplied. At scale 4, a 320 x 240 source at the origin is
            // sampled at (640, 480).
            g_gl_api.p_glReadPixels((src_x + src_w / 2) * g_gl_context.s_hr_scale,
                                    (src_y + src_h / 2) * g_gl_context.s_hr_scale, 1, 1, GL_RGBA,
                                    GL_UNSIGNED_BYTE, px);
            std::memcpy(r.source_rgb, px, sizeof r.source_rgb);
            // Tells a source sample that was read as black from one that was not taken, as for the
            // other kinds.
            r.source_read = 1;
            g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        r.gl_error = static_cast<int16_t>(g_gl_api.p_glGetError());
    }
    // Advanced only once the record is complete, as the count is what makes a slot readable
    // through gl_renderer_pres_get.
    ++g_gl_present_ring.s_pres_seq;
}

namespace {

// The held picture becomes the hold texture's W x H window picture.
void hold_take_window_picture(int W, int H) {
    // Kind 1 is a finished window image with gamma, scanlines and bezel already in its pixels. The
    // hold texture must have been filled before this call, which also ends any deferred redraw.
    g_gl_present.s_hold_kind = 1;
    hold_end_redraw();
    // A borrowed name: nothing is deleted through s_hold_image_tex, which can also name a texture
    // passed to hold_publish.
    g_gl_present.s_hold_image_tex = g_gl_present.s_hold_tex;
    g_gl_present.s_hold_image_w = W;
    g_gl_present.s_hold_image_h = H;
    g_gl_present.s_hold_force_4_3 = 0;
    g_gl_present.s_hold_linear = 0;
}

// Draws the deferred window picture's steps into framebuffer `target` as its present drew them.
void hold_draw_steps(GLuint target) {
    GlPresentRecord& g = g_gl_present;
    const GlPictureQuad& q = g.s_hold_quad;
    // The drawing helpers read scanlines and bezel from the shared record, so the current values
    // are saved, replaced by those of the original present and put back at the end. Gamma needs no
    // such swap, because changing it drops the held picture.
    const int scanline_on = g_gl_present.s_scanline_on;
    const float scanline_strength = g_gl_present.s_scanline_strength;
    const GLuint bezel = g.s_bezel_tex;
    g_gl_present.s_scanline_on = q.scanline_on;
    g_gl_present.s_scanline_strength = q.scanline_strength;
    g.s_bezel_tex = q.bezel;
    g.s_present_target = target;
    present_clear_window(q.W, q.H, q.box);
    present_picture_quad(q);
    // The target must return to the window here, or every later present would draw into the hold
    // texture.
    g.s_present_target = 0;
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_present.s_scanline_on = scanline_on;
    g_gl_present.s_scanline_strength = scanline_strength;
    g.s_bezel_tex = bezel;
}

// Draws a deferred window picture into the hold texture, for a window of another size. The
// window's rasterisation may round an interpolated coordinate differently from a texture's, so
// a held present at the same size draws the steps into the window instead.
void hold_redraw() {
    GlPresentRecord& g = g_gl_present;
    // Does nothing unless a quad is deferred. Afterwards the picture is an ordinary captured image
    // at its old window size, which gl_renderer_present_hold_last fits into the new one.
    if (!g.s_hold_redraw) return;
    hold_ensure_tex(g.s_hold_quad.W, g.s_hold_quad.H);
    hold_draw_steps(g.s_hold_fbo);
    hold_take_window_picture(g.s_hold_quad.W, g.s_hold_quad.H);
}

// Native texels of margin the copy keeps around the quad's source rectangle, for filters
// reading next to its edge.
constexpr int kHoldCopyMargin = 4;
// The largest source (texels) the copy is made for: the surface at 4x. A larger one would double
// a large share of the renderer's memory, so its window is copied instead.
constexpr int kHoldCopyMaxScale = 4;
// The product starts in 64 bits. At 4x on both axes the limit is 16 times the native texel count.
constexpr int64_t kHoldCopyMaxTexels =
    int64_t{glr::kVramW} * glr::kVramH * kHoldCopyMaxScale * kHoldCopyMaxScale;

// The texels [lo, hi) of a texture `size` texels across standing for `units` native units.
void copy_span(int from, int count, float units, int size, int* lo, int* hi) {
    // Both ends are widened by the margin and rounded outwards, then kept inside the texture. For
    // from = 320, count = 320, units = 1024 and size = 4096, there are 4 texels per unit, giving
    // 316 * 4 = 1264 to 644 * 4 = 2576.
    const float per_unit = static_cast<float>(size) / units;
    *lo = std::clamp(static_cast<int>(std::floor((from - kHoldCopyMargin) * per_unit)), 0, size);
    *hi = std::clamp(static_cast<int>(std::ceil((from + count + kHoldCopyMargin) * per_unit)), 0,
                     size);
}

} // namespace

void hold_capture_drawable() {
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    // An early return leaves the earlier held picture as it was.
    if (g_gl_context.s_ctx == nullptr || W <= 0 || H <= 0) return;
    hold_ensure_tex(W, H);
    // Framebuffer 0 is the window, so this has to run after everything meant to be held is drawn
    // and before the swap.
    gl_blit_rect(0, g_gl_present.s_hold_fbo, 0, 0, 0, 0, W, H);
    hold_take_window_picture(W, H);
}

// Holds a picture by copying the part of its source that was used and remembering how it was
// drawn, instead of copying the whole window. The window image is rebuilt from these only when a
// held present needs it. src_fbo must have q.tex's contents, as the copy is read through it.
void hold_defer_quad(GLuint src_fbo, const GlPictureQuad& q) {
    GlPresentRecord& g = g_gl_present;
    // The stored steps contain only the bezel and the quad. Post-processing or a stereo pair adds
    // more to the window than they can reproduce, so the finished window is copied instead.
    if (postfx_wanted() || gl_stereo_mode() == kStereoModeLocalPair || q.W <= 0 || q.H <= 0) {
        hold_capture_drawable();
        return;
    }
    // The source's size, leaving the texture bound where the drawing left it.
    GLint w = 0, h = 0, bound = 0;
    g_gl_api.p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, q.tex);
    g_gl_api.p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    g_gl_api.p_glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Compares real texels, not native units, and also covers a texture without storage, which
    // reports a size of 0.
    if (w <= 0 || h <= 0 || int64_t{w} * h > kHoldCopyMaxTexels) {
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        hold_capture_drawable();
        return;
    }
    // The copy has the full size of the source although only part of it is filled, so the quad's
    // coordinates remain valid without any conversion.
    ensure_surface(&g.s_hold_copy_tex, &g.s_hold_copy_fbo, &g.s_hold_copy_w, &g.s_hold_copy_h, w, h,
                   GL_RGBA8, GL_RGBA);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    int x0, x1, y0, y1;
    copy_span(q.src_x, q.src_w, q.tex_w, w, &x0, &x1);
    copy_span(q.src_y, q.src_h, q.tex_h, h, &y0, &y1);
    // Source and destination positions are equal, which keeps every texel where the quad expects
    // it.
    gl_blit_rect(src_fbo, g.s_hold_copy_fbo, x0, y0, x0, y0, x1 - x0, y1 - y0);
    // Ends the previous deferral before its quad is overwritten, releasing a replaced bezel that
    // was kept alive for it.
    hold_end_redraw();
    g.s_hold_quad = q;
    // The quad must name the copy: the original texture may be drawn over before the picture is
    // shown again.
    g.s_hold_quad.tex = g.s_hold_copy_tex;
    g.s_hold_quad.scanline_on = g_gl_present.s_scanline_on;
    g.s_hold_quad.scanline_strength = g_gl_present.s_scanline_strength;
    // Only the name is stored. gl_renderer_set_bezel therefore keeps this texture alive if the
    // bezel is replaced while the quad is deferred.
    g.s_hold_quad.bezel = g.s_bezel_tex;
    g.s_hold_kind = 1;
    // While this is set the s_hold_image fields may be out of date; hold_redraw refreshes them
    // before they are used.
    g.s_hold_redraw = 1;
}

void hold_publish_copy(GLuint fbo, const GlRect& from, const GlRect& to, int force_4_3,
                       int smooth) {
    hold_ensure_tex(to.w, to.h);
    const bool scaled = from.w != to.w || from.h != to.h;
    // Linear filtering is used only if the copy really changes size. At equal size nearest gives
    // an exact copy.
    gl_blit(fbo, from, g_gl_present.s_hold_fbo, to, GL_COLOR_BUFFER_BIT,
            smooth && scaled ? GL_LINEAR : GL_NEAREST);
    hold_publish(g_gl_present.s_hold_tex, g_gl_present.s_hold_tw, g_gl_present.s_hold_th, force_4_3,
                 smooth);
}

void hold_publish(GLuint tex, int w, int h, int force_4_3, int linear) {
    // Kind 2 is a source picture rather than a window image, so aspect, gamma and scanlines are
    // applied when it is shown. The texture is referenced and not copied, so it must stay alive
    // for as long as it is held.
    g_gl_present.s_hold_kind = 2;
    hold_end_redraw();
    g_gl_present.s_hold_image_tex = tex;
    g_gl_present.s_hold_image_w = w;
    g_gl_present.s_hold_image_h = h;
    g_gl_present.s_hold_force_4_3 = force_4_3;
    g_gl_present.s_hold_linear = linear;
}

void present_finish(int kind) {
    gl_host_latency_mark(kLatencySwapBegin);
    gl_swap_with_osd();
    gl_host_latency_mark(kLatencySwapEnd);
    ++g_gl_present.s_probe_swap;
    // Each swap made here uses up one forced present. Held presents swap without this function and
    // leave both the count and the last path alone.
    if (g_gl_present.s_force_present_remaining > 0) --g_gl_present.s_force_present_remaining;
    g_gl_present.s_last_present_path = kind;
}

// ---- The presents of CPU pictures, blank and held pictures ----

void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int force_4_3,
                         int crop_width, uint64_t cycles, uint32_t frame, uint64_t fmv_epoch,
                         uint64_t stream_generation, int32_t stream_start_lba,
                         int32_t delivered_lba, uint32_t decode_count) {
    gl_rth_acquire("present");
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok) return;
    gl_interp_reset();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    glr::WindowRect box = present_fit(W, H, force_4_3);
    // The empty rectangle forces a clear, because the box may still shrink below for short or
    // cropped pictures.
    present_clear_window(W, H, glr::WindowRect{});
    const bool sized = pixels != nullptr && width > 0 && height > 0;
    if (!g_gl_present.s_present_d24) {
        gpu_fmv_hd_reset_tracking();
    } else if (sized) {
        const FmvTimeline moment{cycles,           frame,         fmv_epoch,   stream_generation,
                                 stream_start_lba, delivered_lba, decode_count};
        // A true result means the replacement was drawn, recorded, captured and swapped already.
        if (present_fmv_hd(pixels, width, height, moment, W, H)) return;
    }
    if (height >= 1 && height < kShortPictureLines) {
        const int full = box.h;
        // Gives a short picture the same line height as a 240-line one and centres it. With a box
        // 1080 high, 160 lines take 160 * 1080 / 240 = 720 pixels, and the box moves down by 180.
        // Pictures of 192 lines or more fill the box.
        box.h = std::max(1, height * full / kFullScreenLines);
        box.y += (full - box.h) / 2;
    }
    const bool crop = crop_width > 0 && crop_width < width;
    // Narrows the box by the cropped share, so the remaining pixels keep their width. Showing 320
    // of 368 columns in a box 1440 wide gives 1252 pixels.
    if (crop)
        box.w = std::max(1, static_cast<int>(static_cast<int64_t>(crop_width) * box.w / width));

    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    if (sized) {
        // Storage is made again only when the size changes; the pixels are uploaded on each call
        // that has any.
        if (g_gl_present.s_present_tex == 0 || width != g_gl_present.s_present_w ||
            height != g_gl_present.s_present_h) {
            if (g_gl_present.s_present_tex != 0)
                g_gl_api.p_glDeleteTextures(1, &g_gl_present.s_present_tex);
            g_gl_present.s_present_tex =
                gl_make_texture(GL_RGBA8, width, height, GL_BGRA, GL_UNSIGNED_BYTE);
            g_gl_present.s_present_w = width;
            g_gl_present.s_present_h = height;
        }
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_present.s_present_tex);
        g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                                   pixels);
    }
    const GLint filter = smooth && g_gl_present.s_fmv_filter_cfg >= 1 ? GL_LINEAR : GL_NEAREST;
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_present.s_present_tex);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);

    glr::PictureDraw d;
    d.gamma = g_gl_present.s_present_gamma;
    if (sized) {
        // Settings 1, 2 and 3 become 0, 1 and 2, so a movie filter never reaches kSharpArea, which
        // is 3.
        if (g_gl_present.s_fmv_filter_cfg >= 1) d.sharp = g_gl_present.s_fmv_filter_cfg - 1;
        d.tex_size[0] = static_cast<float>(width);
        d.tex_size[1] = static_cast<float>(height);
        d.sharp_scale[0] = static_cast<float>(box.w) / static_cast<float>(width);
        d.sharp_scale[1] = static_cast<float>(box.h) / static_cast<float>(height);
        if (g_gl_present.s_scanline_on) {
            d.scanline_strength = g_gl_present.s_scanline_strength;
            d.scanline_lines = static_cast<float>(height);
            d.scanline_scale = static_cast<float>(box.h) / static_cast<float>(height);
        }
        // The texture still holds the full width, so the crop is made by ending the coordinates
        // early: 320 of 368 columns ends at about 0.87.
        const float right =
            crop ? static_cast<float>(crop_width) / static_cast<float>(width) : 1.0f;
        d.uv[0] = 0.5f / static_cast<float>(width);
        d.uv[2] = right - 0.5f / static_cast<float>(width);
        d.uv[1] = 0.5f / static_cast<float>(height);
        d.uv[3] = 1.0f - 0.5f / static_cast<float>(height);
        // Needs both the user's setting and a picture noted as 24-bit; the counter tells how many
        // presents used it.
        if (g_gl_present.s_fmv_chroma && g_gl_present.s_present_d24) {
            d.chroma = 1;
            ++g_gl_present.s_fmv_chroma_frames;
        }
    }
    g_gl_api.p_glViewport(box.x, box.y, box.w, box.h);
    // Without usable pixels nothing was uploaded and the draw settings keep their defaults, so a
    // texture from an earlier present is shown again if there is one.
    if (g_gl_present.s_present_tex != 0) present_program_draw(d);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(glr::kPresentCpu, 0, 0, width, height, box.x, box.y, box.w, box.h);
    hold_capture_drawable();
    present_finish(glr::kPresentCpu);
}

void gl_renderer_present_blank() {
    gl_rth_acquire("present_blank");
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok) return;
    gl_interp_reset();
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    present_clear_window(W, H, glr::WindowRect{});
    pres_record(glr::kPresentBlank, 0, 0, 0, 0, 0, 0, W, H);
    // The blank window becomes the held picture too, so a later held present does not bring back
    // the picture before it.
    hold_capture_drawable();
    present_finish(glr::kPresentBlank);
}

// Returns 1 after a swap and 0 when there was nothing to show or nowhere to show it, in which case
// no swap was made. It adds no entry to the present ring.
int gl_renderer_present_hold_last() {
    gl_rth_acquire("present_hold_last");
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    const GlPresentRecord& g = g_gl_present;
    // At the size it was made for, a deferred picture can be drawn straight into the window,
    // without going through the hold texture.
    const bool same_window = g.s_hold_redraw && g.s_hold_quad.W == W && g.s_hold_quad.H == H;
    // Runs before the checks below, since it fills in the kind, texture and size that they test. g
    // is a reference, so it sees the new values.
    if (g_gl_context.s_ctx != nullptr && g_gl_context.s_raster_ok && !same_window) hold_redraw();
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok || W <= 0 || H <= 0 ||
        (!same_window && (g.s_hold_kind == 0 || g.s_hold_image_tex == 0 || g.s_hold_image_w <= 0 ||
                          g.s_hold_image_h <= 0)))
        return 0;
    const int cw = g.s_hold_image_w, ch = g.s_hold_image_h;
    if (same_window) {
        hold_draw_steps(0);
    } else if (g.s_hold_kind == 1) {
        present_clear_window(W, H, glr::WindowRect{});
        const glr::WindowRect r = fit_picture(W, H, cw, ch);
        // Nearest sampling, window orientation and no gamma: this image was already corrected when
        // first drawn, so at an unchanged size it is reproduced as it was.
        present_target_quad(g_gl_present.s_hold_image_tex, static_cast<float>(cw),
                            static_cast<float>(ch), 0, 0, cw, ch, 0, r.x, r.y, r.w, r.h, 0, 0, 1);
    } else {
        present_clear_window(W, H, glr::WindowRect{});
        glr::WindowRect r = present_fit(W, H, g_gl_present.s_hold_force_4_3);
        present_target_quad(g_gl_present.s_hold_image_tex, static_cast<float>(cw),
                            static_cast<float>(ch), 0, 0, cw, ch, g_gl_present.s_hold_linear, r.x,
                            r.y, r.w, r.h, 1, 1, 1);
        gl_stereo_share_local(&r.x, &r.y, &r.w, &r.h);
        // Turns the picture into a captured window image, so further held presents repeat this
        // result instead of reading the published texture again.
        hold_capture_drawable();
    }
    gpu_timeline_note(glr::kTimelinePresent, glr::kTimelineHeld, 0);
    gl_host_latency_mark(kLatencySwapBegin);
    gl_swap_with_osd();
    gl_host_latency_mark(kLatencySwapEnd);
    ++g_gl_present.s_probe_swap;
    return 1;
}

void gl_renderer_invalidate_present() {
    gl_rth_acquire("invalidate_present");
    present_dirty_all();
    g_gl_present.s_last_present_path = -1;
    g_gl_present.s_force_present_remaining = kForcedAfterInvalidate;
    // Without this, a held present could still show a picture from before the invalidation.
    hold_forget();
    gl_interp_reset();
    gl_stereo_withdraw();
}

// Passing null or an empty size removes the bezel and counts as success. If the old texture is
// still used by a deferred picture, it passes to s_hold_old_bezel and is deleted when that picture
// ends. A second replacement during the same hold deletes its predecessor at once, since the quad
// does not refer to it.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height) {
    gl_rth_acquire("set_bezel");
    GlPresentRecord& g = g_gl_present;
    // A deferred held picture keeps the bezel it was presented with until it ends.
    if (g.s_hold_redraw && g.s_bezel_tex != 0 && g.s_hold_quad.bezel == g.s_bezel_tex &&
        g.s_hold_old_bezel == 0)
        g.s_hold_old_bezel = g.s_bezel_tex;
    else if (g.s_bezel_tex != 0 && g_gl_context.s_ctx != nullptr)
        g_gl_api.p_glDeleteTextures(1, &g.s_bezel_tex);
    g_gl_present.s_bezel_tex = 0;
    if (rgba == nullptr || width <= 0 || height <= 0) return 1;
    // The previous bezel is already gone at this point, so a 0 result leaves the window without
    // one.
    if (g_gl_context.s_ctx == nullptr || !g_gl_context.s_raster_ok) return 0;
    g_gl_present.s_bezel_tex = gl_make_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_present.s_bezel_tex);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                               rgba);
    g_gl_api.p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel() {
    return g_gl_present.s_bezel_tex != 0 ? 1 : 0;
}

// ---- Probes and the present ring ----

void gl_renderer_present_probe_reset() {
    gl_rth_acquire("present_probe_reset");
    g_gl_present.s_probe_skip = g_gl_present.s_probe_swap = g_gl_present.s_probe_dirty_marks = 0;
}

// Each counter is reset only if the caller asked for it, so a null pointer leaves that count
// running. The forced count is reported but not reset, because it still controls coming presents.
void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swapped, uint64_t* marks,
                                    int32_t* forced) {
    gl_rth_acquire("present_probe_take");
    if (skipped != nullptr) *skipped = g_gl_present.s_probe_skip;
    if (swapped != nullptr) *swapped = g_gl_present.s_probe_swap;
    if (marks != nullptr) *marks = g_gl_present.s_probe_dirty_marks;
    if (forced != nullptr) *forced = g_gl_present.s_force_present_remaining;
    if (skipped != nullptr) g_gl_present.s_probe_skip = 0;
    if (swapped != nullptr) g_gl_present.s_probe_swap = 0;
    if (marks != nullptr) g_gl_present.s_probe_dirty_marks = 0;
}

uint64_t gl_renderer_pres_total() {
    gl_rth_acquire("pres_total");
    // The count since the start, not limited to the 4096 records that can still be read.
    return g_gl_present_ring.s_pres_seq;
}

int gl_renderer_pres_get(uint64_t i, GlPresRecord* out) {
    gl_rth_acquire("pres_get");
    // Accepts only records that have not been overwritten. With 5000 recorded, 904 to 4999 are
    // available. Testing i against the count first keeps the unsigned subtraction from wrapping.
    // On failure out is left untouched.
    if (out == nullptr || i >= g_gl_present_ring.s_pres_seq ||
        g_gl_present_ring.s_pres_seq - i > kPresRingSize)
        return 0;
    *out = g_gl_present_ring.s_pres_ring[i % kPresRingSize];
    return 1;
}

int gl_renderer_fmv_hd_debug_json(char* buffer, int size) {
    gl_rth_acquire("fmv_hd_debug_json");
    return gpu_fmv_hd_debug_json(buffer, size);
}
