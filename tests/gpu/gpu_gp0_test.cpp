// Drawing through the GP0 port: each case sends raw command words and lists the VRAM words that
// must result in a small region; every other pixel of the region must keep the background.
#include <gtest/gtest.h>

#include "gpu_test_support.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kRed = 0x001F;

struct Gp0Case {
    const char* name;
    std::vector<uint32_t> words;
    int x0, y0, w, h;
    std::map<std::pair<int, int>, uint16_t> expected;
};

std::map<std::pair<int, int>, uint16_t> pixels(std::initializer_list<std::pair<int, int>> at,
                                               uint16_t word) {
    std::map<std::pair<int, int>, uint16_t> out;
    for (auto p : at)
        out[p] = word;
    return out;
}

std::vector<Gp0Case> build_cases() {
    std::vector<Gp0Case> c;
    c.push_back(
        {"flat_triangle",
         {0x200000FF, 0x00000000, 0x00000004, 0x00040000},
         0,
         0,
         6,
         6,
         pixels({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {0, 3}},
                kRed)});
    c.push_back({"mono_line",
                 {0x400000FF, 0x00000000, 0x00010003},
                 0,
                 0,
                 5,
                 3,
                 pixels({{0, 0}, {1, 0}, {2, 1}, {3, 1}}, kRed)});
    c.push_back({"shaded_line_black_to_red",
                 {0x50000000, 0x00000000, 0x000000FF, 0x00000004},
                 0,
                 0,
                 6,
                 1,
                 {{{0, 0}, 0}, {{1, 0}, 7}, {{2, 0}, 15}, {{3, 0}, 23}, {{4, 0}, 31}}});
    c.push_back({"draw_offset_moves_rectangle",
                 {0xE5000000 | 2u << 11 | 3u, 0x600000FF, 0x00000000, 0x00010002, 0xE5000000},
                 0,
                 0,
                 6,
                 4,
                 pixels({{3, 2}, {4, 2}}, kRed)});
    c.push_back({"fixed_size_dot", {0x680000FF, 0x00050006}, 4, 3, 4, 4, pixels({{6, 5}}, kRed)});
    c.push_back({"monochrome_polyline_terminator_after_two",
                 {0x480000FF, 0x00000000, 0x00000002, 0x55555555},
                 0,
                 0,
                 4,
                 2,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // Right after the first vertex a terminator-shaped word is the second vertex (0, 0).
    c.push_back({"monochrome_polyline_early_terminator_is_vertex",
                 {0x480000FF, 0x00000002, 0x50005000, 0x55555555},
                 0,
                 0,
                 4,
                 1,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // In a shaded polyline only a colour position after the second vertex can end it.
    c.push_back({"shaded_polyline_terminator_in_colour_slot",
                 {0x580000FF, 0x00000000, 0x000000FF, 0x00000002, 0x55555555, 0x00000000},
                 0,
                 0,
                 4,
                 1,
                 pixels({{0, 0}, {1, 0}, {2, 0}}, kRed)});
    // A raw textured triangle takes its 15-bit page from its second texture word; texels of
    // rows 21-23 are 0 and leave the background.
    c.push_back(
        {"textured_triangle_page_from_packet",
         {0xA0000000, 20u << 16 | 192u, 1u << 16 | 4u, 0x00020001, 0x00040003, 0x25808080,
          0x00000000, 20u << 8, 0x00000004, 0x103u << 16 | 20u << 8 | 4u, 0x00040000, 24u << 8},
         0,
         0,
         6,
         5,
         {{{0, 0}, 1}, {{1, 0}, 2}, {{2, 0}, 3}, {{3, 0}, 4}}});
    c.push_back({"vram_copy",
                 {0xA0000000, 0x00000000, 0x00010002, 0x00020001, 0x80000000, 0x00000000,
                  0x00030004, 0x00010002},
                 0,
                 0,
                 8,
                 4,
                 {{{0, 0}, 1}, {{1, 0}, 2}, {{4, 3}, 1}, {{5, 3}, 2}}});
    // Texel 0 is transparent: a raw 15-bit textured rectangle over texels 0 and 5, drawn on a
    // red fill, leaves red where texel 0 falls.
    c.push_back({"texel_zero_not_written",
                 {0x020000FF, 32u, 1u << 16 | 16u, 0xA0000000, 20u << 16 | 192u, 1u << 16 | 2u,
                  0x00050000, 0xE1000000 | 3u | 2u << 7, 0x65808080, 40u, 20u << 8, 1u << 16 | 2u},
                 40,
                 0,
                 3,
                 1,
                 {{{40, 0}, kRed}, {{41, 0}, 5}, {{42, 0}, kRed}}});
    {
        // Blend mode 2 (background minus foreground) clamps at 0: red 10 minus 15.
        Gp0Case sub{
            "subtractive_blend_clamps",
            {0x02000050, 48u, 1u << 16 | 1u, 0xE1000000 | 2u << 5, 0x6200007F, 48u, 1u << 16 | 1u},
            48,
            0,
            17,
            1,
            {}};
        for (int x = 49; x < 64; ++x)
            sub.expected[{x, 0}] = 10;
        c.push_back(sub);
    }
    return c;
}

const std::vector<Gp0Case>& cases() {
    static const std::vector<Gp0Case> all = build_cases();
    return all;
}

class GpuGp0Fixture : public ::testing::TestWithParam<size_t> {};

TEST_P(GpuGp0Fixture, DrawsTheExpectedWords) {
    const Gp0Case& c = cases()[GetParam()];
    gpu_test_power_on();
    gpu_test_open_drawing();
    for (uint32_t w : c.words)
        gpu_write_gp0(w);
    std::string mismatches;
    for (int y = c.y0; y < c.y0 + c.h; ++y)
        for (int x = c.x0; x < c.x0 + c.w; ++x) {
            auto it = c.expected.find({x, y});
            const uint16_t want = it == c.expected.end() ? 0 : it->second;
            if (vram_at(x, y) != want) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d,%d) got 0x%04X want 0x%04X\n", x, y,
                              vram_at(x, y), want);
                mismatches += line;
            }
        }
    EXPECT_EQ(mismatches, "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Gpu, GpuGp0Fixture, ::testing::Range(size_t{0}, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(cases()[info.param].name);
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
