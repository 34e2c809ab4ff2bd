// Widescreen configuration, margins, native-wide geometry, the local viewport, the view anchor
// and the 2D/3D presentation decision.
#include "ws_fixture.h"

namespace {

using WsConfig = WsTest;

// A zero numerator or negative denominator falls back to 4:3 as a pair. The horizontal scale is
// then 1/1, so there is no margin even though mode 1 is on.
TEST_F(WsConfig, BadAspectConfiguresFourThree) {
    gpu_ws_configure(0, -1, 0, 0, 1);
    EXPECT_EQ(g_ws_config.process.ws_cfg_num, 4);
    EXPECT_EQ(g_ws_config.process.ws_cfg_den, 3);
    EXPECT_EQ(g_ws_config.process.ws_xnum, 1);
    EXPECT_EQ(g_ws_config.process.ws_xden, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsConfig, XScaleRatioAndMargin) {
    // The scale is 4:3 divided by the target aspect: for 16:9, (4 * 9) / (3 * 16) = 36/48, reduced
    // to 3/4. The margin is half of the added width: 320 * 4/3 is about 426.7, which leaves 53 per
    // side, and 256 gives 42.7, which becomes 43.
    const struct {
        int num, den, width, xnum, xden, margin;
    } cases[] = {
        {16, 9, 320, 3, 4, 53}, {16, 9, 256, 3, 4, 43}, {21, 9, 320, 4, 7, 120},
        {4, 3, 320, 1, 1, 0},   {16, 9, 40, 3, 4, 53}, // narrow displays normalise to 320
    };
    for (const auto& c : cases) {
        set_display(c.width);
        // Full 2D makes the frame count as gameplay. In mode 1 a frame that is not gameplay has a
        // margin of 0, whatever the aspect.
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(c.num, c.den, 0, 0, 1);
        EXPECT_EQ(g_ws_config.process.ws_xnum, c.xnum) << c.num << ":" << c.den;
        EXPECT_EQ(g_ws_config.process.ws_xden, c.xden);
        EXPECT_EQ(psx_ws_x_margin(), c.margin) << c.num << ":" << c.den << " @" << c.width;
    }
}

TEST_F(WsConfig, AcceptanceMarginAndRules) {
    wide_gameplay(320);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // The widened bound is 320 + 53 = 373, so 370 still passes the less-than test and 380 does
    // not.
    EXPECT_EQ(psx_ws_cull_slti(370, 320), 1);
    EXPECT_EQ(psx_ws_cull_slti(380, 320), 0);
    wide_gameplay(256);
    EXPECT_EQ(psx_ws_x_margin(), 43);
}

TEST_F(WsConfig, OverrideGuardsAndLocalViewOnly) {
    wide_gameplay();
    // Zero is a real override that removes the margin; only the negative value hands control back
    // to the computed 53.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(psx_ws_x_margin(), 53);

    // Both guards are limited to 256, and a negative cull guard becomes 0. Only the cull guard
    // enters this margin: 53 + 7 = 60, although the activation guard still stands at 256.
    gpu_ws_set_cull_guard_pixels(-5);
    EXPECT_EQ(g_ws_config.process.ws_cull_guard_pixels, 0);
    gpu_ws_set_cull_guard_pixels(300);
    EXPECT_EQ(g_ws_config.process.ws_cull_guard_pixels, 256);
    gpu_ws_set_activation_guard_pixels(300);
    EXPECT_EQ(g_ws_config.process.ws_activation_guard_pixels, 256);
    gpu_ws_set_cull_guard_pixels(7);
    EXPECT_EQ(psx_ws_x_margin(), 60);
    gpu_ws_set_cull_guard_pixels(0);

    // Local view only takes the margin away until the local view scope is on as well.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

// Mode 2 widens the picture itself: 53 columns per side make 106 extra, and 320 + 106 = 426 are
// presented. With a view anchor all the extra columns may fall on one side, so the margin has to
// cover 106, and the guard of 4 brings it to 110.
TEST_F(WsConfig, NativeWideOffsetAndAnchoredMargin) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(gpu_ws_configured_x_reveal(), 53);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);
    EXPECT_EQ(ws_native_wide_active(), 1);
    gpu_ws_set_view_anchor(0x100, 0x104, 0x108, 0x10C);
    gpu_ws_set_cull_guard_pixels(4);
    EXPECT_EQ(psx_ws_x_margin(), 110);
}

TEST_F(WsConfig, LocalViewportLayout) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, 1);
    // An age of 8 is the oldest that still counts as a recent split; 9 is refused further down.
    g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 8;
    set_display(320, 0, 64);
    int base = 0, width = 0, present = 0, offset = 0;
    ASSERT_EQ(ws_local_viewport_layout(&base, &width, &present, &offset), 1);
    // The layout takes the right half of the 320-pixel display that starts at x 64, so its base is
    // 224. Its 160 columns are centred in the 426 presented ones: (426 - 160) / 2 = 133 on each
    // side.
    EXPECT_EQ(base, 64 + 160);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(present, 426);
    EXPECT_EQ(offset, 133);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(ws_nw_configured_offset(), 133);

    gpu_write_gp1(0x03000001); // display off
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    // This call also turns the display back on, so the refusal here comes from the 24-bit depth
    // alone.
    set_display(320, 1);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    set_display(320);
    g_gpu.split_recent_left_age = 9;
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);

    // A state gate that does not match turns the layout off.
    g_gpu.split_recent_left_age = 0;
    const int values[] = {7, 9};
    // The gate takes a segment address, while the test writes to the same word at physical 0x200.
    // The fixture zeroed that word, and 0 is not in the list; 9 is.
    gpu_ws_set_local_viewport_state_gate(static_cast<int>(0x80000200), values, 2);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    poke32(0x200, 9);
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(WsConfig, LocalViewportWidthSites) {
    const int sites[] = {static_cast<int>(0x80012344)};
    gpu_ws_set_local_viewport_width_sites(sites, 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012344), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x00012348), 0);
    wide_gameplay();
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160); // viewport off
    gpu_ws_set_netplay_local_viewport(1, 0);
    g_gpu.split_recent_left_age = g_gpu.split_recent_right_age = 1;
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214); // ceil(160 * 4 / 3)
    // Only 160, half of the 320-pixel display, is widened. Another width passes through unchanged
    // even with the viewport on.
    EXPECT_EQ(psx_ws_local_viewport_width(100), 100);
}

