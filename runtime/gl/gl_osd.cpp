// The host's on-screen pictures over every finished present: the message and volume images, the
// rewind strip sliding in from the bottom, the menu picture over the whole window, then the host's
// own HUD and overlay drawing. Sizes follow the window: a 480-line window draws images 1:1.
// The host's pictures are read on the emulation thread only: presents replayed on the render
// thread carry no pictures of their own yet, so they draw none.
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "host/host_osd_layout.h"
#include "psx/gpu/rt_ring.h"

namespace {

const GlHostOverlay* s_overlay = nullptr;
GLuint s_osd_tex = 0;
int s_osd_w = 0, s_osd_h = 0;

struct Image {
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
};

// An image counts only with pixels and a size.
bool take(int (*source)(uint32_t**, int*, int*), Image& image) {
    if (source == nullptr) return false;
    image = Image{};
    return source(&image.pixels, &image.w, &image.h) != 0 && image.pixels != nullptr &&
           image.w > 0 && image.h > 0;
}

} // namespace

void gl_renderer_set_host_overlay(const GlHostOverlay* overlay) {
    s_overlay = overlay;
}

bool gl_host_overlay_needs_present() {
    return s_overlay != nullptr && !rt_on_render_thread() && s_overlay->needs_present != nullptr &&
           s_overlay->needs_present() != 0;
}

void gl_osd_reset() {
    s_osd_tex = 0;
    s_osd_w = s_osd_h = 0;
}

void gl_draw_osd_image(const uint32_t* pixels, int tw, int th, int dw, int dh, int x, int y, int W,
                       int H) {
    if (pixels == nullptr || tw <= 0 || th <= 0 || dw <= 0 || dh <= 0 || W <= 0 || H <= 0 ||
        s_present.prog == 0)
        return;
    const int draw_w = x + dw <= W ? dw : W - x;
    const int draw_h = y + dh <= H ? dh : H - y;
    if (draw_w <= 0 || draw_h <= 0) return;
    if (s_osd_tex == 0 || tw != s_osd_w || th != s_osd_h) {
        if (s_osd_tex != 0) p_glDeleteTextures(1, &s_osd_tex);
        s_osd_tex = gl_make_texture(GL_RGBA8, tw, th, GL_BGRA, GL_UNSIGNED_BYTE);
        s_osd_w = tw;
        s_osd_h = th;
    }
    p_glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_BLEND);
    p_glViewport(x, H - y - draw_h, draw_w, draw_h);
    p_glActiveTexture(GL_TEXTURE0);
    present_program_draw(glr::PictureDraw{});
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_draw_host_overlays() {
    if (s_overlay == nullptr || s_ctx == nullptr || s_present.prog == 0 || rt_on_render_thread())
        return;
    int W = 0, H = 0;
    gl_window_size(&W, &H);
    if (W <= 0 || H <= 0) return;
    const int k = osd_scale(H);
    const int m = osd_margin(k);
    Image image;
    if (take(s_overlay->message_image, image))
        gl_draw_osd_image(image.pixels, image.w, image.h, image.w * k, image.h * k, m, m, W, H);
    if (take(s_overlay->volume_image, image)) {
        const OsdRect r = osd_volume_rect(image.w, image.h, W, H, k);
        gl_draw_osd_image(image.pixels, image.w, image.h, r.w, r.h, r.x, r.y, W, H);
    }
    if (take(s_overlay->rewind_image, image)) {
        const float slide = s_overlay->rewind_slide != nullptr ? s_overlay->rewind_slide() : 1.0f;
        const OsdRect r = osd_rewind_rect(image.h, W, H, slide);
        gl_draw_osd_image(image.pixels, image.w, image.h, r.w, r.h, r.x, r.y, W, H);
    }
    if (take(s_overlay->menu_image, image))
        gl_draw_osd_image(image.pixels, image.w, image.h, W, H, 0, 0, W, H);
    if (s_overlay->hud_draw != nullptr) s_overlay->hud_draw(W, H);
    if (s_overlay->overlay_draw != nullptr) s_overlay->overlay_draw(W, H);
    if (s_overlay->present_done != nullptr) s_overlay->present_done();
}
