// Native-wide surfaces of the OpenGL back end against the software rasteriser's: in dual raster
// both draw every batch into the current wide target at the same offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "psx/gpu/sw_wide.h"

namespace {

constexpr int kWideW = 426, kMargin = 53, kKey = 0;

struct Case {
    const char* name;
    void (*draw)();
};

std::vector<uint16_t> words_of(const std::vector<uint32_t>& argb) {
    std::vector<uint16_t> out(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i];
        out[i] =
            static_cast<uint16_t>(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
    }
    return out;
}

// A renderer on a cleared VRAM drawing into the wide surface of display 0 through a
// 320x240 drawing area.
void start_wide(bool dual, int view_on, int shift) {
    ASSERT_TRUE(gl_test_start(1, dual));
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_view(view_on, shift, 0, 0);
    GL_BACKEND.wide_set_target(kKey);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
}

void stop_wide() {
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_set_view(0, 0, 0, 0);
    GL_BACKEND.wide_configure(0, 0);
}

// Draws into the wide surface of display 320, then, back on display 0 over a blue rectangle,
// copies a part of it with red modulation `r` (green 128, blue 255). The rectangles for display
// 320 are still batched when the target changes, so they must land at that surface's offset.
void feedback_from_second_display(int r, int raw, int mode) {
    GL_BACKEND.wide_set_target(320);
    GL_BACKEND.set_draw_area(320, 0, 639, 239);
    GL_BACKEND.draw_flat_rect(330, 20, 40, 30, 0x03FF);
    GL_BACKEND.draw_flat_rect(340, 25, 10, 10, 0x8000 | 0x0210);
    GL_BACKEND.wide_set_target(kKey);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.draw_flat_rect(20, 20, 30, 30, 0x7C00);
    GL_BACKEND.wide_feedback_rect(320, 325, 15, 10, 18, 50, 40, r, 128, 255, raw, mode);
}

class GlWide : public ::testing::TestWithParam<Case> {};

TEST_P(GlWide, MirrorDrawMatchesTheSoftwareWideSurface) {
    ASSERT_NO_FATAL_FAILURE(start_wide(true, 1, 7));
    GetParam().draw();
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512), sw(gl.size());
    ASSERT_EQ(GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey),
              kWideW * 512);
    ASSERT_EQ(sw_wide_dump_full(sw.data(), static_cast<int>(sw.size()), &w, &h, kKey),
              kWideW * 512);
    const std::vector<uint16_t> g = words_of(gl), s = words_of(sw);
    int drawn = 0, differ = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        drawn += s[i] != 0;
        differ += g[i] != s[i];
    }
    EXPECT_GT(drawn, 0) << "the software surface was drawn";
    EXPECT_EQ(differ, 0);
    stop_wide();
}

INSTANTIATE_TEST_SUITE_P(
    Gl, GlWide,
    ::testing::Values(
        Case{"flat_rect", [] { GL_BACKEND.draw_flat_rect(10, 10, 30, 20, 0x001F); }},
        Case{"rect_at_left_edge", [] { GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x7C00); }},
        Case{"textured_rect",
             [] {
                 const uint16_t texels[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
                 GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
                 GL_BACKEND.set_color_modulation(128, 128, 128, 0);
                 GL_BACKEND.draw_textured_rect(100, 50, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
             }},
        // The mask check holds in the wide surface as in VRAM: its stencil
        // follows a masked clear and a draw that sets the mask bit.
        Case{"mask_check_over_a_masked_clear",
             [] {
                 GL_BACKEND.wide_clear(kKey, 0, 64, 0x8000 | 0x03E0);
                 GL_BACKEND.set_mask_bits(0, 1);
                 GL_BACKEND.draw_flat_rect(10, 10, 30, 20, 0x001F);
                 GL_BACKEND.set_mask_bits(0, 0);
             }},
        Case{"mask_check_over_a_masked_draw",
             [] {
                 GL_BACKEND.set_mask_bits(1, 0);
                 GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
                 GL_BACKEND.set_mask_bits(0, 1);
                 GL_BACKEND.draw_flat_rect(14, 14, 8, 8, 0x7C00);
                 GL_BACKEND.set_mask_bits(0, 0);
             }},
        Case{"semi_transparent_rect",
             [] {
                 GL_BACKEND.draw_flat_rect(20, 20, 8, 8, 0x001F);
                 GL_BACKEND.set_semi_transparency(1, 1);
                 GL_BACKEND.draw_flat_rect(24, 24, 8, 8, 0x7C00);
                 GL_BACKEND.set_semi_transparency(0, 0);
             }},
        // Feedback copies take another display's wide surface: raw and opaque,
        // or modulated (one channel saturating) and blended half and half; a
        // copy from the current surface itself draws nothing.
        Case{"feedback_raw_opaque", [] { feedback_from_second_display(128, 1, -1); }},
        Case{"feedback_modulated_half", [] { feedback_from_second_display(64, 0, 0); }},
        Case{"feedback_additive_masked",
             [] {
                 GL_BACKEND.set_mask_bits(1, 0);
                 GL_BACKEND.draw_flat_rect(30, 30, 6, 6, 0x001F);
                 GL_BACKEND.set_mask_bits(0, 1);
                 feedback_from_second_display(128, 1, 1);
                 GL_BACKEND.set_mask_bits(0, 0);
             }},
        Case{"feedback_from_itself",
             [] {
                 GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
                 GL_BACKEND.wide_feedback_rect(kKey, 5, 5, 40, 40, 20, 20, 128, 128, 128, 1, -1);
             }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A clear makes the surface of a display that has none yet, as its first target would; an
// empty clear makes nothing.
TEST(GlWideClear, AClearMakesTheDisplaysSurface) {
    ASSERT_NO_FATAL_FAILURE(start_wide(true, 0, 0));
    GL_BACKEND.wide_clear(320, 0, 16, 0x801F);
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512), sw(gl.size());
    ASSERT_EQ(GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, 320),
              kWideW * 512);
    ASSERT_EQ(sw_wide_dump_full(sw.data(), static_cast<int>(sw.size()), &w, &h, 320), kWideW * 512);
    EXPECT_EQ(words_of(gl), words_of(sw));
    EXPECT_EQ(gl[0] >> 24, 0xFFu);
    EXPECT_EQ(gl[static_cast<size_t>(kWideW) * 16] >> 24, 0u);
    GL_BACKEND.wide_clear(640, 0, 0, 0x801F);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(nullptr, 0, &w, &h, 640), 0);
    stop_wide();
}

int wide_pixels_drawn() {
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512);
    GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey);
    int drawn = 0;
    for (uint32_t p : gl)
        drawn += (p & 0x00FFFFFFu) != 0;
    return drawn;
}

