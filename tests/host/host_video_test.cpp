// Live video settings over a settings.toml in a temporary folder, the internal resolution's live
// change with and without a (fake) OpenGL renderer, and dynamic resolution's set-up and forced
// level.
#include "gl_live_double.h"
#include "host/host_cadence.h"
#include "host/host_dynres.h"
#include "host/host_resolution.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Applies video settings to process-wide host state and checks the returned relaunch bits, the
// printed line and the settings file. Each test starts from the fixture's reset, which leaves
// OpenGL off; tests that need a renderer set gl_active and install the fake one. The fake keeps
// its level and ceiling in these two globals, where the tests set the ceiling and read back the
// level that dynamic resolution chose.
int g_fake_level = 0;
int g_fake_ceiling = 0;

// The entries are matched by position. The lambdas capture nothing, so what they remember has to
// live in the globals above. The second one grants whatever scale is asked for, so the scales
// printed in the tests are those the host worked out.
const GlStubLive kFakeRenderer{
    [] { return 1; },
    [](int scale) { return scale; },
    [] { return g_fake_ceiling; },
    [](int level) {
        g_fake_level = level;
        return 1;
    },
    [](GlDynresStats* out) {
        out->level = g_fake_level;
        out->alloc_scale = g_fake_ceiling;
    },
    nullptr,
};

class HostVideo : public ::testing::Test {
  protected:
    void SetUp() override {
        // The state is reset before and after each test because these globals outlive the fixture.
        // The path then points into this test's own folder, and TearDown clears it while `dir`
        // still exists.
        reset();
        g_host_video.video_settings_path = (dir / "settings.toml").string();
    }
    void TearDown() override {
        reset();
        g_host_video.video_settings_path.clear();
        // The environment belongs to the whole process, so a forced level left here would reach
        // later tests.
        unsetenv("PSX_DYNRES_FORCE");
    }
    static void reset() {
        psx_video_state_reset();
        g_host_resolution = HostResolution{};
        g_dynres = HostDynres{};
        g_host_cadence.video_vsync = 1;
        g_session_settings.renderer = 1;
        g_host_session.gl_active = 0;
        gl_stub_set_live(nullptr);
        g_fake_level = 0;
        g_fake_ceiling = 0;
    }
    // Tests edit a copy of the settings in force, so just the fields they change differ from the
    // running state.
    static PsxHostVideoSettings current() {
        PsxHostVideoSettings s{};
        psx_video_current(&s);
        return s;
    }
    fenwarp_test::TempDir dir{"video"};
};

TEST_F(HostVideo, VsyncAppliesLiveAndPersists) {
    PsxHostVideoSettings r = current();
    r.vsync = -1;
    EXPECT_EQ(psx_video_apply_live(&r), 0u);
    EXPECT_NE(
        fenwarp_test::read_file(dir / "settings.toml").find("vsync             = \"adaptive\""),
        std::string::npos)
        << fenwarp_test::read_file(dir / "settings.toml");
    EXPECT_EQ(current().vsync, -1);

    // A mode outside -1..2 is not applied.
    r.vsync = 3;
    // The refused 3 is not clamped to 2 either: the earlier -1 stays in force.
    psx_video_apply_live(&r);
    EXPECT_EQ(current().vsync, -1);
}

TEST_F(HostVideo, ARendererChangeNeedsARelaunchUntilItIsUndone) {
    PsxHostVideoSettings r = current();
    r.renderer = 0;
    EXPECT_EQ(psx_video_apply_live(&r), 0x1u);
    // The running renderer stays at 1 while the request is 0. Asking for 1 again matches what is
    // running, so the relaunch bit goes away.
    EXPECT_EQ(g_session_settings.renderer, 1);
    r.renderer = 1;
    EXPECT_EQ(psx_video_apply_live(&r), 0u);
}

TEST_F(HostVideo, WithoutOpenGlAResolutionChangeNeedsARelaunch) {
    PsxHostVideoSettings r = current();
    r.internal_resolution = 1080;
    CaptureStdout();
    EXPECT_EQ(psx_video_apply_live(&r), 0x2u);
    EXPECT_NE(
        GetCapturedStdout().find(
            "fenwarp: internal resolution change needs a relaunch (live change unavailable)\n"),
        std::string::npos);
    int failed = 0;
    // Results that are not wanted may be null; `failed` tells that the requested resolution did
    // not take effect.
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &failed);
    EXPECT_EQ(failed, 1);
}

TEST_F(HostVideo, ABrokenSettingsFileIsLeftAsItIs) {
    // The table header is never closed, so this is not valid TOML. Saving must not replace a file
    // that cannot be parsed, or the user's other settings would be lost.
    fenwarp_test::write_file(dir / "settings.toml", "[video");
    PsxHostVideoSettings r = current();
    r.vsync = -1;
    r.internal_resolution = 1080;
    psx_video_apply_live(&r);
    EXPECT_EQ(fenwarp_test::read_file(dir / "settings.toml"), "[video");
}

