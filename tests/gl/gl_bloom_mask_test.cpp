// The bloom mark: stencil value 2 of the surfaces the batches draw into, set under the pixels of
// PGXP 3D and additive primitives while the bloom mask is wanted, cleared under opaque 2D ones.
#include <gtest/gtest.h>

#include <string>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gl_test_support.h"

namespace {

// Draws primitives with the bloom flag on or off, then reads one stencil pixel back through GL and
// compares the whole byte. The parameterised cases look at the VRAM framebuffer, and the last test
// looks at a native-wide surface at the same position shifted by the margin. Drawing is only
// queued at first, so the flag is set before the primitives and stays set until the stencil read
// has forced them out.
constexpr int kBloomBit = 2, kMaskBit = 1;
// The native-wide width is the 320-pixel picture plus a margin on both sides: 320 + 2 * 53 = 426.
constexpr int kWideW = 426, kMargin = 53;

// The stencil byte of a framebuffer at scale-1 pixel (x, y), once the pending batches are drawn.
int stencil_at(GLuint fbo, int x, int y) {
    // The word itself is not used; the call is made for its side effect and must come before the
    // stencil read.
    uint16_t word = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &word); // draws what is pending
    uint8_t v = 0;
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The coordinates go to GL unflipped, as rows of the framebuffer run in the same direction as
    // VRAM rows here.
    g_gl_api.p_glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    // 4 is GL's initial pack alignment, put back for later reads.
    g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
}

// Queues an 8 x 8 rectangle over pixels 10 to 17, so (12, 12) lies inside it and (30, 30) outside.
// A mode from 0 to 3 selects that blending; a negative mode draws opaque.
void rect(int mode, uint16_t colour) {
    GL_BACKEND.set_semi_transparency(mode >= 0 ? 1 : 0, mode >= 0 ? mode : 0);
    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, colour);
    GL_BACKEND.set_semi_transparency(0, 0);
}

// A 3D triangle: precise positions and PGXP depths for its three vertices.
void triangle_3d() {
    // 1.0 in 16.16 fixed point; the precise corners equal the integer ones passed to the draw.
    constexpr int32_t kOne = 65536;
    // Positions and depths are handed over ahead of the draw call they belong to.
    GL_BACKEND.set_precise_triangle(1, 8 * kOne, 8 * kOne, 24 * kOne, 8 * kOne, 8 * kOne,
                                    24 * kOne);
    GL_BACKEND.set_depth_triangle(1, 500.0f, 500.0f, 500.0f);
    GL_BACKEND.draw_flat_triangle(8, 8, 24, 8, 8, 24, 0x001F);
}

// Texels 0x7C00 and 0 (transparent) alternating, drawn additively over 10..17.
void textured_additive() {
    const uint16_t texels[2] = {0x7C00, 0x0000};
    GL_BACKEND.vram_transfer_in(512, 0, 2, 1, texels);
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    GL_BACKEND.set_semi_transparency(1, 1);
    // Two texels stretched over eight pixels give four pixels each: x 10 to 13 show the opaque
    // texel and 14 to 17 the transparent one. The cases therefore probe x 10 and x 14.
    GL_BACKEND.draw_textured_rect_scaled(10, 10, 8, 8, 0, 0, 2, 1, 0, 0, 8 | 2 << 7);
    GL_BACKEND.set_semi_transparency(0, 0);
}

// The stencil field is the complete byte expected at (x, y), so a stray mask bit fails a case just
// as a missing mark does.
struct BloomCase {
    const char* name;
    int bloom;
    void (*draw)();
    int x, y;
    int stencil;
};

class GlBloomMask : public ::testing::TestWithParam<BloomCase> {};

