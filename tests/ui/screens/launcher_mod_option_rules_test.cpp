// The mod option widgets' number rules without a window: reading value texts, snapping a typed
// number onto the option's grid (bounds far apart included) and the decimal slider's format.
#include "screens/launcher_mod_option_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

// The ends of the range, used both as option bounds and as the largest and smallest texts that
// still parse.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Blank text is a valid 0, while nullopt marks text that is no number. Leading blanks and a sign
// are accepted, but anything after the digits is refused, even one space. A number one past either
// end of int64_t is refused too, not clamped.
TEST(ModOptionRules, ValueTextsReadAsBaseTenOrNotAtAll) {
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {"42", 42},
        {" \t+7", 7},
        {"-15", -15},
        {"007", 7},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"12x", std::nullopt},
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::mod_option_parse_int(c.text), c.want) << '"' << c.text << '"';
    EXPECT_EQ(rui::mod_option_parse_int(nullptr), 0);
}

// The value is clamped first, then lowered to minimum + k * step. For 37 in 5..100 step 10 the
// offset is 32, which holds 3 whole steps, giving 35. Working from the offset also makes negatives
// go down: -6 in -10..10 step 3 has offset 4, so it becomes -7 and not -4.
TEST(ModOptionRules, CommitClampsAndSnapsDownOntoTheGridFromTheMinimum) {
    struct Case {
        int64_t value, minimum, maximum, step, want;
    };
    const Case cases[] = {
        {37, 0, 100, 10, 30},  {250, 0, 100, 10, 100},
        {37, 5, 100, 10, 35},  {-20, 5, 100, 10, 5},
        {99, 5, 100, 10, 95},  {100, 5, 100, 10, 95}, // the maximum itself is off the grid
        {-7, -10, 10, 3, -7},  {-6, -10, 10, 3, -7},
        {37, 0, 100, 1, 37},   {37, 0, 100, 0, 37}, // a step below 2 is 1
        {37, 0, 100, -10, 37},                      // so is a negative one
        {50, 60, 40, 5, 60},                        // bounds the wrong way round keep the minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::mod_option_int_commit(c.value, c.minimum, c.maximum, c.step), c.want)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.step;
}

// With these bounds maximum - minimum does not fit in int64_t, so the cases check the properties
// of a correct result.
TEST(ModOptionRules, CommitStaysOnTheGridWhenTheBoundsAreFarApart) {
    struct Case {
        int64_t value, minimum, maximum, step;
    };
    const Case cases[] = {
        {kMax, kMin, kMax, 10}, {kMin, kMin, kMax, 10},
        {0, kMin, kMax, 7},     {kMax, -(int64_t{1} << 62) - 5, kMax, 1000},
        {-1, kMin, kMax, kMax}, {int64_t{1} << 62, -(int64_t{1} << 62), int64_t{1} << 62, 3},
    };
    for (const Case& c : cases) {
        const int64_t got = rui::mod_option_int_commit(c.value, c.minimum, c.maximum, c.step);
        EXPECT_GE(got, c.minimum);
        EXPECT_LE(got, c.maximum);
        // Widened before subtracting, because got - minimum can itself overflow 64 bits, which is
        // undefined for signed integers.
        const __int128 offset = static_cast<__int128>(got) - c.minimum;
        EXPECT_EQ(offset % c.step, 0) << got;
        EXPECT_LT(static_cast<__int128>(c.value) - got, c.step) << "snapped down by under a step";
    }
    // Where narrow arithmetic does not overflow the answer is the plain one.
    EXPECT_EQ(rui::mod_option_int_commit(kMax, kMin, kMax, 10), kMax - 5);
}

// The steps come at 20, 200 and 2000, not at the powers of ten: 19 still gets one decimal and 20
// gets two. A divisor of 1000 gets three, enough to show a single unit as 0.001. One decimal is
// the least, also for a negative divisor.
TEST(ModOptionRules, SliderFormatGainsADecimalPerFactorOfTen) {
    struct Case {
        int64_t divisor;
        const char* want;
    };
    const Case cases[] = {{1, "%.1f"},    {2, "%.1f"},   {19, "%.1f"},   {20, "%.2f"},
                          {199, "%.2f"},  {200, "%.3f"}, {1000, "%.3f"}, {1999, "%.3f"},
                          {2000, "%.4f"}, {-50, "%.1f"}};
    for (const Case& c : cases) {
        char out[16];
        rui::mod_option_slider_format(c.divisor, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.divisor;
    }
}

} // namespace
