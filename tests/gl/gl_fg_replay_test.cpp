// Geometry replay with an offscreen context: a frame list recorded from command records is drawn
// again into the cleared internal-resolution surface (without a camera fit every triangle keeps
// its source position), and the pixels show which commands were replayed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gl_fg_test_util.h"
#include "gl_test_support.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

namespace {

constexpr uint32_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;
constexpr int32_t kFixedOne = 65536;
constexpr uint32_t kPage15 = 8 | 2 << 7; // 15-bit texture page at x 512
constexpr int kWideW = 400, kWideMargin = 40;

uint32_t bits(float f) {
    uint32_t w = 0;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

using fg_test::record;

char pixel(int x, int y) {
    return fg_test::pixel_of(g_gl_context.process.s_hr_fbo, x, y, g_gl_context.s_hr_scale);
}

class FgReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        g_gl_fg_settings.s_fg_on = 1;
        g_gl_fg_capture.s_fg_nbuf = 1;
        g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
        fg_lists_reset();
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
    }
    void TearDown() override {
        g_gl_fg_settings.s_fg_on = 0;
        g_gl_fg_capture.s_fg_nbuf = 0;
        g_gl_fg_reproject.s_fg_replay_objects_only = 0;
        s_fg_fit = FgCamFit{};
        std::free(g_gl_fg_capture.s_fg_verts);
        g_gl_fg_capture.s_fg_verts = nullptr;
        g_gl_fg_capture.s_fg_verts_cap = 0;
        fg_lists_reset();
        GL_BACKEND.wide_set_view(0, 0, 0, 0);
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.wide_configure(0, 0);
    }
    // Closes the recording as a displayed frame.
    static const FgFrameList& close_frame() {
        fg_rotate();
        g_gl_fg_capture.s_fg_cur_buf = -1;
        return g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer];
    }
    // Closes the recording and replays it over a black surface.
    static void replay() {
        close_frame();
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
        fg_replay(nullptr, g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer], 0.5, false);
    }
    // Vertex states for every primitive of list l, all of `status` in view 0.
    static FgVertexState* states_for(const FgFrameList& l, uint8_t status) {
        std::free(g_gl_fg_capture.s_fg_verts);
        g_gl_fg_capture.s_fg_verts_cap = 3 * l.prims.count;
        g_gl_fg_capture.s_fg_verts = static_cast<FgVertexState*>(
            std::calloc(g_gl_fg_capture.s_fg_verts_cap, sizeof(FgVertexState)));
        for (uint32_t i = 0; i < g_gl_fg_capture.s_fg_verts_cap; ++i)
            g_gl_fg_capture.s_fg_verts[i].status = status;
        return g_gl_fg_capture.s_fg_verts;
    }
};

// The frame's first fill clears the screen the generated picture already has: it is left out. A
// fill after the first drawn primitive is replayed.
TEST_F(FgReplay, FillsCountOnlyAfterTheFirstDrawnPrimitive) {
    record(kRtFillRect, {0, 0, 320, 240, kRed});
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtFillRect, {200, 100, 20, 20, kBlue});
    replay();
    EXPECT_EQ(pixel(150, 150), '0');
    EXPECT_EQ(pixel(15, 15), 'g');
    EXPECT_EQ(pixel(210, 110), 'b');
}

// A rectangle drawn while the drawing area lies outside the displayed rectangle is left out;
// one drawn inside it is replayed.
TEST_F(FgReplay, RectanglesOutsideTheDisplayAreLeftOut) {
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtFlatRect, {100, 100, 20, 20, kRed});
    // The other buffer's rows: drawn there, it would show if replayed.
    record(kRtSetDrawArea, {0, 240, 319, 479});
    record(kRtFlatRect, {150, 300, 20, 20, kBlue});
    replay();
    EXPECT_EQ(pixel(110, 110), 'r');
    EXPECT_EQ(pixel(160, 310), '0');
}