TEST_F(WsConfig, ViewSampleSplitsTheExtraColumns) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_view_anchor(static_cast<int>(0x80000100), static_cast<int>(0x80000102),
                           static_cast<int>(0x80000104), static_cast<int>(0x80000106));
    poke8(0x106, 1);
    // The 106 extra columns go where the level has room. Camera 110 with minimum 100 has 10
    // columns on the left, so the right gets 96 and the shift is 10 - 53 = -43. Camera 20 in a
    // level from 0 to 51 has 20 and 31; the other 55 become pads of 27 and 28, and the shift is 20
    // + 27 - 53 = -6.
    const struct {
        int16_t cam, min, max;
        WsView view;
    } cases[] = {
        {110, 100, 3000, {10, 96, -43, 0, 0}},
        {20, 0, 51, {20, 31, -6, 27, 28}},
        {5000, 0, 100, {53, 53, 0, 0, 0}}, // camera outside the level
    };
    for (const auto& c : cases) {
        poke16(0x100, static_cast<uint16_t>(c.cam));
        poke16(0x102, static_cast<uint16_t>(c.min));
        poke16(0x104, static_cast<uint16_t>(c.max));
        ws_view_sample();
        EXPECT_EQ(g_ws_config.ws_view.left_reveal, c.view.left_reveal) << c.cam;
        EXPECT_EQ(g_ws_config.ws_view.right_reveal, c.view.right_reveal) << c.cam;
        EXPECT_EQ(g_ws_config.ws_view.shift, c.view.shift) << c.cam;
        EXPECT_EQ(g_ws_config.ws_view.left_pad, c.view.left_pad) << c.cam;
        EXPECT_EQ(g_ws_config.ws_view.right_pad, c.view.right_pad) << c.cam;
        // The sample is stamped with the frame counter, which the fixture starts at 100.
        EXPECT_EQ(g_ws_config.ws_view_frame, 100);
    }
    // The camera values are those of the first case, so the even split comes only from the cleared
    // byte at 0x106.
    poke8(0x106, 0); // tracking inactive: even split
    poke16(0x100, 110);
    poke16(0x102, 100);
    poke16(0x104, 3000);
    ws_view_sample();
    EXPECT_EQ(g_ws_config.ws_view.left_reveal, 53);
    EXPECT_EQ(g_ws_config.ws_view.shift, 0);
}

