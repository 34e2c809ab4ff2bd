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

// A 15-bit texture at VRAM x 512 whose texel (u, v) names itself: u in bits 0-7, v's low seven
// bits in 8-14 and bit 15 set, so a raw textured pixel shows the texel it sampled.
constexpr uint32_t kNamingPage = 8 | 2u << 7;
constexpr int kNamingX = 512;

void fill_naming_texture() {
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            vram[v * kVramWidth + kNamingX + u] =
                static_cast<uint16_t>(0x8000 | (v & 0x7F) << 8 | u);
}

uint32_t xy(int x, int y) {
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

uint32_t uv(int u, int v) {
    return static_cast<uint32_t>(v) << 8 | static_cast<uint32_t>(u);
}

int floor_div(int n, int d) {
    return n / d - (n % d < 0 ? 1 : 0);
}

// A raw textured triangle whose u is exactly x + 24, stretched down so v is not whole at most
// rows: every column samples texel x + 24 on every row, the left column 56 throughout.
TEST_F(GpuGp0, ExactAffineTriangleSamplesExactTexels) {
    fill_naming_texture();
    gp0({0x25000000, xy(32, 300), uv(56, 0), xy(231, 300), kNamingPage << 16 | uv(255, 0),
         xy(32, 500), uv(56, 63)});
    int drawn = 0;
    for (int y = 300; y < 500; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint16_t p = vram_at(x, y);
            if (p == 0) continue;
            ++drawn;
            ASSERT_EQ(p & 0xFF, x + 24) << x << "," << y;
            ASSERT_EQ((p >> 8) & 0x7F, floor_div(63 * (y - 300), 200) & 0x7F) << x << "," << y;
        }
    EXPECT_GT(drawn, 199 * 200 / 2 - 200);
    for (int y = 300; y < 500; ++y)
        EXPECT_EQ(vram_at(32, y) & 0xFF, 56) << y;
}

// Sheared, stretched raw textured quads of every width 0-255, drawn as two triangles: u is
// exactly x - 8 - (y - 300) and v = 40 (y - 300) / 16, so every pixel has its exact texel.
TEST_F(GpuGp0, QuadsOfEveryWidthSampleExactTexels) {
    fill_naming_texture();
    constexpr int kX = 8, kY = 300, kH = 16, kVh = 40;
    for (int w = 0; w < 256; ++w) {
        for (int y = kY; y < kY + kH; ++y)
            for (int x = 0; x < kX + kH + 256; ++x)
                vram[y * kVramWidth + x] = 0;
        gp0({0x2D000000, xy(kX, kY), uv(0, 0), xy(kX + w, kY), kNamingPage << 16 | uv(w, 0),
             xy(kX + kH, kY + kH), uv(0, kVh), xy(kX + kH + w, kY + kH), uv(w, kVh)});
        int drawn = 0;
        for (int y = kY; y < kY + kH; ++y)
            for (int x = 0; x < kX + kH + 256; ++x) {
                const uint16_t p = vram_at(x, y);
                if (p == 0) continue;
                ++drawn;
                ASSERT_EQ(p & 0xFF, x - kX - (y - kY)) << "width " << w << " at " << x << "," << y;
                ASSERT_EQ((p >> 8) & 0x7F, kVh * (y - kY) / kH)
                    << "width " << w << " at " << x << "," << y;
            }
        EXPECT_EQ(drawn, w * kH) << w;
    }
}

// The CLUT cache keeps the last CLUT between primitives: a CLUT changed in VRAM is seen only
// after GP0(01h) or after a primitive with another CLUT position or depth.
TEST_F(GpuGp0, ClutCacheReloadsOnlyForAnotherClutOrAfterClearCache) {
    constexpr uint16_t kGreen = 0x03E0, kBlue = 0x7C00;
    const auto set_entry = [](int x, uint16_t colour) {
        gp0({0xA0000000, 480u << 16 | static_cast<uint32_t>(x), 1u << 16 | 2u, colour});
    };
    const auto sprite = [](uint32_t clut_x, uint32_t page_depth) {
        gp0({0xE1000000u | 10u | page_depth << 7, 0x75000000, 300u << 16 | 8u,
             (480u << 6 | clut_x / 16) << 16});
    };
    // A 4-bit texture of index 1 everywhere in page 10, CLUTs at x 0 and 16 of row 480.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2; ++x)
            vram[y * kVramWidth + 640 + x] = 0x1111;
    set_entry(1, kRed);
    set_entry(17, kRed);
    const struct {
        const char* step;
        std::vector<uint32_t> before;
        uint32_t clut_x;
        uint32_t depth;
        uint16_t want;
    } steps[] = {
        {"first load", {}, 0, 0, kRed},
        {"same CLUT after a VRAM write keeps the cache",
         {0xA0000000, 480u << 16, 1u << 16 | 2u, kGreen << 16},
         0,
         0,
         kRed},
        {"GP0(01h) clears the cache", {0x01000000}, 0, 0, kGreen},
        {"another CLUT position loads",
         {0xA0000000, 480u << 16, 1u << 16 | 2u, kBlue << 16},
         16,
         0,
         kRed},
        {"back to the first loads again", {}, 0, 0, kBlue},
        {"another depth loads", {0xA0000000, 480u << 16, 1u << 16 | 2u, 0u}, 0, 1, 0x8000 | kRed},
    };
    for (const auto& st : steps) {
        for (uint32_t w : st.before)
            gpu_write_gp0(w);
        sprite(st.clut_x, st.depth);
        EXPECT_EQ(vram_at(8, 300) & 0x7FFF, st.want & 0x7FFF) << st.step;
    }
}

// GP1(09h) bit 0 lets Y addresses beyond 511 through: with it, a texture page whose second Y
// base bit is set (GP0(E1h) bit 11, or a polygon's texpage bit 11) lies in a second megabyte
// this console lacks, and its textures disappear. Without it (and after GP1(00h)) the bit is
// masked away and the page is read from the first megabyte.
TEST_F(GpuGp0, TexturesBeyondTheFirstMegabyteDisappearOnceGp1_09AllowsThem) {
    fill_naming_texture();
    const uint32_t page_y2 = kNamingPage | 1u << 11;
    const struct {
        const char* step;
        std::vector<uint32_t> gp1;
        bool drawn;
    } steps[] = {
        {"bit 11 masked away", {}, true},
        {"GP1(09h) bit 0 set", {0x09000001}, false},
        {"its mirror at 49h cleared", {0x49000000}, true},
        {"set again, then GP1(00h)", {0x09000001, 0x00000000}, true},
    };
    for (const auto& st : steps) {
        for (uint32_t w : st.gp1)
            gpu_write_gp1(w);
        gpu_test_open_drawing();
        for (int x = 0; x < 8; ++x)
            vram[300 * kVramWidth + x] = vram[310 * kVramWidth + x] = 0;
        // A raw rectangle through GP0(E1h), and a raw triangle through its own texpage.
        gp0({0xE1000000u | page_y2, 0x65000000, xy(0, 300), uv(5, 6), 1u << 16 | 4u});
        gp0({0x25000000, xy(0, 310), uv(5, 6), xy(8, 310), page_y2 << 16 | uv(13, 6), xy(0, 318),
             uv(5, 14)});
        EXPECT_EQ(vram_at(0, 300), st.drawn ? (0x8000 | 6 << 8 | 5) : 0) << st.step;
        EXPECT_EQ(vram_at(0, 310), st.drawn ? (0x8000 | 6 << 8 | 5) : 0) << st.step;
    }
}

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

// GPUSTAT bit 15 takes a page's bit 11 (GP0(E1h) bit 11, a textured polygon's texpage bit 11)
// only while GP1(09h) bit 0 lets it through; switching that off leaves bit 15 as it is.
TEST_F(GpuGp0, PageBit11ReachesStatusBit15OnlyThroughGp1_09) {
    constexpr uint32_t kBit15 = 1u << 15, kE1Bit11 = 0xE1000800;
    const std::vector<uint32_t> polygon_bit11 = {0x24808080, 0, 0, 4, 0x800u << 16, xy(0, 4), 0};
    const struct {
        const char* step;
        std::vector<uint32_t> gp1, gp0;
        uint32_t bit15;
    } steps[] = {
        {"E1h, GP1(09h) bit 0 clear", {}, {kE1Bit11}, 0},
        {"a polygon's texpage, bit 0 clear", {}, polygon_bit11, 0},
        {"E1h, bit 0 set", {0x09000001}, {kE1Bit11}, kBit15},
        {"E1h without bit 11", {}, {0xE1000000}, 0},
        {"a polygon's texpage, bit 0 set", {}, polygon_bit11, kBit15},
        {"bit 0 switched off", {0x09000000}, {}, kBit15},
        {"the next E1h", {}, {kE1Bit11}, 0},
    };
    for (const auto& st : steps) {
        for (uint32_t w : st.gp1)
            gpu_write_gp1(w);
        for (uint32_t w : st.gp0)
            gpu_write_gp0(w);
        EXPECT_EQ(gpu_read_gpustat() & kBit15, st.bit15) << st.step;
    }
}

TEST_F(GpuGp0, DrawOffsetSignExtends) {
    gp0({0xE5000000 | 0x400u << 11});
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
