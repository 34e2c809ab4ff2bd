/*
 * Draws primitives with the software rasteriser and reads single 16-bit words back, from the 1x
 * image in vram and from the enlarged copy kept beside it. A table of shared fixtures covers the
 * general drawing, and the separate tests cover scaling, precise positions, perspective, filtering
 * and clipping. The rasteriser keeps its settings in globals, so fresh_vram has to run before a
 * test draws, and a test that wants the enlarged copy raises the scale after that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gpu_raster_fixtures.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

namespace {

void fresh_vram() {
    std::memset(vram, 0, sizeof vram);
    sw_set_faithful_authority(0);
    sw_renderer_set_scale(1);
    SW_BACKEND.init(vram);
}

uint16_t px(int x, int y) {
    return vram[y * kVramWidth + x];
}

// Takes coordinates in enlarged pixels and uses the copy's own row width. At scale 2, pixel (3, 4)
// of the 1x image is the block of columns 6 to 7 and rows 8 to 9.
uint16_t hr_px(int x, int y) {
    return swr::g_sw.g_hr[static_cast<size_t>(y) * swr::g_sw.g_hr_w + x];
}

class GpuRasterFixture : public ::testing::TestWithParam<size_t> {};

TEST_P(GpuRasterFixture, SoftwareBackEndDrawsTheExpectedWords) {
    const RasterFixture& f = gpu_raster_fixtures()[GetParam()];
    fresh_vram();
    f.draw(SW_BACKEND);
    EXPECT_EQ(gpu_raster_fixture_mismatches(SW_BACKEND, f), "") << f.name;
}

// The parameter is an index into the fixture table, and each case is named after its fixture.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Gpu, GpuRasterFixture,
                         ::testing::Range(size_t{0}, gpu_raster_fixtures().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(gpu_raster_fixtures()[info.param].name);
                         });

class GpuSoftwareRaster : public ::testing::Test {
  protected:
    void SetUp() override { fresh_vram(); }
    // The scale is global and would otherwise carry over into whichever suite runs next.
    void TearDown() override { sw_renderer_set_scale(1); }
};

TEST_F(GpuSoftwareRaster, ScaledCopyGetsScaledGeometryAndLineBlocks) {
    sw_renderer_set_scale(2);
    sw_draw_line(3, 4, 3, 4, 0x001F);
    EXPECT_EQ(px(3, 4), 0x001F);
    for (int y = 8; y < 10; ++y)
        for (int x = 6; x < 8; ++x)
            EXPECT_EQ(hr_px(x, y), 0x001F) << x << "," << y;
    EXPECT_EQ(hr_px(8, 8), 0);
    EXPECT_EQ(hr_px(5, 8), 0);

    // The 4x4 triangle becomes 8x8 in the copy: row 0 spans 0..7, row 7 column 0 only.
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x03E0);
    EXPECT_EQ(hr_px(7, 0), 0x03E0);
    EXPECT_EQ(hr_px(8, 0), 0);
    EXPECT_EQ(hr_px(0, 7), 0x03E0);
    EXPECT_EQ(hr_px(1, 7), 0);
    EXPECT_EQ(hr_px(0, 8), 0);
}

TEST_F(GpuSoftwareRaster, PrecisePositionsShapeOnlyTheScaledCopyAndServeOneTriangle) {
    sw_renderer_set_scale(2);
    // Sub-pixel vertices 0.25 pixel right of the integer ones: at scale 2 they round to +1.
    const int32_t q = 0x4000;
    // Positions are 16.16 fixed point, so q is 0.25. Doubled and rounded, the vertices become (1,
    // 0), (9, 0) and (1, 8), and row 0 of the copy covers columns 1 to 8.
    sw_set_precise_triangle(1, q, 0, (4 << 16) + q, 0, q, 4 << 16);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x001F);
    EXPECT_EQ(px(0, 0), 0x001F); // the 1x image uses the integer vertices
    EXPECT_EQ(hr_px(0, 0), 0);
    EXPECT_EQ(hr_px(1, 0), 0x001F);
    EXPECT_EQ(hr_px(8, 0), 0x001F);
    // The draw uses up the precise positions. The next triangle falls back to its integer
    // vertices, so (0, 10) lands at (0, 20) in the copy.
    EXPECT_EQ(swr::g_sw.g_precise_valid, 0);
    sw_draw_flat_triangle(0, 10, 4, 10, 0, 14, 0x03E0);
    EXPECT_EQ(hr_px(0, 20), 0x03E0);
}

TEST_F(GpuSoftwareRaster, PrecisePositionsRoundHalfAwayFromZero) {
    sw_renderer_set_scale(2);
    // x = -0.75 becomes -1.5 at scale 2 and rounds to -2, so the left edge runs x = y - 2 and
    // reaches column 0 at row 2 (rounding to -1 would give the slope 7/8 and miss it).
    sw_set_precise_triangle(1, -0xC000, 0, 5 << 16, 0, 3 << 16, 4 << 16);
    sw_draw_flat_triangle(-1, 0, 5, 0, 3, 4, 0x001F);
    EXPECT_EQ(hr_px(0, 2), 0x001F);
    // By row 3 the edge has moved on to column 1.
    EXPECT_EQ(hr_px(0, 3), 0);
    // x = 0.75 becomes 1.5 and rounds to 2: a vertical left edge at column 2.
    sw_set_precise_triangle(1, 0xC000, 10 << 16, 5 << 16, 10 << 16, 0xC000, 14 << 16);
    sw_draw_flat_triangle(1, 10, 5, 10, 1, 14, 0x03E0);
    EXPECT_EQ(hr_px(1, 21), 0);
    EXPECT_EQ(hr_px(2, 21), 0x03E0);
}

TEST_F(GpuSoftwareRaster, ScaledCopyRectanglesAndTexturesUseWholeBlocks) {
    sw_renderer_set_scale(2);
    const uint16_t texels[2] = {0x0011, 0x0022};
    sw_vram_transfer_in(192, 0, 2, 1, texels);
    sw_set_color_modulation(128, 128, 128, 0);
    // In the page word, 3 selects the page at x 3 * 64 = 192, where the texels were stored, and 2
    // << 7 selects 15-bit direct colour, so no palette is read. Modulation by 128 leaves texels
    // unchanged.
    sw_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, 3 | (2 << 7));
    EXPECT_EQ(px(10, 10), 0x0011);
    EXPECT_EQ(px(11, 10), 0x0022);
    // Pixel 10 owns columns 20 to 21 of the copy and pixel 11 owns 22 to 23, so column 24 lies
    // just past the rectangle.
    EXPECT_EQ(hr_px(21, 21), 0x0011);
    EXPECT_EQ(hr_px(22, 20), 0x0022);
    EXPECT_EQ(hr_px(23, 21), 0x0022);
    EXPECT_EQ(hr_px(24, 20), 0);
}

TEST_F(GpuSoftwareRaster, PerspectiveWeightsBendTheTextureMapping) {
    std::vector<uint16_t> ramp(64);
    // Each texel holds u + 1, so a drawn word tells which u was sampled, and none is 0, which the
    // console treats as transparent.
    for (int u = 0; u < 64; ++u)
        ramp[u] = static_cast<uint16_t>(u + 1);
    sw_vram_transfer_in(192, 0, 64, 1, ramp.data());
    sw_set_color_modulation(128, 128, 128, 0);
    const int page = 3 | (2 << 7);
    // Affine: row 0 of the triangle maps u = x.
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 0, 0, 0, page);
    EXPECT_EQ(px(8, 0), 9);
    // With the right vertex four times nearer, the middle of the row samples a larger u.
    sw_set_perspective_triangle(1, 0.25f, 1.0f, 0.25f);
    sw_draw_textured_triangle(0, 2, 0, 0, 16, 2, 16, 0, 0, 18, 0, 0, 0, 0, page);
    EXPECT_GT(px(8, 2), 9);
    EXPECT_EQ(swr::g_sw.g_perspective_valid, 0);
}

TEST_F(GpuSoftwareRaster, FilteredRectangleStaysInsideItsTexels) {
    std::vector<uint16_t> row(64, 0x0010);
    // Texels 9 and 26 lie just outside the sampled range of 10 to 25, and row 4 just below rows 0
    // to 3. A filter that reached over any of these edges would mix in their different colour.
    row[9] = 0x7C00;
    row[26] = 0x7C00;
    for (int v = 0; v < 4; ++v)
        sw_vram_transfer_in(192, v, 64, 1, row.data());
    std::vector<uint16_t> top(64, 0x7C00);
    sw_vram_transfer_in(192, 4, 64, 1, top.data());
    sw_set_texture_filter(1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect(0, 100, 16, 4, 10, 0, 0, 0, 3 | (2 << 7));
    // The limits are inclusive: 10 + 16 - 1 = 25 across and 0 + 4 - 1 = 3 down.
    EXPECT_EQ(swr::g_sw.g_uv_lim[0], 10);
    EXPECT_EQ(swr::g_sw.g_uv_lim[2], 25);
    EXPECT_EQ(swr::g_sw.g_uv_lim[3], 3);
    for (int y = 100; y < 104; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(px(x, y), 0x0010) << x << "," << y;
}

TEST_F(GpuSoftwareRaster, FilterBlendsNeighboursByWeight) {
    // Two texels 0 and 16 side by side; a 2x-scaled rectangle samples between them.
    const uint16_t texels[2] = {0x0001, 0x0011};
    sw_vram_transfer_in(192, 0, 2, 1, texels);
    sw_set_texture_filter(1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_draw_textured_rect_scaled(0, 0, 4, 1, 0, 0, 2, 1, 0, 0, 3 | (2 << 7));
    // Pixel 1 samples u = 0.984375: a weighted blend of texels 0 and 1.
    EXPECT_EQ(px(0, 0), 0x0001);
    // The low five bits are 1 in one texel and 17 in the other, so the strict bounds fail if a
    // single texel is taken unblended.
    EXPECT_GT(px(1, 0) & 31, 1);
    EXPECT_LT(px(1, 0) & 31, 17);
    EXPECT_EQ(px(3, 0), 0x0011);
}

TEST_F(GpuSoftwareRaster, FaithfulAuthorityDrawsByTheConsoleRulesOnly) {
    sw_set_texture_filter(1);
    // The setter returns the previous setting. While the mode is on, the filter reads back as off
    // although it was just set, and precise positions are not accepted.
    EXPECT_EQ(sw_set_faithful_authority(1), 0);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(swr::g_sw.g_precise_valid, 0);
    EXPECT_EQ(sw_set_faithful_authority(0), 1);
    sw_set_texture_filter(0);
}

TEST_F(GpuSoftwareRaster, ReversedDrawAreaHidesEveryPrimitive) {
    // Left and top lie beyond right and bottom. All three shapes cross the span from 10 to 20, so
    // swapping the limits instead of drawing nothing would leave pixels behind.
    sw_set_draw_area(20, 20, 10, 10);
    sw_draw_flat_rect(0, 0, 40, 40, 0x001F);
    sw_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x001F);
    sw_draw_line(0, 15, 30, 15, 0x001F);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

TEST_F(GpuSoftwareRaster, OffscreenVerticesAreClippedPixelByPixel) {
    sw_draw_flat_triangle(-10, -10, 20, -10, -10, 20, 0x001F);
    EXPECT_EQ(px(0, 0), 0x001F);
    // The slanted edge runs along x + y = 10, so row 0 ends at column 9.
    EXPECT_EQ(px(9, 0), 0x001F);
    EXPECT_EQ(px(10, 0), 0);
    sw_draw_line(-2, 5, 2, 5, 0x03E0);
    EXPECT_EQ(px(0, 5), 0x03E0);
    EXPECT_EQ(px(2, 5), 0x03E0);
    // The line's columns -2 and -1 are dropped; wrapped around the 1024-wide memory they would
    // appear at 1022 and 1023.
    EXPECT_EQ(px(1023, 5), 0); // no wrap for primitives
}

} // namespace
