// One generated frame drawn by the tick with an offscreen context: two real frames are executed
// and recorded as the render thread's executor does, an interval of one frame is started by hand,
// and the tick draws it into the generation surfaces. The pixels show what the generated frame
// was drawn over and into, and that the real surfaces are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "content/gpu_hd_textures.h"
#include "gl/framegen/fg_reproject.h"
#include "gl/gl_depth.h"
#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gl_fg_test_util.h"
#include "gl_test_support.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

namespace {

constexpr uint32_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;
constexpr uint64_t kIntervalNs = 100000000;
constexpr int kWideW = 400, kWideMargin = 40;
// How much smaller the window is while its image is kept.
constexpr int kShrinkW = 64, kShrinkH = 32;

// Executes a command and records it, as the executor does while frame generation is on.
void run(uint16_t op, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b(words.size() * sizeof(uint32_t));
    std::memcpy(b.data(), std::data(words), b.size());
    RtCmdHeader h{};
    h.opcode = op;
    h.payload = static_cast<uint32_t>(b.size());
    fg_capture(op, 0, b.data(), h.payload);
    rth_dispatch(&h, b.data());
}

// The colour of framebuffer `fbo` at surface pixel (x, y) (the tests draw at scale 1).
char pixel(GLuint fbo, int x, int y) {
    return fg_test::pixel_of(fbo, x, y, 1);
}

class FgGenerate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        g_gl_fg_settings.s_fg_on = 1;
        g_gl_fg_settings.s_fg_force = 1;
        g_gl_fg_capture.s_fg_nbuf = 1;
        g_gl_fg_capture.s_fg_buf[0] = {0, 0, 320, 240};
        fg_lists_reset();
        s_fg_fit = FgCamFit{};
        s_fg_generated.store(0);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
    }
    void TearDown() override {
        g_gl_fg_settings.s_fg_on = g_gl_fg_settings.s_fg_force = g_gl_fg_settings.s_fg_reproject =
            0;
        s_fg_fit = FgCamFit{};
        std::free(g_gl_fg_capture.s_fg_verts);
        g_gl_fg_capture.s_fg_verts = nullptr;
        g_gl_fg_capture.s_fg_verts_cap = 0;
        g_gl_fg_capture.s_fg_nbuf = 0;
        fg_lists_reset();
        GL_BACKEND.wide_set_view(0, 0, 0, 0);
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        rp_free();
        fg_release_surfaces();
        gl_depth_reset();
        g_gl_backend.s_precise_on = g_gl_backend.s_persp_on = 0;
    }
    // Closes the frame being recorded as a displayed real frame.
    static void close_frame() {
        fg_rotate();
        g_gl_fg_capture.s_fg_cur_buf = -1;
        // Presented from VRAM (the present step sets it in the program).
        g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].wide = 0;
    }
    // Two real frames drawn into display 0 with its native-wide surface as the target, the newer
    // one presented wide.
    static void record_wide_frames() {
        GL_BACKEND.wide_configure(kWideW, kWideMargin);
        GL_BACKEND.wide_set_target(0);
        for (int frame = 0; frame < 2; ++frame) {
            run(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
            close_frame();
        }
        g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].wide = 1;
    }
    // Two wide real frames kept as pictures for depth reprojection, with a still camera and no
    // depth placed; the real wide surface is then cleared blue, so a base copy would show blue.
    static void keep_wide_frames_for_reprojection() {
        g_gl_fg_settings.s_fg_reproject = FG_METHOD_REPROJECT;
        record_wide_frames();
        rp_last_scene_copy(g_gl_fg_capture.s_fg_older);
        rp_last_scene_copy(g_gl_fg_capture.s_fg_newer);
        g_gl_fg_capture.s_fg_verts_cap =
            3 * g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].prims.count;
        g_gl_fg_capture.s_fg_verts = static_cast<FgVertexState*>(
            std::calloc(g_gl_fg_capture.s_fg_verts_cap, sizeof(FgVertexState)));
        s_fg_fit.ok = 1;
        s_fg_fit.views = 1;
        s_fg_fit.view[0].ok = 1;
        s_fg_fit.view[0].motion = FgRigid{{1, 0, 0, 0}, {0, 0, 0}};
        GL_BACKEND.wide_clear(0, 0, 240, kBlue);
    }
    // Generates one frame at `phase` (a step of that share of the interval) between the last two
    // closed frames, from the newer one or from the older.
    static void generate(double phase = 0.5, int32_t src_older = 0) {
        g_gl_fg_tick.s_fg_pa = g_gl_fg_capture.s_fg_older;
        g_gl_fg_tick.s_fg_pb = g_gl_fg_capture.s_fg_newer;
        g_gl_fg_capture.s_fg_src_older = src_older;
        g_gl_fg_tick.s_fg_pending = 1;
        g_gl_fg_tick.s_fg_n = 1;
        g_gl_fg_tick.s_fg_k = 1;
        const uint64_t now = rt_now_ns();
        g_gl_fg_tick.s_fg_t0 = now;
        g_gl_fg_tick.s_fg_flip_ns = kIntervalNs;
        g_gl_fg_tick.s_fg_step_ns = static_cast<uint64_t>(kIntervalNs * phase);
        g_gl_fg_tick.s_fg_due = now;
        fg_tick(0, now);
    }
};

