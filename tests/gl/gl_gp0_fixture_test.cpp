// The GP0-word cases through the GPU core's ports with the OpenGL back end: the words read back
// from GL, and, in dual raster, GL's VRAM against the software rasteriser's copy.
#include <gtest/gtest.h>

#include <string>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_gp0_fixtures.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"

namespace {

class GlGp0Fixture : public ::testing::TestWithParam<std::tuple<size_t, bool>> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, std::get<1>(GetParam())));
        ::testing::internal::CaptureStdout();
        gr_set_backend(1);
        ::testing::internal::GetCapturedStdout();
        gpu_init();
        // Draw area over all of VRAM, no draw offset, the display on.
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u})
            gpu_write_gp0(w);
        gpu_write_gp1(0x03000000);
        gl_renderer_flush_cpu_uploads();
    }
    void TearDown() override { gr_set_backend(0); }
};

TEST_P(GlGp0Fixture, DrawsTheExpectedWords) {
    const Gp0Case& c = gpu_gp0_fixtures()[std::get<0>(GetParam())];
    gpu_gp0_fixture_send(c);
    EXPECT_EQ(gpu_gp0_fixture_mismatches(c, [](int x, int y) { return gr_vram_read(x, y); }), "")
        << c.name;
    if (std::get<1>(GetParam())) {
        GlVramDiff d{};
        ASSERT_GT(gl_renderer_vram_diff(&d), 0);
        EXPECT_EQ(d.mismatches, 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Gl, GlGp0Fixture,
                         ::testing::Combine(::testing::Range(size_t{0}, gpu_gp0_fixtures().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             return gpu_gp0_fixtures()[std::get<0>(info.param)].name +
                                    (std::get<1>(info.param) ? "_dual" : "_gl");
                         });

} // namespace