TEST_F(HostVideo, AFakeRendererTakesTheScaleLive) {
    g_host_session.gl_active = 1;
    gl_stub_set_live(&kFakeRenderer);
    PsxHostVideoSettings r = current();
    r.internal_resolution = 1080;
    CaptureStdout();
    EXPECT_EQ(psx_video_apply_live(&r), 0u);
    // 1080 lines over the native 240 is 4.5, which becomes 5x.
    EXPECT_NE(GetCapturedStdout().find("fenwarp: internal scale 5x (live)\n"), std::string::npos);
    // `failed` starts at 1 so that the 0 expected below must really have been written.
    int ir = 0, ss = 0, capable = 0, failed = 1;
    psx_video_resolution_applied(&ir, &ss, &capable, &failed);
    EXPECT_EQ(ir, 1080);
    EXPECT_EQ(ss, 1000);
    EXPECT_EQ(capable, 1);
    EXPECT_EQ(failed, 0);

    // Keeping the resolution (0) with a new supersampling factor reapplies the stored code.
    r.internal_resolution = 0;
    // The factor is in thousandths. Supersampling applies before rounding: 4.5 × 2 = 9x, whereas
    // doubling the rounded 5x would give 10x.
    r.supersample = 2000;
    CaptureStdout();
    psx_video_apply_live(&r);
    EXPECT_NE(GetCapturedStdout().find("fenwarp: internal scale 9x (live)\n"), std::string::npos);
}

TEST_F(HostVideo, DynamicResolutionFloorAndForcedLevel) {
    EXPECT_EQ(psx_dynres_force(2), -1); // no OpenGL: never active

    g_host_session.gl_active = 1;
    g_fake_ceiling = 4;
    gl_stub_set_live(&kFakeRenderer);
    // A floor of 1080 lines needs 5x, above the ceiling of 4x, so it is held at 4x, or 4 × 240 =
    // 960 lines. With no room between floor and ceiling there is nothing to adjust.
    g_host_resolution.floor = 1080;
    CaptureStdout();
    dynres_setup();
    EXPECT_NE(GetCapturedStdout().find(
                  "fenwarp: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n"),
              std::string::npos);
    EXPECT_FALSE(g_dynres.active);

    // A forced level lies within the range, so the floor comes down to 1x for it.
    g_host_resolution.floor = 240;
    setenv("PSX_DYNRES_FORCE", "2", 1);
    CaptureStdout();
    dynres_setup();
    // The text is not needed, but the capture must end: GoogleTest allows one stdout capture at a
    // time.
    GetCapturedStdout();
    EXPECT_TRUE(g_dynres.active);
    EXPECT_EQ(g_fake_level, 2);
    // The return value is the level now in force, and the step from 2 to 3 is recorded with 2 as
    // its origin.
    EXPECT_EQ(psx_dynres_force(3), 3);
    EXPECT_EQ(g_fake_level, 3);
    EXPECT_TRUE(g_dynres.stepped);
    EXPECT_EQ(g_dynres.last_from, 2);
    // The current level again leaves the renderer and the step record alone.
    g_dynres.stepped = false;
    dynres_apply_level(3);
    EXPECT_FALSE(g_dynres.stepped);
    // A level beyond the ceiling is forced at the ceiling.
    EXPECT_EQ(psx_dynres_force(9), 4);
    EXPECT_EQ(g_fake_level, 4);
}

TEST_F(HostVideo, ResolutionInfoReportsAutomaticAsDisplay) {
    g_host_resolution.code = -2;
    g_host_resolution.reference_lines = 0;
    // The widths start at -1 so that a written 0 can be told from an output left alone.
    int ir = 0, lines = 0, w = -1, dw = -1;
    psx_video_resolution_info(&ir, &lines, nullptr, nullptr, &w, nullptr, &dw, nullptr);
    // The stored code -2 is reported to callers as -1. With no reference lines known, the line
    // count falls back to 240.
    EXPECT_EQ(ir, -1);
    EXPECT_EQ(lines, 240);
    EXPECT_EQ(w, 0); // no window
    EXPECT_EQ(dw, 0);
    int32_t telemetry[5] = {};
    g_host_session.headless = true;
    psx_video_config_telemetry(telemetry);
    // The fixture's reset does not cover this flag, so the test puts it back itself.
    g_host_session.headless = false;
    EXPECT_EQ(telemetry[0], 0);
    EXPECT_EQ(telemetry[1], -1);
}

TEST_F(HostVideo, NullPointersAreIgnored) {
    psx_video_current(nullptr);
    EXPECT_EQ(psx_video_apply_live(nullptr), 0u);
    const PsxHostVideoSettings a{};
    EXPECT_EQ(psx_host_video_live_changes(&a, nullptr), 0u);
    EXPECT_EQ(psx_host_video_restart_bits(nullptr, &a), 0u);
    psx_video_resolution_applied(nullptr, nullptr, nullptr, nullptr);
}

} // namespace
