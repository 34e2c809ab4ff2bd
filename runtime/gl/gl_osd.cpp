// The host's on-screen pictures over every finished present: the message and volume images, the
// rewind strip sliding in from the bottom, the menu picture over the whole window, then the host's
// own HUD and overlay drawing. Sizes follow the window: a 480-line window draws images 1:1.
// The host's pictures are read on the emulation thread only: a present recorded for the render
// thread carries copies of them, which the replay installs as the snapshot drawn there.
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "host_base/host_osd_layout.h"
#include "psx/gpu/rt_ring.h"

namespace {

// The pictures' texture, the pictures of the present being replayed on the render thread, and
// the host's overlay as it installed it.
struct GlOsdRecord {
    GLuint s_osd_tex = 0;
    int s_osd_w = 0, s_osd_h = 0;
    bool s_snapshot_valid = false;
    GlOsdFrame s_snapshot;
    struct {
        const GlHostOverlay* s_overlay = nullptr;
    } process;
};
constinit GlOsdRecord g_gl_osd{};

using Image = GlOsdImage;

// An image counts only with pixels and a size.
bool take(int (*source)(uint32_t**, int*, int*), Image& image) {
    image = Image{};
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (source == nullptr || source(&pixels, &w, &h) == 0 || pixels == nullptr || w <= 0 || h <= 0)
        return false;
    image = {pixels, w, h};
    return true;
}

// This frame's pictures: the snapshot on the render thread, else the host's.
bool frame_images(GlOsdFrame* f) {
    if (rt_on_render_thread()) {
        if (!g_gl_osd.s_snapshot_valid) return false;
        *f = g_gl_osd.s_snapshot;
        return true;
    }
    if (g_gl_osd.process.s_overlay == nullptr) return false;
    gl_osd_take_frame(f);
    return true;
}

} // namespace

void gl_osd_take_frame(GlOsdFrame* f) {
    *f = GlOsdFrame{};
    if (g_gl_osd.process.s_overlay == nullptr) return;
    f->needs = g_gl_osd.process.s_overlay->needs_present != nullptr
                   ? g_gl_osd.process.s_overlay->needs_present()
                   : 0;
    int (*const sources[kGlOsdImages])(uint32_t**, int*, int*) = {
        g_gl_osd.process.s_overlay->message_image, g_gl_osd.process.s_overlay->volume_image,
        g_gl_osd.process.s_overlay->rewind_image, g_gl_osd.process.s_overlay->menu_image};
    for (int i = 0; i < kGlOsdImages; ++i)
        if (take(sources[i], f->images[i])) f->flags |= 1u << i;
    f->slide = g_gl_osd.process.s_overlay->rewind_slide != nullptr
                   ? g_gl_osd.process.s_overlay->rewind_slide()
                   : 1.0f;
}

void gl_osd_set_snapshot(const GlOsdFrame* f) {
    g_gl_osd.s_snapshot_valid = f != nullptr;
    g_gl_osd.s_snapshot = f != nullptr ? *f : GlOsdFrame{};
}

void gl_osd_present_done() {
    if (g_gl_osd.process.s_overlay != nullptr &&
        g_gl_osd.process.s_overlay->present_done != nullptr)
        g_gl_osd.process.s_overlay->present_done();
}

void gl_renderer_set_host_overlay(const GlHostOverlay* overlay) {
    g_gl_osd.process.s_overlay = overlay;
}

bool gl_host_overlay_needs_present() {
    if (rt_on_render_thread()) return g_gl_osd.s_snapshot_valid && g_gl_osd.s_snapshot.needs != 0;
    return g_gl_osd.process.s_overlay != nullptr &&
           g_gl_osd.process.s_overlay->needs_present != nullptr &&
           g_gl_osd.process.s_overlay->needs_present() != 0;
}

void gl_osd_reset() {
    g_gl_osd.s_osd_tex = 0;
    g_gl_osd.s_osd_w = g_gl_osd.s_osd_h = 0;
}

void gl_draw_osd_image(const uint32_t* pixels, int tw, int th, int dw, int dh, int x, int y, int W,
                       int H) {
    if (pixels == nullptr || tw <= 0 || th <= 0 || dw <= 0 || dh <= 0 || W <= 0 || H <= 0 ||
        g_gl_present_program.process.s_present.prog == 0)
        return;
    const int draw_w = x + dw <= W ? dw : W - x;
    const int draw_h = y + dh <= H ? dh : H - y;
    if (draw_w <= 0 || draw_h <= 0) return;
    if (g_gl_osd.s_osd_tex == 0 || tw != g_gl_osd.s_osd_w || th != g_gl_osd.s_osd_h) {
        if (g_gl_osd.s_osd_tex != 0) g_gl_api.p_glDeleteTextures(1, &g_gl_osd.s_osd_tex);
        g_gl_osd.s_osd_tex = gl_make_texture(GL_RGBA8, tw, th, GL_BGRA, GL_UNSIGNED_BYTE);
        g_gl_osd.s_osd_w = tw;
        g_gl_osd.s_osd_h = th;
    }
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, g_gl_osd.s_osd_tex);
    g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    g_gl_api.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g_gl_api.p_glDisable(GL_SCISSOR_TEST);
    g_gl_api.p_glDisable(GL_STENCIL_TEST);
    g_gl_api.p_glDisable(GL_DEPTH_TEST);
    g_gl_api.p_glDisable(GL_BLEND);
    g_gl_api.p_glViewport(x, H - y - draw_h, draw_w, draw_h);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    present_program_draw(glr::PictureDraw{});
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_draw_host_overlays() {
    if (g_gl_context.s_ctx == nullptr || g_gl_present_program.process.s_present.prog == 0) return;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    GlOsdFrame f;
    if (W <= 0 || H <= 0 || !frame_images(&f)) return;
    const int k = osd_scale(H);
    const int m = osd_margin(k);
    const auto flagged = [&](int i) { return (f.flags & (1u << i)) != 0; };
    if (flagged(kGlOsdMessage)) {
        const Image& image = f.images[kGlOsdMessage];
        gl_draw_osd_image(image.pixels, image.w, image.h, image.w * k, image.h * k, m, m, W, H);
    }
    if (flagged(kGlOsdVolume)) {
        const Image& image = f.images[kGlOsdVolume];
        const OsdRect r = osd_volume_rect(image.w, image.h, W, H, k);
        gl_draw_osd_image(image.pixels, image.w, image.h, r.w, r.h, r.x, r.y, W, H);
    }
    if (flagged(kGlOsdRewind)) {
        const Image& image = f.images[kGlOsdRewind];
        const OsdRect r = osd_rewind_rect(image.h, W, H, f.slide);
        gl_draw_osd_image(image.pixels, image.w, image.h, r.w, r.h, r.x, r.y, W, H);
    }
    if (flagged(kGlOsdMenu)) {
        const Image& image = f.images[kGlOsdMenu];
        gl_draw_osd_image(image.pixels, image.w, image.h, W, H, 0, 0, W, H);
    }
    // The host's draw callbacks and its presented notice are main-thread code: on the render
    // thread the recording side told the host when it recorded the present.
    if (rt_on_render_thread() || g_gl_osd.process.s_overlay == nullptr) return;
    if (g_gl_osd.process.s_overlay->hud_draw != nullptr) g_gl_osd.process.s_overlay->hud_draw(W, H);
    if (g_gl_osd.process.s_overlay->overlay_draw != nullptr)
        g_gl_osd.process.s_overlay->overlay_draw(W, H);
    gl_osd_present_done();
}
