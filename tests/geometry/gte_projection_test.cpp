// RTPS/RTPT around the console behaviour: field-of-view H, the widescreen x-squash with its far
// exemption and dome widening, the SZ3 statistics, the dome probe and the fov_scale loader.
#include "psx/geometry/gte_projection.h"
#include "support/test_support_files.h"

#include <psx_gte.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Projects one vertex through RTPS with numbers simple enough to check by hand, then changes one
// widescreen or field-of-view setting at a time and watches the screen x move. The settings, the
// depth statistics and the probe table are shared by the whole process, while the registers belong
// to each test's own CPUState. The loader tests at the end are separate: they write a small config
// file and check both the value returned and the exact text on stderr.
constexpr uint32_t kRtpsSf = 0x00080001;

class GteProjection : public ::testing::Test {
  protected:
    CPUState cpu{};

    // An identity rotation: 0x1000 is 1.0 in the GTE's 4.12 format, written to the low halves that
    // hold RT11, RT22 and RT33. View-space x is then the vertex x, and depth is the translation
    // alone.
    void SetUp() override {
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
    }
    // These settings outlive the CPUState, so leftovers would change the next test's projection.
    // The last call passes no outputs and is there for its side effect, since reading the depth
    // statistics clears them.
    void TearDown() override {
        gte_set_display_aspect(0, 0);
        gte_set_fov_scale(1, 1);
        gte_ws_set_suppress(0);
        gte_ws_set_far_threshold(900);
        gte_ws_set_dome_expand(0, 0, 0);
        gte_ws_configure_dome_sites(nullptr, 0);
        gte_dome_probe(0, 4000);
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    }

    // Projects a vertex at x = 0x100 and depth `depth` with H = depth / 2 (quotient 0.5);
    // returns SX2.
    int project_x(int depth, uint32_t ra = 0) {
        // Register 31 is the guest return address, by which the dome sites and the dome probe tell
        // callers apart.
        cpu.gpr[31] = ra;
        gte_write_data(&cpu, 0, 0x100);
        gte_write_ctrl(&cpu, 7, static_cast<uint32_t>(depth));
        gte_write_ctrl(&cpu, 26, static_cast<uint32_t>(depth / 2));
        gte_execute(&cpu, kRtpsSf);
        return static_cast<int16_t>(gte_read_data(&cpu, 14));
    }
};

TEST_F(GteProjection, PlainProjectionHalvesX) {
    EXPECT_EQ(project_x(0x400), 0x80);
}

TEST_F(GteProjection, DisplayAspectSquashesEveryVertex) {
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(project_x(0x400), 0x60); // 3/4 of 0x80
    EXPECT_EQ(project_x(4000), 0x60);
}

TEST_F(GteProjection, SuppressionExemptsFarVertices) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    EXPECT_EQ(project_x(900), 0x80);
    // 898 and not 899, because H is depth / 2 in integers and an odd depth would no longer give a
    // quotient of exactly 0.5. The pair also shows that the threshold of 900 is itself far.
    EXPECT_EQ(project_x(898), 0x60);
    int min = 0, max = 0, count = 0, far = 0;
    gte_ws_get_sz_stats(&min, &max, &count, &far);
    EXPECT_EQ(min, 898);
    EXPECT_EQ(max, 900);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(far, 1);
    // The read above emptied the statistics, so this one finds no samples and reports a minimum of
    // 0.
    gte_ws_get_sz_stats(&min, nullptr, &count, nullptr);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(GteProjection, DomeWidensFarVerticesInsteadOfSquashing) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_dome_expand(1, 16, 9);
    // The widening factor is (16 * 3) / (9 * 4), or 4/3, the inverse of the 3/4 squash: 128 * 48 /
    // 36 truncates to 170.
    EXPECT_EQ(project_x(1000), 0x80 * 48 / 36);
    EXPECT_EQ(project_x(800), 0x60);
}

TEST_F(GteProjection, DomeSitesSkipTheSquash) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    const uint32_t site = 0x80012340; // the call instruction; the return address is 8 later
    gte_ws_configure_dome_sites(&site, 1);
    EXPECT_EQ(project_x(600, 0x80012348), 0x80);            // near: neither squashed nor widened
    EXPECT_EQ(project_x(1000, 0x00012348), 0x80 * 48 / 36); // any segment of the same address
    // This return address belongs to a call at 0x80012348, which is not listed. Depth 1024 is past
    // the far threshold, but suppression is off here, so the vertex is squashed like a near one.
    EXPECT_EQ(project_x(0x400, 0x80012350), 0x60);
}

