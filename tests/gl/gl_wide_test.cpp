// Native-wide surfaces of the OpenGL back end against the software rasteriser's: in dual raster
// both draw every batch into the current wide target at the same offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_ws_flip_fixture.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gr_backend.h"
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

// The wide surface of display `key` in both renderers: pixels the software one drew, and pixels
// where the two differ.
struct WideDiff {
    int drawn = 0, differ = 0;
};

WideDiff wide_diff(int key) {
    WideDiff d;
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512), sw(gl.size());
    EXPECT_EQ(GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, key),
              kWideW * 512);
    EXPECT_EQ(sw_wide_dump_full(sw.data(), static_cast<int>(sw.size()), &w, &h, key), kWideW * 512);
    const std::vector<uint16_t> g = words_of(gl), s = words_of(sw);
    for (size_t i = 0; i < g.size(); ++i) {
        d.drawn += s[i] != 0;
        d.differ += g[i] != s[i];
    }
    return d;
}

class GlWide : public ::testing::TestWithParam<Case> {};

// Run with the deferred mirror queue (the default) and without it (PSX_GL_WIDE_QUEUE=0): the
// surfaces are the same either way.
TEST_P(GlWide, MirrorDrawMatchesTheSoftwareWideSurface) {
    ASSERT_NO_FATAL_FAILURE(start_wide(true, 1, 7));
    GetParam().draw();
    const WideDiff d = wide_diff(kKey);
    EXPECT_GT(d.drawn, 0) << "the software surface was drawn";
    EXPECT_EQ(d.differ, 0);
    stop_wide();
}

