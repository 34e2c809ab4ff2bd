// The shared back-end fixture table against the OpenGL back end, at scales 1 and 2: read back
// from GL (GL the authority), and compared with the software rasteriser drawing the same calls
// into the CPU copy (dual raster).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_raster_fixtures.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;

bool within_one_step(uint16_t a, uint16_t b) {
    if ((a & 0x8000) != (b & 0x8000)) return false;
    for (int c = 0; c < 3; ++c)
        if (std::abs(((a >> (5 * c)) & 31) - ((b >> (5 * c)) & 31)) > 1) return false;
    return true;
}

struct Outcome {
    int differing = 0;
    bool beyond_one_step = false;
};

Outcome compare(const RasterFixture& f, const std::vector<uint16_t>& got) {
    std::map<std::pair<int, int>, uint16_t> want;
    for (const RasterPixel& p : f.pixels)
        want[{p.x & (kVramW - 1), p.y & (kVramH - 1)}] = p.word;
    Outcome o;
    for (int j = 0; j < f.region_h; ++j)
        for (int i = 0; i < f.region_w; ++i) {
            const int x = (f.region_x + i) & (kVramW - 1), y = (f.region_y + j) & (kVramH - 1);
            const auto it = want.find({x, y});
            const uint16_t expected = it != want.end() ? it->second : f.background;
            const uint16_t actual = got[static_cast<size_t>(j) * f.region_w + i];
            if (expected == actual) continue;
            ++o.differing;
            if (!within_one_step(expected, actual)) o.beyond_one_step = true;
        }
    return o;
}

int allowed(const RasterFixture& f) {
    return gl_fixture_step_tolerance(f.name);
}

class GlFixture : public ::testing::TestWithParam<std::tuple<size_t, int>> {
  protected:
    const RasterFixture& fixture() const { return gpu_raster_fixtures()[std::get<0>(GetParam())]; }
    int scale() const { return std::get<1>(GetParam()); }
};

TEST_P(GlFixture, ReadBackFromGlGivesTheExpectedWords) {
    const RasterFixture& f = fixture();
    ASSERT_TRUE(gl_test_start(scale(), false));
    f.draw(GL_BACKEND);
    std::vector<uint16_t> got(static_cast<size_t>(f.region_w) * f.region_h);
    GL_BACKEND.vram_transfer_out(f.region_x, f.region_y, f.region_w, f.region_h, got.data());
    const Outcome o = compare(f, got);
    if (allowed(f) == 0) {
        EXPECT_EQ(gpu_raster_fixture_mismatches(GL_BACKEND, f), "") << f.name;
    } else {
        EXPECT_LE(o.differing, allowed(f)) << gpu_raster_fixture_mismatches(GL_BACKEND, f);
        EXPECT_FALSE(o.beyond_one_step) << gpu_raster_fixture_mismatches(GL_BACKEND, f);
    }
}

TEST_P(GlFixture, DualRasterAgreesWithTheSoftwareCopy) {
    const RasterFixture& f = fixture();
    ASSERT_TRUE(gl_test_start(scale(), true));
    f.draw(GL_BACKEND);
    GlVramDiff d{};
    ASSERT_GT(gl_renderer_vram_diff(&d), 0);
    EXPECT_LE(d.mismatches, static_cast<uint32_t>(allowed(f))) << f.name;
    if (allowed(f) == 0) {
        EXPECT_EQ(d.box[0], kVramW);
        EXPECT_EQ(d.box[1], kVramH);
        EXPECT_EQ(d.box[2], -1);
        EXPECT_EQ(d.box[3], -1);
    }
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