TEST_F(GteProjection, FieldOfViewScalesH) {
    gte_set_fov_scale(1000, 2000); // fov_scale 2 halves H
    // H drops from 0x200 to 0x100, so x becomes 0x100 * 0x100 / 0x400 = 0x40.
    EXPECT_EQ(project_x(0x400), 0x40);
    EXPECT_EQ(gte_fov_h(0), 0u);
    EXPECT_EQ(gte_fov_h(1), 1u); // never below 1
    gte_set_fov_scale(4, 1);
    EXPECT_EQ(gte_fov_h(0x8000), 0xFFFFu); // never above 0xFFFF
    gte_set_fov_scale(0, 5);
    // A zero numerator gives no usable ratio, and H passes through unchanged.
    EXPECT_EQ(gte_fov_h(0x123), 0x123u);
}

TEST_F(GteProjection, DomeProbeCountsFarProjectionsPerSite) {
    // Only depths from the limit of 1000 up are counted, so the projection at 900 adds nothing and
    // the first site ends with two hits and a maximum of 1500. Sites are reported as the return
    // address itself, without stepping back to the call.
    gte_dome_probe(1, 1000);
    project_x(1200, 0x80010008);
    project_x(1500, 0x80010008);
    project_x(900, 0x80010008);
    project_x(1100, 0x80020010);
    uint32_t sites[4], counts[4], max_sz[4];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 4), 2);
    EXPECT_EQ(sites[0], 0x80010008u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(max_sz[0], 1500u);
    EXPECT_EQ(sites[1], 0x80020010u);
    // The capacity argument bounds the result even though two sites are recorded.
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, max_sz, 1), 1);
}

TEST_F(GteProjection, RenderPoseViewOffsetMovesTheCamera) {
    GteRenderPose pose{};
    pose.size = sizeof(GteRenderPose);
    pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
    pose.view[2] = 0x400; // identity rotation: the offset joins the translation
    gte_render_pose_set(&pose);
    gte_write_ctrl(&cpu, 26, 0x200);
    gte_execute(&cpu, kRtpsSf);
    // Register 19 is SZ3. The control translation is still zero, so the whole depth comes from the
    // pose.
    EXPECT_EQ(gte_read_data(&cpu, 19), 0x400u);
    int32_t view[3];
    gte_render_view_get(view);
    EXPECT_EQ(view[2], 0x400);
    // The pose is process-wide and TearDown does not clear it, so it has to be dropped here.
    gte_render_pose_set(nullptr);
}

// Writes the config text into a temporary directory; each write replaces the same game.toml, so a
// path is good for one case at a time.
class FovScaleLoader : public ::testing::Test {
  protected:
    fenwarp_test::TempDir dir{"fov"};
    std::string write(const std::string& text) {
        const auto path = dir / "game.toml";
        fenwarp_test::write_file(path, text);
        return path.string();
    }
};

// The accepted range excludes 0 and includes 8. A missing section or key quietly means 1.0,
// whereas a key that is present but unusable also gives 1.0 and must say so. The nan row matters
// because NaN fails every ordered comparison, so a check written as "reject if <= 0 or > 8" would
// let it through.
TEST_F(FovScaleLoader, ReadsOrRejectsTheVideoKey) {
    const struct {
        const char* toml;
        double value;
        const char* message; // nullptr: silent
    } cases[] = {
        {"[video]\nfov_scale = 1.5\n", 1.5, nullptr},
        {"[video]\nfov_scale = 2\n", 2.0, nullptr},
        {"[video]\nfov_scale = 8.0\n", 8.0, nullptr},
        {"[runtime]\nx = 1\n", 1.0, nullptr},
        {"[video]\nwidth = 3\n", 1.0, nullptr},
        {"[video]\nfov_scale = 0\n", 1.0,
         "fenwarp: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = 8.5\n", 1.0,
         "fenwarp: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = nan\n", 1.0,
         "fenwarp: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0,
         "fenwarp: [video] fov_scale ignored (must be a number); using 1.0 (faithful)\n"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.toml);
        ::testing::internal::CaptureStderr();
        EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(path.c_str()), c.value) << c.toml;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.message ? c.message : "") << c.toml;
    }
}

TEST_F(FovScaleLoader, ParseErrorFallsBackWithTheMessage) {
    const std::string path = write("[video\nfov_scale = 2\n");
    ::testing::internal::CaptureStderr();
    EXPECT_DOUBLE_EQ(psx_projection_scale_load_config(path.c_str()), 1.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 makes this a prefix test. The parser's own wording in
    // the middle is left unchecked.
    EXPECT_EQ(err.rfind("fenwarp: [video] fov_scale ignored (", 0), 0u) << err;
    EXPECT_NE(err.find("; using 1.0 (faithful)\n"), std::string::npos);
}

} // namespace
