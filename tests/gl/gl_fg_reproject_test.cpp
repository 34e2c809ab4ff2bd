// Depth reprojection with an offscreen context: two real frames, the older one red in buffer 0
// and the newer green in buffer 1, are kept as pictures and reprojected into the generation
// surface. Nothing in them is placed in depth, so the leading picture shows unmoved and the
// pixels tell which picture led; a small keyless triangle that moved a little between the frames
// is a needle and takes the older picture unless PSX_RP_NOPREV says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_fg_test_util.h"
#include "gl_test_support.h"
#include "platform/platform_env.h"

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;
constexpr int kW = 320, kH = 240;

using fg_test::record;

char pixel(int x, int y) {
    return fg_test::pixel_of(g_gl_fg_tick.s_fg_hr_fbo, x, y, 1);
}

class FgReprojectGl : public ::testing::Test {
  protected:
    std::vector<FgVertexState> states;
    int older = -1, newer = -1;

    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        g_gl_fg_settings.s_fg_on = 1;
        g_gl_fg_settings.s_fg_reproject = FG_METHOD_REPROJECT;
        g_gl_fg_capture.s_fg_nbuf = 2;
        g_gl_fg_capture.s_fg_buf[0] = {0, 0, kW, kH};
        g_gl_fg_capture.s_fg_buf[1] = {0, kH, kW, kH};
        fg_lists_reset();
        s_fg_fit = FgCamFit{};
        s_fg_fit.ok = 1;
        s_fg_fit.views = 1;
        s_fg_fit.view[0].ok = 1;
        s_fg_fit.view[0].motion = FgRigid{{1, 0, 0, 0}, {0, 0, 0}};
        s_fg_fit.view[0].area[2] = kW - 1;
        s_fg_fit.view[0].area[3] = kH - 1;
        s_rp_older_frames.store(0);
        ASSERT_EQ(fg_surfaces_ensure(0), 1);
    }
    void TearDown() override {
        rp_free();
        g_gl_fg_capture.s_fg_verts = nullptr;
        g_gl_fg_capture.s_fg_verts_cap = 0;
        g_gl_fg_settings.s_fg_on = 0;
        g_gl_fg_settings.s_fg_reproject = FG_METHOD_REPLAY;
        g_gl_fg_capture.s_fg_nbuf = 0;
        fg_lists_reset();
        s_fg_fit = FgCamFit{};
        unsetenv("PSX_RP_NOPREV");
    }
    // One real frame in buffer `buf`: its picture filled with `colour` and a small blue
    // triangle at (tx, ty) recorded (not drawn), closed and kept.
    int frame(int buf, uint16_t colour, int tx, int ty) {
        const int y = buf * kH;
        const auto u = [](int v) { return static_cast<uint32_t>(v); };
        // The recording follows the drawing area the renderer has.
        GL_BACKEND.set_draw_area(0, y, kW - 1, y + kH - 1);
        record(kRtSetDrawArea, {0, u(y), kW - 1, u(y + kH - 1)});
        record(kRtFlatTriangle,
               {u(tx), u(y + ty), u(tx + 20), u(y + ty), u(tx), u(y + ty + 20), kBlue});
        GL_BACKEND.fill_rect(0, y, kW, kH, colour);
        fg_rotate();
        g_gl_fg_capture.s_fg_cur_buf = -1;
        rp_last_scene_copy(g_gl_fg_capture.s_fg_newer);
        return g_gl_fg_capture.s_fg_newer;
    }
    void two_frames() {
        older = frame(0, kRed, 100, 50);
        newer = frame(1, kGreen, 110, 50);
        states.assign(3 * g_gl_fg_capture.s_fg_l[newer].prims.count, FgVertexState{});
        g_gl_fg_capture.s_fg_verts = states.data();
        g_gl_fg_capture.s_fg_verts_cap = static_cast<uint32_t>(states.size());
    }
    int draw(double phase) {
        const FgFrameList& s = g_gl_fg_capture.s_fg_l[newer];
        return fg_reproject(&s, &g_gl_fg_capture.s_fg_l[older], phase, g_gl_fg_tick.s_fg_hr_fbo,
                            s.x, s.y, s.w, s.h, 0.0f, 1);
    }
};