void textured_rect_at(int x) {
    const uint16_t texels[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
    GL_BACKEND.draw_textured_rect(x, 50, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
}

struct FastCase {
    const char* name;
    int fast, view, stretch;
    bool textured;
    int x; // left column of a 4-pixel-wide rectangle, whose right corners lie at x + 4; the
           // centre's corners must lie below 320
    bool mirrored;
};

// The fast path leaves batches inside the 4:3 centre out of the wide surface, unless a view
// transform is on, the batch reaches a margin, or (untextured) the backdrop stretch is on.
TEST(GlWideFast, BatchesInsideTheCentreAreNotDrawnWide) {
    const FastCase cases[] = {
        {"textured inside", 1, 0, 1, true, 100, false},
        {"textured ending a column short of the edge", 1, 0, 1, true, 315, false},
        {"textured with its right corner on the edge", 1, 0, 1, true, 316, true},
        {"textured reaching the left margin", 1, 0, 1, true, -1, true},
        {"fast path off", 0, 0, 1, true, 100, true},
        {"view transform on", 1, 1, 1, true, 100, true},
        {"untextured with the stretch on", 1, 0, 1, false, 100, true},
        {"untextured with the stretch off", 1, 0, 0, false, 100, false},
    };
    const int saved_stretch = g_ws_bd_stretch_on;
    for (const FastCase& c : cases) {
        EXPECT_EQ(gl_renderer_set_wide_fast(c.fast), c.fast);
        g_ws_bd_stretch_on = c.stretch;
        ASSERT_NO_FATAL_FAILURE(start_wide(false, c.view, 0));
        GL_BACKEND.set_color_modulation(128, 128, 128, 0);
        if (c.textured)
            textured_rect_at(c.x);
        else
            GL_BACKEND.draw_flat_rect(c.x, 50, 4, 4, 0x001F);
        EXPECT_EQ(wide_pixels_drawn() > 0, c.mirrored) << c.name;
        uint16_t word = 0;
        ASSERT_EQ(gl_renderer_fbo_peek(std::max(c.x, 0), 50, 1, 1, &word), 1);
        EXPECT_NE(word, 0) << c.name << ": VRAM is drawn either way";
        stop_wide();
    }
    g_ws_bd_stretch_on = saved_stretch;
    gl_renderer_set_wide_fast(1);
}

// A batch pending when the view changes is drawn wide with the view it was made under.
TEST(GlWideView, APendingBatchKeepsItsView) {
    ASSERT_NO_FATAL_FAILURE(start_wide(false, 1, 0));
    GL_BACKEND.draw_flat_rect(10, 10, 1, 1, 0x001F);
    GL_BACKEND.wide_set_view(1, 20, 0, 0);
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512);
    ASSERT_EQ(GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey),
              kWideW * 512);
    const size_t row = static_cast<size_t>(10) * kWideW;
    EXPECT_NE(gl[row + 10 + kMargin] & 0x00FFFFFFu, 0u) << "drawn at the old shift";
    EXPECT_EQ(gl[row + 30 + kMargin] & 0x00FFFFFFu, 0u) << "not at the new one";
    stop_wide();
}

} // namespace
