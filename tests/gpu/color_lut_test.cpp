/*
 * Checks the tables that turn 15-bit colours into 8-bit red, green and blue, and the parser for
 * screen names. Each table is built from a screen kind, an amount and a gamut, then read one
 * colour at a time through map; LutPtr frees it at the end of its scope. The raw kind is a plain
 * widening of the bits, and the television kinds are held to exact sample values.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "psx/gpu/color_lut.h"

namespace {

struct LutDeleter {
    void operator()(ColorLut* lut) const { color_lut_destroy(lut); }
};
using LutPtr = std::unique_ptr<ColorLut, LutDeleter>;

// The amount -1.0 asks for the default of the kind.
LutPtr make_lut(int32_t kind) {
    const ColorLutParams params{kind, -1.0, kColorGamutSrgb};
    return LutPtr(color_lut_create(&params));
}

// Widens the bytes to int so that a failed comparison prints numbers rather than characters.
std::array<int, 3> map(const ColorLut* lut, uint16_t colour) {
    uint8_t r = 0, g = 0, b = 0;
    color_lut_map555(lut, colour, &r, &g, &b);
    return {r, g, b};
}

TEST(GpuScreenKindName, AcceptsOnlyExactLowerCaseNames) {
    int32_t kind = 99;
    EXPECT_EQ(screen_kind_from_name("crt", &kind), 1);
    EXPECT_EQ(kind, kScreenCrt);
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    EXPECT_EQ(kind, kScreenTrinitron);
    // A refused name must leave the output alone, which the 99 reveals.
    kind = 99;
    for (const char* bad : {"CRT", "crt ", "", "tv"}) {
        EXPECT_EQ(screen_kind_from_name(bad, &kind), 0) << bad;
        EXPECT_EQ(kind, 99);
    }
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(screen_kind_from_name("raw", nullptr), 0);
}

TEST(GpuColorLut, RawIsThePlainExpansion) {
    LutPtr plain(color_lut_create(nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(color_lut_is_passthrough(plain.get()), 1);
    LutPtr lut = make_lut(kScreenRaw);
    ASSERT_TRUE(lut);
    EXPECT_EQ(color_lut_is_passthrough(lut.get()), 1);
    EXPECT_EQ(map(lut.get(), 0x7FFF), (std::array<int, 3>{255, 255, 255}));
    // Red sits in the low five bits. A channel is widened by repeating its top bits: 1 gives 8, 16
    // gives 128 + 4 = 132, and 31 gives 255. Bit 15 has no effect on the colour.
    EXPECT_EQ(map(lut.get(), 0x0001), (std::array<int, 3>{8, 0, 0}));
    EXPECT_EQ(map(lut.get(), 0x0010), (std::array<int, 3>{132, 0, 0}));
    EXPECT_EQ(map(lut.get(), 0x8000), map(lut.get(), 0x0000));
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

struct TvCase {
    int32_t kind;
    uint16_t colour;
    std::array<int, 3> rgb;
};

TEST(GpuColorLut, TelevisionModelsWithDefaultAmounts) {
    // The models lift black and lower white: CRT maps 0 to 13 and full white to 246. Pure red also
    // gains some green, and the mid grey 0x4210, 16 in each channel, gives 121 where raw would
    // give 132.
    const TvCase cases[] = {
        {kScreenCrt, 0x0000, {13, 13, 13}},          {kScreenCrt, 0x7FFF, {246, 246, 246}},
        {kScreenCrt, 0x001F, {239, 39, 13}},         {kScreenCrt, 0x4210, {121, 121, 121}},
        {kScreenComposite, 0x0000, {29, 29, 29}},    {kScreenComposite, 0x7FFF, {244, 244, 244}},
        {kScreenComposite, 0x001F, {237, 46, 29}},   {kScreenTrinitron, 0x0000, {7, 7, 7}},
        {kScreenTrinitron, 0x7FFF, {249, 249, 249}}, {kScreenTrinitron, 0x001F, {255, 44, 12}},
    };
    for (const TvCase& c : cases) {
        LutPtr lut = make_lut(c.kind);
        ASSERT_TRUE(lut);
        EXPECT_EQ(color_lut_is_passthrough(lut.get()), 0);
        EXPECT_EQ(map(lut.get(), c.colour), c.rgb) << "kind " << c.kind << " colour " << c.colour;
    }
}

TEST(GpuColorLut, GammaAmountAndGamutChangeTheTable) {
    const ColorLutParams base{kScreenCrt, -1.0, kColorGamutSrgb};
    const ColorLutParams darker{kScreenCrt, 5.0, kColorGamutSrgb}; // counts as 1: gamma 2.8
    const ColorLutParams p3{kScreenCrt, -1.0, kColorGamutDisplayP3};
    LutPtr a(color_lut_create(&base)), b(color_lut_create(&darker)), c(color_lut_create(&p3));
    // One channel is enough to compare, as the colour is a grey.
    EXPECT_LT(map(b.get(), 0x4210)[0], map(a.get(), 0x4210)[0]);
    EXPECT_NE(map(c.get(), 0x001F), map(a.get(), 0x001F));
    // Greys stay grey in either gamut: both share the white point.
    const auto grey = map(c.get(), 0x4210);
    EXPECT_NEAR(grey[0], grey[1], 1);
    EXPECT_NEAR(grey[1], grey[2], 1);
}

} // namespace