TEST_P(GlBloomMask, MarksThreeDAndAdditivePixels) {
    const BloomCase& c = GetParam();
    ASSERT_TRUE(gl_test_start(1, false));
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    g_gl_pfx.s_bcls_on = c.bloom;
    c.draw();
    EXPECT_EQ(stencil_at(g_gl_context.process.s_hr_fbo, c.x, c.y), c.stencil);
    // A failed EXPECT does not leave the test, so the flag is also cleared after a mismatch.
    g_gl_pfx.s_bcls_on = 0;
}

// The last argument turns each case name into part of the test name, so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Gl, GlBloomMask,
    ::testing::Values(
        BloomCase{"additive_marks", 1, [] { rect(1, 0x001F); }, 12, 12, kBloomBit},
        BloomCase{"quarter_additive_marks", 1, [] { rect(3, 0x001F); }, 12, 12, kBloomBit},
        BloomCase{"subtractive_2d_stays_unmarked", 1, [] { rect(2, 0x001F); }, 12, 12, 0},
        BloomCase{"outside_the_primitive_unmarked", 1, [] { rect(1, 0x001F); }, 30, 30, 0},
        BloomCase{"half_blend_2d_keeps_an_earlier_mark", 1,
                  [] {
                      // The additive rectangle sets the mark first; the half blend over the same
                      // pixels must neither set nor clear it.
                      rect(1, 0x001F);
                      rect(0, 0x7C00);
                  },
                  12, 12, kBloomBit},
        BloomCase{"opaque_2d_clears_the_mark", 1,
                  [] {
                      rect(1, 0x001F);
                      rect(-1, 0x7C00);
                  },
                  12, 12, 0},
        BloomCase{"fill_clears_the_mark", 1,
                  [] {
                      rect(1, 0x001F);
                      GL_BACKEND.fill_rect(0, 0, 64, 64, 0x0000);
                  },
                  12, 12, 0},
        BloomCase{"mask_bit_kept_beside_the_mark", 1,
                  [] {
                      // Drawing now sets the mask bit too, so the byte must be 2 | 1 = 3, showing
                      // that neither bit overwrites the other.
                      GL_BACKEND.set_mask_bits(1, 0);
                      rect(1, 0x001F);
                      GL_BACKEND.set_mask_bits(0, 0);
                  },
                  12, 12, kBloomBit | kMaskBit},
        BloomCase{"opaque_3d_triangle_marks", 1, triangle_3d, 10, 10, kBloomBit},
        BloomCase{"opaque_texel_marks", 1, textured_additive, 10, 12, kBloomBit},
        BloomCase{"transparent_texel_unmarked", 1, textured_additive, 14, 12, 0},
        BloomCase{"bloom_off_marks_nothing", 0, [] { rect(1, 0x001F); }, 12, 12, 0},
        BloomCase{"bloom_off_3d_marks_nothing", 0, triangle_3d, 10, 10, 0}),
    [](const ::testing::TestParamInfo<BloomCase>& info) { return std::string(info.param.name); });

// The mirror of a batch into a native-wide surface marks the same pixels there.
TEST(GlBloomMaskWide, TheWideMirrorIsMarkedToo) {
    ASSERT_TRUE(gl_test_start(1, false));
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_view(1, 0, 0, 0);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    g_gl_pfx.s_bcls_on = 1;
    rect(1, 0x001F);
    GLuint tex = 0, fbo = 0;
    int scale = 0;
    // Asks for surface 0, the one made the target above, to get the framebuffer that the mirrored
    // batch went into.
    ASSERT_EQ(gl_wide_surface(0, &tex, &fbo, &scale), 1);
    // VRAM x 12 lands at 12 + 53 = 65 on the wide surface, while y is unchanged.
    EXPECT_EQ(stencil_at(fbo, 12 + kMargin, 12), kBloomBit);
    EXPECT_EQ(stencil_at(fbo, 30 + kMargin, 30), 0);
    g_gl_pfx.s_bcls_on = 0;
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_set_view(0, 0, 0, 0);
    GL_BACKEND.wide_configure(0, 0);
}

} // namespace
