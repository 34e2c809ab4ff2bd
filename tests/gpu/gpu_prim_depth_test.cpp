// The PGXP depth side band of the triangle preparation: cleared before every triangle while the
// OpenGL renderer wants PGXP values, and set when all three vertices carry a depth (a clamped
// depth replaced by its unclamped value). The packet's vertex words carry PGXP shadows with the
// case's depths, a recording back end draws. Also the renderer's switches that need no context.
#include "gl/gl_renderer.h"
#include "gpu_test_support.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Address the packet pretends to come from. The command word sits here and the three vertex words
// at +4, +8 and +12, which is where the PGXP shadows are stored.
constexpr uint32_t kPacket = 0x00100000;
// The triangle's vertex words: (0, 0), (16, 0), (0, 16).
constexpr uint32_t kVertices[3] = {0x00000000, 0x00000010, 0x00100000};
constexpr uint16_t kClampedDepth = 0xFFFF;
constexpr uint32_t kSxy2 = 14;

// Global because the recording hooks are lambdas without captures and can reach nothing else.
std::vector<std::string> g_calls;

GpuRenderBackend g_fake;

// Drops the fraction so the log reads "100"; std::to_string on the float itself would give
// "100.000000".
std::string num(float v) {
    return std::to_string(static_cast<int>(v));
}

struct Case {
    const char* name;
    int wanted; // the renderer's PGXP depth switch
    uint16_t depth[3];
    // Zero means no unclamped value is marked, so a 0xFFFF depth comes through as 65535.
    float unclamped;
    std::vector<std::string> calls;
};

class GpuPrimDepth : public ::testing::TestWithParam<Case> {
  protected:
    // The fake starts as a copy of the software back end, so hooks not replaced here keep working.
    // The override has to be in place before back end 1 is selected, and the switches before the
    // vertices are projected.
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
        g_fake = SW_BACKEND;
        g_fake.name = "recording";
        g_fake.set_depth_triangle = [](int on, float z0, float z1, float z2) {
            g_calls.push_back("depth " + std::to_string(on) + " " + num(z0) + " " + num(z1) + " " +
                              num(z2));
        };
        g_fake.set_precise_triangle = [](int on, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t) {
            g_calls.push_back("precise " + std::to_string(on));
        };
        g_fake.draw_flat_triangle = [](int, int, int, int, int, int, uint16_t) {
            g_calls.push_back("draw");
        };
        gl_renderer_register();
        gl_renderer_test_override_backend(&g_fake);
        gr_set_backend(1);
        const Case& c = GetParam();
        gl_renderer_set_pgxp_depth(c.wanted);
        // Geometry correction switches tracking on; each vertex word is projected and stored.
        gte_geometry_correction_set(1);
        pgxp_set_preserve_projection(1);
        for (uint32_t k = 0; k < 3; ++k) {
            // Each half of the vertex word is sign-extended and scaled to 16.16 fixed point: 16
            // becomes 0x100000.
            const int32_t x = static_cast<int16_t>(kVertices[k]) * 65536;
            const int32_t y = static_cast<int16_t>(kVertices[k] >> 16) * 65536;
            pgxp_gte_push_sxy(x, y, c.depth[k], kVertices[k]);
            // The call names no vertex, so it sits between this vertex's push and its store.
            if (c.depth[k] == kClampedDepth && c.unclamped > 0)
                pgxp_gte_mark_unclamped(static_cast<int64_t>(c.unclamped));
            pgxp_store_gte_reg(kPacket + 4 * (k + 1), kSxy2);
        }
        // Cleared last, so that only calls made by the test's own packet are compared.
        g_calls.clear();
    }
    // These switches outlive the test. Back end 0 is selected before the override is removed, so
    // the fake is not left in use.
    void TearDown() override {
        pgxp_set_preserve_projection(0);
        gte_geometry_correction_set(0);
        gl_renderer_set_pgxp_depth(0);
        gr_set_backend(0);
        gl_renderer_test_override_backend(nullptr);
    }
};

TEST_P(GpuPrimDepth, SideBandFollowsTheDepths) {
    // The source address ties the vertex words to the shadows stored at kPacket + 4 and up; it is
    // reset after the draw so that it does not stay on this packet.
    gpu_set_gp0_source(kPacket);
    gp0({0x20FFFFFF, kVertices[0], kVertices[1], kVertices[2]});
    gpu_set_gp0_source(0xFFFFFFFF);
    EXPECT_EQ(g_calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Gpu, GpuPrimDepth,
    ::testing::Values(
        Case{"not_wanted", 0, {100, 200, 300}, 0, {"precise 1", "draw"}},
        Case{"all_depths",
             1,
             {100, 200, 300},
             0,
             {"depth 0 0 0 0", "precise 1", "depth 1 100 200 300", "draw"}},
        Case{"one_depth_missing", 1, {100, 0, 300}, 0, {"depth 0 0 0 0", "precise 1", "draw"}},
        Case{"clamped_depth_unclamped",
             1,
             {100, 0xFFFF, 300},
             70000.0f,
             {"depth 0 0 0 0", "precise 1", "depth 1 100 70000 300", "draw"}},
        Case{"clamped_depth_kept",
             1,
             {100, 0xFFFF, 300},
             0.0f,
             {"depth 0 0 0 0", "precise 1", "depth 1 100 65535 300", "draw"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(GlPgxpSwitches, RenderWantedFollowsAnySwitch) {
    struct Step {
        int depth, cpersp, seam;
        int wanted, seam_stored;
    };
    const Step steps[] = {
        {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}, {0, 0, 5, 1, 2}, {0, 0, -5, 0, 0}};
    // The seam is set last because its setter returns the combined switch, which must already see
    // this step's depth and colour values. Seam 5 is stored as 2 and -5 as 0. The last step also
    // leaves all three switches off for later tests.
    for (const Step& s : steps) {
        gl_renderer_set_pgxp_depth(s.depth);
        gl_renderer_set_pgxp_color_perspective(s.cpersp);
        EXPECT_EQ(gl_renderer_set_pgxp_seam(s.seam), s.wanted) << s.seam;
        EXPECT_EQ(gl_renderer_pgxp_render_wanted(), s.wanted);
        EXPECT_EQ(gl_renderer_get_pgxp_seam(), s.seam_stored);
    }
}

} // namespace

namespace {

// Settings given before any context exists are only stored.
TEST(GlSettingsWithoutContext, AreStoredAndReadBack) {
    gl_renderer_set_swap_interval(-1);
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2) << "no context to ask";
    struct Case {
        unsigned mode;
        int stored;
    };
    // Modes 2 and 1 are kept, while 7 is out of range and reads back as 0.
    for (const Case& c : {Case{2, 2}, Case{7, 0}, Case{1, 1}}) {
        gl_renderer_set_dithering(c.mode);
        EXPECT_EQ(gl_renderer_dithering(), c.stored) << c.mode;
    }
    gl_renderer_set_swap_interval(1);
}

} // namespace