// The replayed positions are rounded half up; a triangle drawn at fractional positions or with a
// depth note gets its precise note first, one at integral positions without a depth note none.
TEST_F(FgReplay, PositionsRoundHalfUpWithAPreciseNoteWhereNeeded) {
    const struct {
        const char* name;
        bool precise; // the recording's precise note, half a pixel right and down
        bool depth;
        int32_t note_x0; // the precise note handed to the software rasteriser, 0 for none
        int box_x0, box_y0;
    } cases[] = {
        {"half pixel", true, false, 10 * kFixedOne + kFixedOne / 2, 11, 21},
        {"integral", false, false, 0, 10, 20},
        {"integral with depth", false, true, 10 * kFixedOne, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fg_lists_reset();
        const auto half = [](int v) {
            return static_cast<uint32_t>(v * kFixedOne + kFixedOne / 2);
        };
        // The first draw selects the displayed buffer and restarts the list, notes and all.
        record(kRtFlatTriangle, {250, 150, 260, 150, 250, 160, kBlue});
        if (c.precise)
            record(kRtSetPreciseTriangle,
                   {1, half(10), half(20), half(60), half(20), half(10), half(70)});
        if (c.depth) record(kRtSetDepthTriangle, {1, bits(2.0f), bits(3.0f), bits(4.0f)});
        record(kRtFlatTriangle, {10, 20, 60, 20, 10, 70, kGreen});
        close_frame();
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
        sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        g_gl_vram.s_pack_dirty = {};
        fg_replay(nullptr, g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer], 0.5, false);
        EXPECT_EQ(swr::g_sw.g_precise_valid, c.note_x0 != 0 ? 1 : 0);
        if (c.note_x0 != 0) {
            EXPECT_EQ(swr::g_sw.g_precise_x16[0], c.note_x0);
        }
        EXPECT_EQ(g_gl_vram.s_pack_dirty.x0, c.box_x0);
        EXPECT_EQ(g_gl_vram.s_pack_dirty.y0, c.box_y0);
        EXPECT_EQ(pixel(30, 35), 'g');
    }
}

// A keyless element that moved by a pixel between the frames is placed half-way at fraction 0.5:
// a fractional placed position, drawn with its precise note.
TEST_F(FgReplay, APlacedFractionalPositionGetsItsPreciseNote) {
    record(kRtFlatTriangle, {11, 20, 61, 20, 11, 70, kGreen});
    const FgFrameList& other = close_frame();
    record(kRtFlatTriangle, {10, 20, 60, 20, 10, 70, kGreen});
    const FgFrameList& b = close_frame();
    states_for(b, FG_VERTEX_NONE);
    s_fg_fit = FgCamFit{};
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
    fg_replay(&other, b, 0.5, false);
    EXPECT_EQ(swr::g_sw.g_precise_valid, 1);
    EXPECT_EQ(swr::g_sw.g_precise_x16[0], 10 * kFixedOne + kFixedOne / 2);
    EXPECT_EQ(swr::g_sw.g_precise_y16[0], 20 * kFixedOne);
}

// Wide clears are replayed only into a frame drawn wide, and only for the displayed buffer's own
// surface: a clear for another base would make or paint another display's surface.
TEST_F(FgReplay, WideClearsOnlyForTheDisplayedBase) {
    GL_BACKEND.wide_configure(kWideW, kWideMargin);
    GL_BACKEND.wide_set_target(0);
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtWideClear, {0, 100, 20, kRed});
    record(kRtWideClear, {320, 100, 20, kRed});
    const FgFrameList& b = close_frame();
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "drawn wide" : "drawn 4:3");
        GL_BACKEND.wide_clear(0, 0, 240, 0);
        fg_replay(nullptr, b, 0.5, wide);
        GLuint tex = 0, fbo = 0;
        int scale = 0;
        ASSERT_TRUE(gl_wide_surface(0, &tex, &fbo, &scale));
        uint8_t px[4] = {};
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        g_gl_api.p_glReadPixels(200, 110, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        EXPECT_EQ(px[0] > 0x80, wide);
        EXPECT_EQ(gl_wide_slot_of(320), -1);
    }
}

