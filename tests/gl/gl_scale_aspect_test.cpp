// The fit of a wide display aspect into the native-wide surface's widest width, without a
// context.
#include "gl/gl_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(GlScaleAspect, WideRatiosNarrowToTheWidestSurface) {
    struct Case {
        int widest, width, num, den;
        int fit, out_num, out_den;
    };
    const Case cases[] = {
        {512, 320, 16, 9, 0, 16, 9},    // needs 426 columns
        {512, 320, 32, 9, 1, 511, 240}, // needs 854: 2,044:960 reduced
        {512, 320, 4, 3, 0, 4, 3},      // 4:3 never changes
        {512, 320, 3, 4, 0, 3, 4},      // nor a narrower ratio
        {425, 320, 16, 9, 1, 53, 30},   // one column short: 1,696:960 reduced
        {426, 320, 16, 9, 0, 16, 9},    // exactly enough
        {321, 320, 16, 9, 1, 4, 3},     // no column to spare: back to 4:3
        {1, 320, 16, 9, 1, 4, 3},       // the scale leaves no wide surface
        {512, 320, 0, 9, 0, 0, 9},      // no ratio to fit
        {512, 320, 16, -9, 0, 16, -9},
        {512, 0, 32, 9, 0, 32, 9},              // no picture
        {8192, 1024, 1000000, 1, 1, 8191, 768}, // the need is counted in 64 bits
    };
    for (const Case& c : cases) {
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_fit_wide_aspect_within(c.widest, c.width, &num, &den), c.fit)
            << c.widest << " " << c.width << " " << c.num << ":" << c.den;
        EXPECT_EQ(num, c.out_num);
        EXPECT_EQ(den, c.out_den);
    }
    int num = 32;
    EXPECT_EQ(gl_fit_wide_aspect_within(512, 320, &num, nullptr), 0);
    EXPECT_EQ(gl_fit_wide_aspect_within(512, 320, nullptr, &num), 0);
}

TEST(GlScaleAspect, CeilingOfTheSurfaces) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        int max_dim;
        uint64_t budget;
        int ceiling;
    };
    const Case cases[] = {
        {16384, 2048 * kMiB, 32}, // the full surface stops at 16; the window mode reaches 32
        {8192, 2048 * kMiB, 16},  // 8 and 16
        {4096, 2048 * kMiB, 8},   // 4 and 8
        {8192, 0, 16},            // no budget: the dimension alone
        {16384, 16 * kMiB, 32},   // the budget holds the full surface to 2
        {1024, 2048 * kMiB, 2},   // 1 full, 2 windowed
        {0, 36 * kMiB, 3},        // no dimension: the budget alone
        {0, 35 * kMiB, 2},
        {0, 0, 32},        // nothing limits
        {0, 1, 1},         // not even 1x fits: still 1
        {65536, 0, 32},    // never above 32
        {-1, 4 * kMiB, 1}, // a negative dimension counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_scale_ceiling(c.max_dim, c.budget), c.ceiling) << c.max_dim << " " << c.budget;
}

} // namespace
