// Drawing through the GP0 port: each case sends raw command words and lists the VRAM words that
// must result in a small region; every other pixel of the region must keep the background.
#include <gtest/gtest.h>

#include "gpu_gp0_fixtures.h"
#include "gpu_test_support.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kRed = 0x001F;

class GpuGp0Fixture : public ::testing::TestWithParam<size_t> {};

TEST_P(GpuGp0Fixture, DrawsTheExpectedWords) {
    const Gp0Case& c = gpu_gp0_fixtures()[GetParam()];
    gpu_test_power_on();
    gpu_test_open_drawing();
    gpu_gp0_fixture_send(c);
    EXPECT_EQ(gpu_gp0_fixture_mismatches(c, vram_at), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Gpu, GpuGp0Fixture, ::testing::Range(size_t{0}, gpu_gp0_fixtures().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return gpu_gp0_fixtures()[info.param].name;
                         });

class GpuGp0 : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
    }
};

TEST_F(GpuGp0, FillWidthRoundsUpToSixteenAndIgnoresDrawArea) {
    gp0({0xE3000000, 0xE4000000}); // a 1x1 draw area does not limit fills
    gp0({0x020000FF, 10u << 16 | 0x0Fu, 1u << 16 | 0x3F1u});
    for (int x = 0; x < 1024; ++x)
        ASSERT_EQ(vram_at(x, 10), kRed) << x;
    EXPECT_EQ(vram_at(0, 11), 0);
    // A width field of 0 fills nothing.
    gp0({0x020000FF, 20u << 16, 1u << 16});
    EXPECT_EQ(vram_at(0, 20), 0);
}

TEST_F(GpuGp0, OversizePrimitivesAreDropped) {
    // Triangles spanning 1024 columns or 512 lines are refused; 1023 is drawn.
    gp0({0x200000FF, 0x00000000 | 0xE00u, 0x00000000 | 0x200u, 0x00010000 | 0xE00u});
    EXPECT_EQ(vram_at(0, 0), 0);
    gp0({0x200000FF, 0x00000000 | 0x600u, 0x00000000 | 0x1FFu, 0x00010000 | 0x600u});
    EXPECT_NE(vram_at(0, 0), 0);
    // A line with |dx| = 1024 is dropped.
    gp0({0x400000FF, 0x00050000 | 0x600u, 0x00050000 | 0x200u});
    EXPECT_EQ(vram_at(0, 5), 0);
}

TEST_F(GpuGp0, RectangleSizesClampOrMask) {
    // 60h clamps a width of 0x500 to 1023; 64h masks 0x400 to 0 and drops the rectangle.
    gp0({0x600000FF, 30u << 16, 1u << 16 | 0x500u});
    EXPECT_EQ(vram_at(1022, 30), kRed);
    EXPECT_EQ(vram_at(1023, 30), 0);
    gp0({0x640000FF, 40u << 16, 0, 1u << 16 | 0x400u});
    EXPECT_EQ(vram_at(0, 40), 0);
}

TEST_F(GpuGp0, DrawModeClearsTextureDisableAndSignExtendsOffset) {
    gp0({0xE1000800, 0xE5000000 | 0x400u << 11});
    EXPECT_EQ(gpu_read_gpustat() & (1u << 15), 0u);
    gpu_write_gp1(0x10000005);
    EXPECT_EQ(gpu_read_gpuread(), 0x200000u);
}

TEST_F(GpuGp0, TexturedPolygonPageBecomesDrawingState) {
    gp0({0x24808080, 0, 0, 4, 0x1E3u << 16, 0x00040000, 0});
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1E3u);
    // A textured rectangle does not change it.
    gp0({0x7C808080, 0, 0});
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1E3u);
}

TEST_F(GpuGp0, PrimitivesOutsideTheDrawAreaAreDropped) {
    gp0({0xE3000000 | 10u, 0xE4000000 | 100u << 10 | 100u});
    // A line left of the area is dropped; one touching its left edge is drawn.
    gp0({0x400000FF, 0x00000000 | 2u, 0x00000000 | 9u});
    EXPECT_EQ(vram_at(9, 0), 0);
    gp0({0x400000FF, 0x00010000 | 2u, 0x00010000 | 10u});
    EXPECT_EQ(vram_at(10, 1), kRed);
}

} // namespace