// Pixels the game protects with the mask bit, drawn before the recordings began, stay protected in
// the generated frame: its base copy brings their stencil along.
TEST_F(FgGenerate, MaskedPixelsOfTheRealFrameStayProtected) {
    GL_BACKEND.set_mask_bits(1, 0);
    GL_BACKEND.draw_flat_rect(100, 40, 40, 40, kRed);
    GL_BACKEND.set_mask_bits(0, 1);
    for (int frame = 0; frame < 2; ++frame) {
        run(kRtFlatTriangle, {0, 0, 300, 0, 0, 200, kGreen});
        close_frame();
    }
    // Unprotected pixels the lists draw over, changed since: the generated frame draws them again.
    GL_BACKEND.fill_rect(0, 100, 80, 100, kBlue);
    flush_flat_batch_impl();
    ASSERT_EQ(pixel(g_gl_context.process.s_hr_fbo, 120, 50), 'r');
    ASSERT_EQ(pixel(g_gl_context.process.s_hr_fbo, 20, 150), 'b');
    generate();
    ASSERT_EQ(s_fg_generated.load(), 1u);
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_hr_fbo, 120, 50), 'r');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_hr_fbo, 20, 150), 'g');
}

// A frame presented through a native-wide surface is generated into the wide generation surface:
// its base is the real wide picture, its drawing lands there at the wide surface's columns, and
// the real wide surface is left as it was.
TEST_F(FgGenerate, ANativeWideFrameIsDrawnIntoTheWideGenerationSurface) {
    gl_renderer_set_wide_fast(0);
    record_wide_frames();
    GLuint tex = 0, real = 0;
    int scale = 0;
    ASSERT_TRUE(gl_wide_surface(0, &tex, &real, &scale));
    flush_flat_batch_impl();
    gl_wide_queue_flush();
    ASSERT_EQ(pixel(real, 15 + kWideMargin, 15), 'g');
    // The real wide picture now differs from what the list draws: the base shows it.
    GL_BACKEND.wide_clear(0, 0, 240, kBlue);
    generate();
    ASSERT_EQ(s_fg_generated.load(), 1u);
    ASSERT_NE(g_gl_fg_tick.s_fg_w_fbo, 0u);
    EXPECT_EQ(g_gl_fg_tick.s_fg_w_w, kWideW);
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 15 + kWideMargin, 15), 'g');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 200, 150), 'b');
    EXPECT_EQ(pixel(real, 15 + kWideMargin, 15), 'b');
    // The renderer draws wide into its own surface again.
    EXPECT_EQ(gl_wide_state_now().slot, gl_wide_slot_of(0));
}

// Depth reprojection moves a native-wide frame within the wide generation surface from its kept
// wide picture (unmoved here), margins included, not from the real surface as it is now.
TEST_F(FgGenerate, ANativeWideFrameIsReprojectedFromItsKeptWidePicture) {
    gl_renderer_set_wide_fast(0);
    keep_wide_frames_for_reprojection();
    const uint64_t reprojected = s_rp_frames.load();
    generate();
    ASSERT_EQ(s_fg_generated.load(), 1u);
    EXPECT_EQ(s_rp_frames.load(), reprojected + 1);
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 15 + kWideMargin, 15), 'g');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 200, 150), '0');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 5, 150), '0');
}

