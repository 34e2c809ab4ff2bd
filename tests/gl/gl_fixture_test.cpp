// The shared back-end fixture table against the OpenGL back end, at scales 1 and 2: read back
// from GL (GL the authority), and compared with the software rasteriser drawing the same calls
// into the CPU copy (dual raster).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_raster_fixtures.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;

class GlFixture : public ::testing::TestWithParam<std::tuple<size_t, int>> {
  protected:
    const RasterFixture& fixture() const { return gpu_raster_fixtures()[std::get<0>(GetParam())]; }
    int scale() const { return std::get<1>(GetParam()); }
};

TEST_P(GlFixture, ReadBackFromGlGivesTheExpectedWords) {
    const RasterFixture& f = fixture();
    ASSERT_TRUE(gl_test_start(scale(), false));
    f.draw(GL_BACKEND);
    EXPECT_EQ(gpu_raster_fixture_mismatches(GL_BACKEND, f), "") << f.name;
}

TEST_P(GlFixture, DualRasterAgreesWithTheSoftwareCopy) {
    const RasterFixture& f = fixture();
    ASSERT_TRUE(gl_test_start(scale(), true));
    f.draw(GL_BACKEND);
    GlVramDiff d{};
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_EQ(d.mismatches, 0u) << f.name;
    EXPECT_EQ(d.box[0], kVramW);
    EXPECT_EQ(d.box[1], kVramH);
    EXPECT_EQ(d.box[2], -1);
    EXPECT_EQ(d.box[3], -1);
    // The CPU copy is the software rasteriser's drawing: it holds the expected words exactly.
    EXPECT_EQ(gpu_raster_fixture_mismatches(GL_BACKEND, f), "") << f.name;
}

INSTANTIATE_TEST_SUITE_P(
    Gl, GlFixture,
    ::testing::Combine(::testing::Range(size_t{0}, gpu_raster_fixtures().size()),
                       ::testing::Values(1, 2)),
    [](const ::testing::TestParamInfo<std::tuple<size_t, int>>& info) {
        return std::string(gpu_raster_fixtures()[std::get<0>(info.param)].name) + "_x" +
               std::to_string(std::get<1>(info.param));
    });

} // namespace