// Textured rectangles of 4 texels from (512, 0), drawn at x.
void texels_then_rect(const uint16_t (&texels)[4], int x) {
    GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    GL_BACKEND.draw_textured_rect(x, 50, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
}

INSTANTIATE_TEST_SUITE_P(
    Gl, GlWide,
    ::testing::Values(
        Case{"flat_rect", [] { GL_BACKEND.draw_flat_rect(10, 10, 30, 20, 0x001F); }},
        Case{"rect_at_left_edge", [] { GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x7C00); }},
        // Wholly beside the drawing area, in the margins only the wide surface has.
        Case{"rect_in_the_left_margin", [] { GL_BACKEND.draw_flat_rect(-40, 10, 8, 8, 0x7C00); }},
        Case{"textured_rect_in_the_left_margin",
             [] {
                 const uint16_t texels[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
                 texels_then_rect(texels, -30);
             }},
        Case{"rect_in_the_right_margin", [] { GL_BACKEND.draw_flat_rect(330, 10, 8, 8, 0x03E0); }},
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
        // Queued mirrors sample the texels as they were when their batch was drawn: new
        // texels from the CPU, or drawn by the GPU over the texture page, come after them.
        Case{"texels_uploaded_between_two_draws",
             [] {
                 texels_then_rect({0x001F, 0x03E0, 0x7C00, 0x7FFF}, 100);
                 GL_BACKEND.draw_flat_rect(150, 60, 8, 8, 0x03E0);
                 texels_then_rect({0x7C00, 0x7C00, 0x001F, 0x001F}, 120);
             }},
        Case{"texels_drawn_between_two_draws",
             [] {
                 texels_then_rect({0x001F, 0x03E0, 0x7C00, 0x7FFF}, 100);
                 GL_BACKEND.set_draw_area(0, 0, 1023, 511);
                 GL_BACKEND.draw_flat_rect(512, 0, 2, 1, 0x0210);
                 GL_BACKEND.set_draw_area(0, 0, 319, 239);
                 GL_BACKEND.set_color_modulation(128, 128, 128, 0);
                 GL_BACKEND.draw_textured_rect(120, 50, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
             }},
        Case{"two_displays_alternating",
             [] {
                 GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
                 GL_BACKEND.wide_set_target(320);
                 GL_BACKEND.set_draw_area(320, 0, 639, 239);
                 GL_BACKEND.draw_flat_rect(330, 10, 8, 8, 0x7C00);
                 GL_BACKEND.wide_set_target(kKey);
                 GL_BACKEND.set_draw_area(0, 0, 319, 239);
                 GL_BACKEND.set_semi_transparency(1, 1);
                 GL_BACKEND.draw_flat_rect(14, 14, 8, 8, 0x03E0);
                 GL_BACKEND.set_semi_transparency(0, 0);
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
    const int saved_stretch = g_ws_backdrop.process.g_ws_bd_stretch_on;
    for (const FastCase& c : cases) {
        EXPECT_EQ(gl_renderer_set_wide_fast(c.fast), c.fast);
        g_ws_backdrop.process.g_ws_bd_stretch_on = c.stretch;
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
    g_ws_backdrop.process.g_ws_bd_stretch_on = saved_stretch;
    gl_renderer_set_wide_fast(1);
}

// The ablation switch leaves out parts of the wide drawing: 1 every wide draw and clear, 2 the
// mirrors' draws, 3 the binding of the wide surface before a mirror. VRAM is drawn in every mode.
TEST(GlWideAblate, EachModeLeavesOutItsPart) {
    const struct {
        unsigned mode;
        bool cleared, mirrored;
    } cases[] = {{0, true, true}, {1, false, false}, {2, true, false}, {3, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NO_FATAL_FAILURE(start_wide(false, 1, 0));
        ASSERT_EQ(gl_renderer_set_ws_ablate(c.mode), static_cast<int>(c.mode));
        GL_BACKEND.wide_clear(kKey, 100, 4, 0x801F);
        const int after_clear = wide_pixels_drawn();
        EXPECT_EQ(after_clear > 0, c.cleared);
        GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x03E0);
        EXPECT_EQ(wide_pixels_drawn() > after_clear, c.mirrored);
        uint16_t word = 0;
        ASSERT_EQ(gl_renderer_fbo_peek(12, 12, 1, 1, &word), 1);
        EXPECT_EQ(word & 0x7FFF, 0x03E0);
        gl_renderer_set_ws_ablate(0);
        stop_wide();
    }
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

bool wide_queue_on() {
    return fenwarp_switch::PSX_GL_WIDE_QUEUE();
}

// With the queue on, a drawn batch's mirror waits until something reads the surface (or the
// texels it samples change); with PSX_GL_WIDE_QUEUE=0 it is drawn with its batch.
TEST(GlWideQueue, MirrorsWaitUntilTheSurfaceIsRead) {
    ASSERT_NO_FATAL_FAILURE(start_wide(true, 1, 0));
    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
    GL_BACKEND.set_draw_area(0, 0, 318, 239); // draws the batch, keeps the queue
    GL_BACKEND.draw_flat_rect(20, 10, 8, 8, 0x7C00);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    EXPECT_EQ(gl_wide_queue_pending(), wide_queue_on() ? 2 : 0);
    GL_BACKEND.vram_transfer_in(600, 0, 1, 1, std::vector<uint16_t>{0x1234}.data());
    GL_BACKEND.draw_flat_rect(30, 10, 8, 8, 0x03E0); // the upload's flush drew the queue
    EXPECT_EQ(gl_wide_queue_pending(), 0);
    EXPECT_EQ(wide_diff(kKey).differ, 0);
    EXPECT_EQ(gl_wide_queue_pending(), 0) << "reading the surface drew the queue";
    stop_wide();
}

// Mirrors queued for a surface that a new width deletes are drawn before it goes.
TEST(GlWideQueue, ANewWidthDrawsTheQueueFirst) {
    ASSERT_NO_FATAL_FAILURE(start_wide(true, 1, 0));
    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
    GL_BACKEND.set_draw_area(0, 0, 318, 239);
    GL_BACKEND.wide_configure(kWideW + 2, kMargin + 1);
    EXPECT_EQ(gl_wide_queue_pending(), 0);
    stop_wide();
}

struct GateCase {
    const char* name;
    int stretch_on, flat_backdrop, engine_backdrop;
    bool target, textured;
    int gate;
};

// The backdrop gate stretches only what the widescreen engine calls backdrop (or, untextured,
// everything while the flat backdrop is on); an untagged primitive in the centre is not.
TEST(GlWideGate, OnlyBackdropPrimitivesAreStretched) {
    constexpr int kDbgAll = 7; // the engine's diagnostic selection of every primitive
    const GateCase cases[] = {
        {"untagged textured in the centre", 1, 0, 0, true, true, 0},
        {"untagged untextured in the centre", 1, 0, 0, true, false, 0},
        {"engine backdrop, textured", 1, 0, 1, true, true, 1},
        {"engine backdrop, untextured", 1, 0, 1, true, false, 1},
        {"stretch switch off", 0, 1, 1, true, true, 0},
        {"no wide target", 1, 1, 1, false, true, 0},
        {"flat backdrop, untextured", 1, 1, 0, true, false, 1},
        {"flat backdrop, textured asks the engine", 1, 1, 0, true, true, 0},
    };
    const int saved_stretch = g_ws_backdrop.process.g_ws_bd_stretch_on;
    for (const GateCase& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start_wide(false, 0, 0));
        if (!c.target) GL_BACKEND.wide_disable_target();
        g_ws_backdrop.process.g_ws_bd_stretch_on = c.stretch_on;
        gpu_ws_set_nw_flat_backdrop(c.flat_backdrop);
        g_ws_backdrop.process.g_dbg_mode = c.engine_backdrop ? kDbgAll : 0;
        EXPECT_EQ(bd_prim_gate(c.textured), c.gate) << c.name;
        g_ws_backdrop.process.g_dbg_mode = 0;
        gpu_ws_set_nw_flat_backdrop(0);
        g_ws_backdrop.process.g_ws_bd_stretch_on = saved_stretch;
        stop_wide();
    }
}

struct StretchCase {
    const char* name;
    int stretch_on, pct;
    bool textured;
    int x0, x1; // the stretched columns, 1x, in the 4:3 view's coordinates
};

// A backdrop rectangle is stretched about the centre of the 4:3 view in the wide surface as the
// software rasteriser stretches it (columns 100..139 spread over 80..132 by 426/320, or over
// 70..129 by 150 %); with the switch off it stays as drawn. Only the stretched rectangle reaches
// the wide surface: the fast path leaves the unstretched centre to VRAM.
TEST(GlWideStretch, BackdropRectanglesSpreadLikeTheSoftwareOnes) {
    constexpr int kDbgAll = 7;
    const StretchCase cases[] = {
        {"flat, automatic factor", 1, 0, false, 80, 132},
        {"flat, 150 percent", 1, 150, false, 70, 129},
        {"textured, automatic factor", 1, 0, true, 80, 132},
        {"switch off", 0, 0, false, 100, 139},
    };
    const int saved_stretch = g_ws_backdrop.process.g_ws_bd_stretch_on,
              saved_pct = g_ws_backdrop.process.g_ws_bd_stretch_pct;
    for (const StretchCase& c : cases) {
        ASSERT_NO_FATAL_FAILURE(start_wide(true, c.stretch_on ? 0 : 1, 0));
        g_ws_backdrop.process.g_ws_bd_stretch_on = c.stretch_on;
        g_ws_backdrop.process.g_ws_bd_stretch_pct = c.pct;
        g_ws_backdrop.process.g_dbg_mode = kDbgAll;
        g_gl_perf.g_bdg_applied = 0;
        if (c.textured) {
            const uint16_t texels[4] = {0x03E0, 0x03E0, 0x03E0, 0x03E0};
            GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
            GL_BACKEND.set_color_modulation(128, 128, 128, 0);
            GL_BACKEND.draw_textured_rect_scaled(100, 50, 40, 8, 0, 0, 4, 1, 0, 0, 8 | 2 << 7);
        } else {
            GL_BACKEND.draw_flat_rect(100, 50, 40, 8, 0x001F);
        }
        g_ws_backdrop.process.g_dbg_mode = 0;
        const WideDiff d = wide_diff(kKey);
        EXPECT_EQ(d.drawn, (c.x1 - c.x0 + 1) * 8) << c.name;
        EXPECT_EQ(d.differ, 0) << c.name;
        EXPECT_EQ(g_gl_perf.g_bdg_applied > 0, c.stretch_on != 0) << c.name;
        int w = 0, h = 0;
        std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512);
        GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey);
        const size_t row = static_cast<size_t>(52) * kWideW + kMargin;
        EXPECT_NE(gl[row + c.x0] & 0x00FFFFFFu, 0u) << c.name;
        EXPECT_NE(gl[row + c.x1] & 0x00FFFFFFu, 0u) << c.name;
        EXPECT_EQ(gl[row + c.x0 - 1] & 0x00FFFFFFu, 0u) << c.name;
        EXPECT_EQ(gl[row + c.x1 + 1] & 0x00FFFFFFu, 0u) << c.name;
        g_ws_backdrop.process.g_ws_bd_stretch_on = saved_stretch;
        g_ws_backdrop.process.g_ws_bd_stretch_pct = saved_pct;
        stop_wide();
    }
}

// A textured edge (the engine's answer 2 for a textured polygon while textured edges are on)
// keeps the band of half the wide width over the percentage about the centre and spreads only
// what lies beyond it: at 200 %, a rectangle over columns 20..59 keeps its right edge (inside
// the band of 106.5 columns about 160) and its left edge moves from 20 to -14 (-13.5, rounded
// away from zero).
TEST(GlWideStretch, ATexturedEdgeSpreadsOnlyBeyondTheBand) {
    constexpr int kPercent = 200;
    constexpr uint32_t kTexturedQuad = 0x2C000000;
    ASSERT_NO_FATAL_FAILURE(start_wide(false, 0, 0));
    gpu_ws_set_nw_textured_edges(1, kPercent);
    const uint32_t saved_word = g_gpu.gp0_cmd_buf[0];
    g_gpu.gp0_cmd_buf[0] = kTexturedQuad;
    const uint16_t texels[4] = {0x03E0, 0x03E0, 0x03E0, 0x03E0};
    GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
    GL_BACKEND.set_color_modulation(128, 128, 128, 0);
    GL_BACKEND.draw_textured_rect_scaled(20, 50, 40, 8, 0, 0, 4, 1, 0, 0, 8 | 2 << 7);
    g_gpu.gp0_cmd_buf[0] = saved_word;
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512);
    const int dumped =
        GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey);
    gpu_ws_set_nw_textured_edges(0, 0);
    ASSERT_EQ(dumped, kWideW * 512);
    const uint32_t* row = gl.data() + static_cast<size_t>(52) * kWideW + kMargin;
    EXPECT_EQ(row[-15] & 0x00FFFFFFu, 0u);
    EXPECT_NE(row[-14] & 0x00FFFFFFu, 0u);
    EXPECT_NE(row[59] & 0x00FFFFFFu, 0u);
    EXPECT_EQ(row[60] & 0x00FFFFFFu, 0u);
    stop_wide();
}

// With the render thread, the recording side asks the widescreen engine and the tag of the
// recorded primitive carries its answer to the gate: the backdrop rectangle (row 50) is
// stretched, the untagged one (row 70) is not.
TEST(GlWideStretch, TheRenderThreadStretchesByTheRecordedAnswer) {
    constexpr int kDbgAll = 7;
    ASSERT_TRUE(gl_test_start(1, false));
    gr_set_backend(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const GpuRenderBackend* b = gl_backend_get();
    b->wide_configure(kWideW, kMargin);
    b->wide_set_view(0, 0, 0, 0);
    b->wide_set_target(kKey);
    b->set_draw_area(0, 0, 319, 239);
    g_ws_backdrop.process.g_dbg_mode = kDbgAll;
    b->draw_flat_rect(100, 50, 40, 8, 0x001F);
    g_ws_backdrop.process.g_dbg_mode = 0;
    b->draw_flat_rect(100, 70, 40, 8, 0x001F);
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512);
    const int dumped = b->wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey);
    gl_renderer_render_thread_stop();
    ASSERT_EQ(dumped, kWideW * 512);
    const auto drawn = [&](int y, int x) {
        return (gl[static_cast<size_t>(y) * kWideW + kMargin + x] & 0x00FFFFFFu) != 0;
    };
    EXPECT_FALSE(drawn(52, 79));
    EXPECT_TRUE(drawn(52, 80));
    EXPECT_TRUE(drawn(52, 132));
    EXPECT_FALSE(drawn(52, 133));
    EXPECT_FALSE(drawn(72, 99));
    EXPECT_TRUE(drawn(72, 100));
    EXPECT_TRUE(drawn(72, 139));
    EXPECT_FALSE(drawn(72, 140));
    stop_wide();
}

// A textured rectangle flipped both ways whose copies the widescreen adaptation repeats into the
// margins, through the GPU core: the OpenGL wide surface holds the copies' mirrored texels, alone
// and in dual raster, where the software surface holds the same.
TEST(GlWideFlip, MarginsHoldTheMirroredTexelsOfAFlippedCopy) {
    for (const bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "dual raster" : "OpenGL alone");
        ASSERT_TRUE(gl_test_start(1, dual));
        ::testing::internal::CaptureStdout();
        gr_set_backend(1);
        ::testing::internal::GetCapturedStdout();
        gpu_init();
        ws_flip_repeat_draw();
        EXPECT_EQ(ws_flip_repeat_mismatches(gr_wide_dump_full), "");
        if (dual) {
            EXPECT_EQ(ws_flip_repeat_mismatches(sw_wide_dump_full), "") << "software";
        }
        ws_flip_repeat_end();
        gr_set_backend(0);
    }
}

} // namespace