// The older picture leads below phase 0.5 while its depth map is available (above 0.999 it is
// not); at phase 0.001 or less no warp runs and the older frame is shown as it was.
TEST_F(FgReprojectGl, TheNearerPictureLeads) {
    two_frames();
    ASSERT_TRUE(rp_has_last_scene(older));
    ASSERT_TRUE(rp_has_last_scene(newer));
    struct Case {
        double phase;
        char want;
    };
    for (const Case c : {Case{0.5, 'g'}, Case{0.4999, 'r'}, Case{0.001, 'r'}, Case{0.9995, 'g'}}) {
        ASSERT_EQ(draw(c.phase), 1) << c.phase;
        EXPECT_EQ(pixel(10, kH + 200), c.want) << c.phase;
    }
    // Phase 0.9995 has no older map.
    EXPECT_EQ(s_rp_older_frames.load(), 3u);
}

// The blue triangle moved 10 pixels: a needle. It takes the older picture (red) where it lies
// outside the older triangle (which the map's second pass keeps screen-space), unless
// PSX_RP_NOPREV is on, then the leading one (green).
TEST_F(FgReprojectGl, NeedlesTakeTheOlderPictureUnlessSwitchedOff) {
    two_frames();
    struct Case {
        const char* noprev;
        char want;
    };
    for (const Case c : {Case{"0", 'r'}, Case{"1", 'g'}}) {
        rp_free();
        setenv("PSX_RP_NOPREV", c.noprev, 1);
        // The copies went with the resources: keep them again.
        rp_last_scene_copy(older);
        rp_last_scene_copy(newer);
        ASSERT_EQ(draw(0.5), 1);
        EXPECT_EQ(pixel(125, kH + 52), c.want) << c.noprev;
        EXPECT_EQ(pixel(200, kH + 150), 'g') << c.noprev;
    }
}

// A list that records another frame loses the picture kept for its earlier one, also when the
// new frame is never kept (not planned): it would otherwise stand in for the wrong frame.
TEST_F(FgReprojectGl, AListRecordedAgainLosesItsPicture) {
    two_frames();
    for (int k = 0; k < 2; ++k) {
        GL_BACKEND.set_draw_area(0, 0, kW - 1, kH - 1);
        record(kRtFlatTriangle, {10, 10, 30, 10, 10, 30, kBlue});
        fg_rotate();
        g_gl_fg_capture.s_fg_cur_buf = -1;
    }
    EXPECT_FALSE(rp_has_last_scene(older));
    EXPECT_FALSE(rp_has_last_scene(newer));
}

// The second generated frame of an interval reuses the newer map (its depth scale is not
// computed again); the next real frame builds it anew.
TEST_F(FgReprojectGl, MapsAreBuiltOncePerInterval) {
    two_frames();
    ASSERT_EQ(draw(0.3), 1);
    EXPECT_EQ(s_rp_pzs_last.load(), 1.0f);
    s_rp_pzs_last.store(-1.0f);
    ASSERT_EQ(draw(0.6), 1);
    EXPECT_EQ(s_rp_pzs_last.load(), -1.0f);
    s_fg_flips.fetch_add(1);
    ASSERT_EQ(draw(0.6), 1);
    EXPECT_EQ(s_rp_pzs_last.load(), 1.0f);
}

// A list without a kept picture cannot be reprojected: counted as a fallback.
TEST_F(FgReprojectGl, NoKeptPictureFallsBack) {
    two_frames();
    const uint64_t before = s_rp_fallback.load();
    rp_free();
    EXPECT_EQ(draw(0.5), 0);
    EXPECT_EQ(s_rp_fallback.load(), before + 1);
}

} // namespace