// In the fast wide mode the composition takes the wide frame's middle from the generation
// surface: the reprojected middle is copied there.
TEST_F(FgGenerate, AFastWideReprojectedMiddleReachesTheGenerationSurface) {
    keep_wide_frames_for_reprojection();
    ASSERT_TRUE(centre_is_vram());
    generate();
    ASSERT_EQ(s_fg_generated.load(), 1u);
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_w_fbo, 15 + kWideMargin, 15), 'g');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_hr_fbo, 15, 15), 'g');
    EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_hr_fbo, 200, 150), '0');
}

// The renderer's triangle notes and depth bookkeeping are as before the generated frame, though
// its replayed triangles set and consumed notes of their own.
TEST_F(FgGenerate, AGeneratedFrameLeavesTheNotesAndDepthFlagsAsTheyWere) {
    for (int frame = 0; frame < 2; ++frame) {
        run(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
        close_frame();
    }
    GlDepthState depth{};
    depth.used = 1;
    depth.clean = 1;
    depth.reason = kDepthReasonFill;
    depth.last_avg = 1500.0f;
    depth.triangles = 7;
    depth.clears = 3;
    depth.reasons[kDepthReasonFill] = 2;
    gl_depth_restore(depth);
    const float xy[6] = {1, 2, 3, 4, 5, 6}, q[3] = {0.5f, 0.25f, 0.125f}, z[3] = {100, 200, 300};
    g_gl_backend.s_precise_on = 1;
    std::copy(std::begin(xy), std::end(xy), g_gl_backend.s_precise_xy);
    g_gl_backend.s_persp_on = 1;
    std::copy(std::begin(q), std::end(q), g_gl_backend.s_persp_q);
    glb_set_depth_triangle(1, z[0], z[1], z[2]);
    generate();
    ASSERT_EQ(s_fg_generated.load(), 1u);
    const GlDepthState after = gl_depth_now();
    EXPECT_EQ(after.used, 1);
    EXPECT_EQ(after.clean, 1);
    EXPECT_EQ(after.reason, kDepthReasonFill);
    EXPECT_EQ(after.last_avg, 1500.0f);
    EXPECT_EQ(after.triangles, 7u);
    EXPECT_EQ(after.clears, 3u);
    EXPECT_TRUE(
        std::equal(std::begin(after.reasons), std::end(after.reasons), std::begin(depth.reasons)));
    EXPECT_EQ(g_gl_backend.s_precise_on, 1);
    EXPECT_TRUE(std::equal(std::begin(xy), std::end(xy), g_gl_backend.s_precise_xy));
    EXPECT_EQ(g_gl_backend.s_persp_on, 1);
    EXPECT_TRUE(std::equal(std::begin(q), std::end(q), g_gl_backend.s_persp_q));
    EXPECT_EQ(g_gl_depth.s_pz_on, 1);
    EXPECT_TRUE(std::equal(std::begin(z), std::end(z), g_gl_depth.s_pz));
}

// A window grown after the real frame's image was kept shows that image at the size it was kept
// at, the newly uncovered part black rather than whatever the window held. (The image is kept
// from the window made smaller, so the grown part lies within the drawable.)
TEST_F(FgGenerate, AWindowResizedBeforeTheKeptFrameIsShownShowsItOverBlack) {
    int w = 0, h = 0;
    gl_window_size(&w, &h);
    ASSERT_GT(w, kShrinkW);
    ASSERT_GT(h, kShrinkH);
    const auto clear_window = [](float r, float g) {
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        g_gl_api.p_glClearColor(r, g, 0, 1);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
    };
    SDL_SetWindowSize(g_gl_context.s_win, w - kShrinkW, h - kShrinkH);
    clear_window(1, 0);
    const bool kept = fg_keep_window_image();
    SDL_SetWindowSize(g_gl_context.s_win, w, h);
    ASSERT_TRUE(kept);
    ASSERT_EQ(g_gl_fg_tick.s_fg_real_w, w - kShrinkW);
    clear_window(0, 1);
    const uint64_t shown = s_fg_real_presents.load();
    g_gl_fg_tick.s_fg_pending = 1;
    fg_present_real();
    EXPECT_EQ(s_fg_real_presents.load(), shown + 1);
    EXPECT_EQ(g_gl_fg_tick.s_fg_pending, 0);
    EXPECT_EQ(pixel(0, 1, 1), 'r');
    EXPECT_EQ(pixel(0, w - kShrinkW - 2, h - kShrinkH - 2), 'r');
    EXPECT_EQ(pixel(0, w - kShrinkW / 2, 1), '0');
    EXPECT_EQ(pixel(0, 1, h - kShrinkH / 2), '0');
}

// A wide frame whose wide width changed since it was recorded is not drawn.
TEST_F(FgGenerate, AWideFrameOfAnotherWideWidthIsSkipped) {
    record_wide_frames();
    g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer].wide_w = kWideW + 8;
    generate();
    EXPECT_EQ(s_fg_generated.load(), 0u);
    EXPECT_EQ(g_gl_fg_tick.s_fg_k, 2);
}