TEST_F(WsConfig, ManualAnchorClampsToTheOffset) {
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The requested shift of 500 is limited to the 53-column offset. That puts 53 + 53 = 106
    // columns on the left and none on the right.
    gpu_ws_set_manual_view_anchor(1, 500);
    EXPECT_EQ(g_ws_config.ws_view.left_reveal, 106);
    EXPECT_EQ(g_ws_config.ws_view.right_reveal, 0);
    EXPECT_EQ(g_ws_config.ws_view.shift, 53);
    EXPECT_EQ(ws_view_enabled(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 106);
    gpu_ws_set_manual_view_anchor(0, 0);
    // Turning the anchor off leaves -1 in place of a frame number.
    EXPECT_EQ(g_ws_config.ws_view_frame, -1);
}

// ---- Presentation decision ----

using WsDecision = WsTest;

TEST_F(WsDecision, ModeZeroNeverPresentsFourThree) {
    set_display(320, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// A 24-bit display is what counts as video here. Going back to 15-bit colour restores the wide
// picture on the very next frame, with no hold.
TEST_F(WsDecision, VideoPresentsFourThreeInEveryOtherMode) {
    for (int mode : {1, 2}) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, mode);
        s_frame_count += 1;
        set_display(320, 1);
        EXPECT_EQ(gpu_ws_present_native_43(), 1) << mode;
        s_frame_count += 1;
        set_display(320, 0);
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << mode;
    }
}

TEST_F(WsDecision, EvidenceHysteresis) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    // The tag stamp moves with the counter so that each frame stays gameplay and only the 3D
    // evidence varies.
    auto frame = [](int f) {
        s_frame_count = static_cast<uint32_t>(f);
        g_ws_decision.ws_last_tag_stamp = f; // gameplay by sprite tags
    };
    frame(200);
    EXPECT_EQ(gpu_ws_present_native_43(), 1); // no 3D evidence yet
    g_ws_decision.ws_sust_ovh_stamp = 200;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // Overhang stops; world 3D continues every frame.
    for (int f = 201; f <= 215; ++f) {
        frame(f);
        // 48 projected vertices are enough to count as world 3D for the frame, as
        // ProjectionCountingStamps also shows.
        psx_ws_note_gte_project(48);
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << f;
    }
    // World 3D stops too: the stamp of frame 215 still refreshes through frame 217, and the
    // picture stays wide until 7 frames after that last refresh.
    for (int f = 216; f <= 223; ++f) {
        frame(f);
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << f;
    }
    // Frame 224 is 7 past the last refresh at 217; 223 was only 6 past it and still wide.
    frame(224);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsDecision, FrameCounterGoingBackwardsClearsThe3DFlag) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    s_frame_count = 300;
    g_ws_decision.ws_last_tag_stamp = 300;
    g_ws_decision.ws_sust_ovh_stamp = 300;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(g_ws_decision.ws_scene_latch.is_3d, 1);
    // The counter steps back from 300 to 290, and the overhang stamp is already 10 frames old, so
    // nothing new supports 3D. The flag latched at 300 must not survive the step.
    s_frame_count = 290;
    g_ws_decision.ws_last_tag_stamp = 290;
    g_ws_decision.ws_sust_ovh_stamp = 280;
    g_ws_decision.ws_scene_latch.refresh_frame =
        289; // a refresh just before would otherwise keep 3D
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(g_ws_decision.ws_scene_latch.is_3d, 0);
}

