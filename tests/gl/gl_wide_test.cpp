// Native-wide surfaces of the OpenGL back end against the software rasteriser's: in dual raster
// both draw every batch into the current wide target at the same offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "psx/gpu/sw_wide.h"

namespace {

constexpr int kWideW = 426, kMargin = 53, kKey = 0;

struct Case {
    const char* name;
    void (*draw)();
};

std::vector<uint16_t> words_of(const std::vector<uint32_t>& argb) {
    std::vector<uint16_t> out(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i];
        out[i] =
            static_cast<uint16_t>(((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10);
    }
    return out;
}

class GlWide : public ::testing::TestWithParam<Case> {};

TEST_P(GlWide, MirrorDrawMatchesTheSoftwareWideSurface) {
    ASSERT_TRUE(gl_test_start(1, true));
    GL_BACKEND.wide_configure(kWideW, kMargin);
    GL_BACKEND.wide_set_view(1, 7, 0, 0);
    GL_BACKEND.wide_set_target(kKey);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GetParam().draw();
    int w = 0, h = 0;
    std::vector<uint32_t> gl(static_cast<size_t>(kWideW) * 512), sw(gl.size());
    ASSERT_EQ(GL_BACKEND.wide_dump_full(gl.data(), static_cast<int>(gl.size()), &w, &h, kKey),
              kWideW * 512);
    ASSERT_EQ(sw_wide_dump_full(sw.data(), static_cast<int>(sw.size()), &w, &h, kKey),
              kWideW * 512);
    const std::vector<uint16_t> g = words_of(gl), s = words_of(sw);
    int drawn = 0, differ = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        drawn += s[i] != 0;
        differ += g[i] != s[i];
    }
    EXPECT_GT(drawn, 0) << "the software surface was drawn";
    EXPECT_EQ(differ, 0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Gl, GlWide,
    ::testing::Values(Case{"flat_rect", [] { GL_BACKEND.draw_flat_rect(10, 10, 30, 20, 0x001F); }},
                      Case{"rect_at_left_edge",
                           [] { GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x7C00); }},
                      Case{"textured_rect",
                           [] {
                               const uint16_t texels[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
                               GL_BACKEND.vram_transfer_in(512, 0, 4, 1, texels);
                               GL_BACKEND.set_color_modulation(128, 128, 128, 0);
                               GL_BACKEND.draw_textured_rect(100, 50, 4, 1, 0, 0, 0, 0, 8 | 2 << 7);
                           }},
                      Case{"semi_transparent_rect",
                           [] {
                               GL_BACKEND.draw_flat_rect(20, 20, 8, 8, 0x001F);
                               GL_BACKEND.set_semi_transparency(1, 1);
                               GL_BACKEND.draw_flat_rect(24, 24, 8, 8, 0x7C00);
                               GL_BACKEND.set_semi_transparency(0, 0);
                           }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