// Drawn from the older list, the generated frame is placed at 1 - p from it, towards the newer
// one: a keyless element that moved from x 10 to x 12 is drawn at 11.5 for phase 0.75, as from
// the newer list (at 10.5 were the phase not turned round).
TEST_F(FgGenerate, TheOlderListAsSourceIsPlacedAtOneMinusThePhase) {
    run(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    close_frame();
    run(kRtFlatTriangle, {12, 10, 62, 10, 12, 60, kGreen});
    close_frame();
    g_gl_fg_capture.s_fg_verts_cap = 3;
    g_gl_fg_capture.s_fg_verts = static_cast<FgVertexState*>(
        std::calloc(g_gl_fg_capture.s_fg_verts_cap, sizeof(FgVertexState)));
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    generate(0.75, 1);
    ASSERT_EQ(s_fg_generated.load(), 1u);
    EXPECT_EQ(swr::g_sw.g_precise_valid, 1);
    EXPECT_EQ(swr::g_sw.g_precise_x16[0], 11 * 65536 + 32768);
}

// Under depth reprojection with a usable fit, a frame whose keyless, depthless geometry covers
// more of the view than the limit (2 % by default) is skipped and counted; its slot passes.
TEST_F(FgGenerate, TooMuchUnplacedGeometrySkipsTheFrame) {
    for (int frame = 0; frame < 2; ++frame) {
        run(kRtFlatTriangle, {0, 0, 10, 0, 0, 10, kGreen});
        run(kRtFlatTriangle, {0, 0, 300, 0, 0, 200, kRed});
        close_frame();
    }
    FgFrameList& nw = g_gl_fg_capture.s_fg_l[g_gl_fg_capture.s_fg_newer];
    ASSERT_EQ(nw.prims.count, 2u);
    for (uint32_t& key : nw.prims.items[0].key)
        key = 7;
    g_gl_fg_settings.s_fg_reproject = FG_METHOD_REPROJECT;
    s_fg_fit.ok = 1;
    s_fg_fit.views = 1;
    const float area[4] = {0, 0, 320, 240};
    std::memcpy(s_fg_fit.view[0].area, area, sizeof area);
    const uint64_t skipped = s_fg_skip_unplaced.load();
    EXPECT_GT(fg_unplaced_share(&nw.prims, nw.prim_of, nw.count, &s_fg_fit), 0.3);
    generate();
    EXPECT_EQ(s_fg_generated.load(), 0u);
    EXPECT_EQ(s_fg_skip_unplaced.load(), skipped + 1);
    EXPECT_EQ(g_gl_fg_tick.s_fg_k, 2);
}

// A generated frame is no picture of the console's: under either authority mode its drawing stays
// out of the CPU copy of VRAM, which keeps what the real frames left there.
TEST_F(FgGenerate, GeneratedDrawingStaysOutOfTheCpuCopy) {
    const struct {
        const char* name;
        bool hd_textures;
    } modes[] = {{"hd texture authority", true}, {"dual raster", false}};
    constexpr int kInsideX = 15, kInsideY = 15;
    uint16_t* cpu = gl_test_vram();
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        if (m.hd_textures)
            gl_renderer_set_hd_texture_mode(1);
        else
            gl_renderer_set_cpu_auth_dual(1);
        fg_lists_reset();
        s_fg_generated.store(0);
        for (int frame = 0; frame < 2; ++frame) {
            run(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
            close_frame();
        }
        flush_flat_batch_impl();
        // The real frames reached the CPU copy; then the game changed it behind the lists.
        ASSERT_EQ(cpu[kInsideY * 1024 + kInsideX], kGreen);
        cpu[kInsideY * 1024 + kInsideX] = kBlue;
        generate();
        ASSERT_EQ(s_fg_generated.load(), 1u);
        EXPECT_EQ(pixel(g_gl_fg_tick.s_fg_hr_fbo, kInsideX, kInsideY), 'g');
        EXPECT_EQ(cpu[kInsideY * 1024 + kInsideX], kBlue);
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_set_cpu_auth_dual(0);
    }
}

} // namespace
