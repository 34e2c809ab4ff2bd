// The host look resolved from the title's defaults and the built-in plugins' request block.
#include "host/host_look.h"
#include "mods/api/mod_host_enh.h"
#include "psx/geometry/gte_precision.h"

#include <gtest/gtest.h>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The mode number for FXAA, as used in requests and in the resolved look. Each test files requests
// and then resolves them, with session_host_look as at the start of a session or
// host_look_apply_live as during play, and reads the result from globals. Those outlast a test, so
// the fixture resets them on both sides.
constexpr int kFxaa = 1;

class Look : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_host_enh_reset();
        g_host_look_title = HostLook{};
        // -1 means no override; 0 would already force anti-aliasing off.
        g_host_aa_override = -1;
    }
    void TearDown() override {
        // Nothing in the look switches the correction off again, so a test that started it must
        // not leave it on.
        gte_geometry_correction_set(0);
        psx_host_enh_reset();
        g_host_aa_override = -1;
        g_rewind_enabled = 0;
    }
};

TEST_F(Look, PluginRequestsAreLoggedAndTaken) {
    psx_host_enh_request_crt(1, 1, 40);
    psx_host_enh_request_rewind(30, 10);
    CaptureStdout();
    session_host_look();
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: host enhancements: CRT Filter Rewind\n");
    EXPECT_EQ(g_host_look.screen_kind, 1);
    EXPECT_EQ(g_video_scanlines, 1);
    // The request gives the strength in percent: 40 becomes 0.4.
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.4f);
    EXPECT_EQ(g_rewind_enabled, 1);
    EXPECT_EQ(g_host_look.rewind_depth, 30);
    EXPECT_EQ(g_host_look.rewind_interval, 10);
}

TEST_F(Look, WithoutRequestsTheTitleLookStandsAndRewindIsOff) {
    g_host_look_title.screen_kind = 3;
    CaptureStdout();
    session_host_look();
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: host enhancements:\n");
    EXPECT_EQ(g_host_look.screen_kind, 3);
    EXPECT_EQ(g_rewind_enabled, 0);
    // Depth and interval get default values even while rewind is off.
    EXPECT_EQ(g_host_look.rewind_depth, 50);
    EXPECT_EQ(g_host_look.rewind_interval, 15);
}

TEST_F(Look, APostProcessingRequestIsNamedInTheLog) {
    psx_host_enh_request_post(kFxaa, 0, 25, 0, "");
    CaptureStdout();
    session_host_look();
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: host enhancements: Post-processing\n");
}

TEST_F(Look, BloomStrengthAndTheAntiAliasingOverride) {
    psx_host_enh_request_post(kFxaa, 1, 150, 1, "shaders/soft.glsl");
    CaptureStdout();
    session_host_look();
    // Ends the capture begun above; the text itself is not checked here.
    GetCapturedStdout();
    EXPECT_FLOAT_EQ(g_host_look.bloom, 1.5f);
    EXPECT_EQ(g_host_look.aa_mode, kFxaa);
    EXPECT_EQ(g_host_look.post_shader, "shaders/soft.glsl");

    g_host_aa_override = 0; // PSX_AA_MODE=off
    // The plugin still asks for FXAA, but the override wins.
    host_look_apply_live();
    EXPECT_EQ(g_host_look.aa_mode, 0);

    psx_host_enh_request_post(-1, 0, 150, 0, "");
    host_look_apply_live();
    // The strength of 150 counts only while bloom is switched on, so the result is 0.
    EXPECT_FLOAT_EQ(g_host_look.bloom, 0.0f);
    EXPECT_EQ(g_host_look.post_shader, "");
}

// Bloom lights the 3D pixels, known by their PGXP depths: switching it on while the game runs
// starts the geometry correction that measures them, and switching it off leaves that running.
TEST_F(Look, BloomSwitchedOnLiveStartsTheDepthsItNeeds) {
    gte_geometry_correction_set(0);
    // A strength alone, with bloom off, must not start the correction.
    psx_host_enh_request_post(0, 0, 25, 0, "");
    host_look_apply_live();
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    psx_host_enh_request_post(0, 1, 200, 0, "");
    CaptureStdout();
    host_look_apply_live();
    EXPECT_EQ(GetCapturedStdout(), "fenwarp: geometry correction on (for bloom)\n");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    psx_host_enh_request_post(0, 0, 200, 0, "");
    host_look_apply_live();
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
}

} // namespace