// The replay moves the renderer's wide target and view as the frame did; the software rasteriser
// keeps the real frame's, which the generated frame must not change.
TEST_F(FgReplay, WideTargetAndViewChangeOnlyTheRenderersCopies) {
    GL_BACKEND.wide_configure(kWideW, kWideMargin);
    GL_BACKEND.wide_set_target(0);
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtWideSetView, {1, 8, 4, 4});
    record(kRtWideDisableTarget, {});
    const FgFrameList& b = close_frame();
    uint16_t* const sw_target = swr::g_sw.g_wide_cur;
    ASSERT_NE(sw_target, nullptr);
    fg_replay(nullptr, b, 0.5, true);
    const GlWideState after = gl_wide_state_now();
    EXPECT_EQ(after.view_on, 1);
    EXPECT_EQ(after.view_shift, 8);
    EXPECT_EQ(after.slot, -1);
    EXPECT_EQ(swr::g_sw.g_wide_view_shift, 0);
    EXPECT_EQ(swr::g_sw.g_wide_cur, sw_target);
}

// Objects-only mode draws only the cars of views whose first world triangle was seen, and only
// those whose source box is at most 64 x 96.
TEST_F(FgReplay, ObjectsOnlyDrawsCarsAfterTheirViewsWorldWithinTheBox) {
    const auto textured = [](int x, int y, int w, int h) {
        record(kRtTexturedTriangle,
               {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0,
                static_cast<uint32_t>(x + w), static_cast<uint32_t>(y), 0, 0,
                static_cast<uint32_t>(x), static_cast<uint32_t>(y + h), 0, 0, 0, 0, kPage15});
    };
    const struct {
        const char* name;
        int x, y;
        bool drawn;
    } probes[] = {
        {"car before the world", 15, 15, false},
        {"world", 105, 15, false},
        {"64 x 96 car", 165, 15, true},
        {"65 wide", 15, 125, false},
        {"97 high", 105, 125, false},
        {"untextured", 245, 125, false},
        {"car of an unseen view", 255, 15, false},
    };
    textured(10, 10, 40, 40);
    record(kRtFlatTriangle, {100, 10, 140, 10, 100, 50, kGreen});
    textured(160, 10, 64, 96);
    textured(10, 120, 65, 40);
    textured(100, 120, 40, 97);
    record(kRtFlatTriangle, {240, 120, 280, 120, 240, 160, kRed});
    textured(250, 10, 40, 40);
    close_frame();
    FgFrameList& b = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer];
    ASSERT_EQ(b.prims.count, 7u);
    FgVertexState* states = states_for(b, FG_VERTEX_MOVING);
    // Every vertex moved 10 units on its own since the older frame (a still camera): a car
    // wherever its view has a fit, drawn halfway back, 12.8 pixels to the left.
    for (uint32_t i = 0; i < b.prims.count; ++i)
        for (int k = 0; k < 3; ++k) {
            b.prims.items[i].pos[k][2] = 100.0f;
            b.prims.items[i].h[k] = 256.0f;
            std::memcpy(states[3 * i + k].prev, b.prims.items[i].pos[k], sizeof(float) * 3);
            states[3 * i + k].prev[0] -= 10.0f;
        }
    for (int k = 0; k < 3; ++k) {
        states[3 + k].status = FG_VERTEX_CAMERA;
        states[18 + k].view = 1;
    }
    s_fg_fit.ok = 1;
    s_fg_fit.views = 1;
    s_fg_fit.view[0].ok = 1;
    s_fg_fit.view[0].motion = FgRigid{{1, 0, 0, 0}, {0, 0, 0}};
    g_gl_fg_reproject.s_fg_replay_objects_only = 1;
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
    const uint16_t texel = kRed;
    GL_BACKEND.vram_transfer_in(512, 0, 1, 1, &texel);
    fg_replay(nullptr, b, 0.5, false);
    for (const auto& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.drawn ? 'r' : '0') << p.name;
}

} // namespace