TEST_F(WsDecision, GameplayGateDecides) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const int values[] = {3, 4};
    gpu_ws_set_gameplay_state_gate(static_cast<int>(0x80000300), values, 2);
    g_ws_decision.ws_sust_ovh_stamp = 100; // 3D is being drawn
    // 5 is not in the gate's list, so the frame is not gameplay and is shown at 4:3 despite the
    // fresh 3D stamp. 4 is listed, and the same evidence then gives the wide picture.
    poke32(0x300, 5);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    poke32(0x300, 4);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// Without any of these the engine can never tell gameplay and presents every frame at 4:3.
TEST_F(WsDecision, GameplayRecognisableOnlyWithAWayToTellIt) {
    EXPECT_EQ(ws_gameplay_recognisable(), 0);
    // Each way is switched on alone and must be enough by itself. For the world predicate, being
    // installed is what counts, since the one used here answers 0.
    const struct {
        const char* what;
        void (*set)(int);
    } ways[] = {
        {"gte game mode", [](int on) { gpu_ws_set_gte_game_mode(on); }},
        {"full 2d", [](int on) { gpu_ws_set_full_2d(on); }},
        {"gameplay gate",
         [](int on) {
             static const int v[] = {1};
             gpu_ws_set_gameplay_state_gate(on ? static_cast<int>(0x80000300) : 0, v, on);
         }},
        {"world predicate",
         [](int on) { psx_mod_set_world_scene_predicate(on ? +[] { return 0; } : nullptr); }},
    };
    for (const auto& way : ways) {
        way.set(1);
        EXPECT_EQ(ws_gameplay_recognisable(), 1) << way.what;
        // Switching the way off again must bring the answer back to 0, or the next way would pass
        // without having any effect.
        way.set(0);
        EXPECT_EQ(ws_gameplay_recognisable(), 0) << way.what;
    }
}

TEST_F(WsDecision, ProjectionCountingStamps) {
    gpu_ws_set_gte_game_mode(1);
    s_frame_count = 500;
    // Three vertices stamp the projection at once but are too few for world 3D, whose stamp keeps
    // its start value. Fifteen more calls bring the frame to 16 * 3 = 48.
    psx_ws_note_gte_project(3);
    EXPECT_EQ(g_ws_decision.ws_last_gte_stamp, 500);
    EXPECT_EQ(g_ws_decision.ws_last_world3d_stamp, -1000);
    for (int i = 0; i < 15; ++i)
        psx_ws_note_gte_project(3);
    EXPECT_EQ(g_ws_decision.ws_last_world3d_stamp, 500);
    s_frame_count = 501;
    // The first call in a new frame closes the count of the frame before, here 48. World 3D in
    // frames 500 and 501 in a row also sets the sustained stamp.
    psx_ws_note_gte_project(512);
    EXPECT_EQ(g_ws_decision.ws_gte_prev_verts, 48u);
    EXPECT_EQ(g_ws_decision.ws_world_scale.last, 501);
    EXPECT_EQ(g_ws_decision.ws_sust_world3d_stamp, 501);
    // Frame 502 projected nothing, so the previous count is 0 and not the 512 of frame 501.
    s_frame_count = 503;
    psx_ws_note_gte_project(1);
    EXPECT_EQ(g_ws_decision.ws_gte_prev_verts, 0u);
}

int native_scene() {
    return 1;
}

// The predicate outranks gameplay that would otherwise be shown wide, and the margin drops from 53
// to 0 along with the picture.
TEST_F(WsDecision, NativeScenePredicateForcesFourThree) {
    wide_gameplay();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_set_native_scene_predicate(native_scene);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

} // namespace
