// The two CPU frame filters: the 50% two-frame blend and the flash guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/recomp_frame_filters.h"

namespace {

// Strides are counted in bytes: 4 pixels of 4 bytes make 16, just as the 2x2 frame further down
// passes 8.
constexpr int kW = 4, kH = 4, kStride = kW * 4;

struct BlendDeleter {
    void operator()(FrameBlendState* s) const { recomp_frame_blend_destroy(s); }
};
struct GuardDeleter {
    void operator()(FlashGuardState* s) const { recomp_flash_guard_destroy(s); }
};
using Blend = std::unique_ptr<FrameBlendState, BlendDeleter>;
using Guard = std::unique_ptr<FlashGuardState, GuardDeleter>;

// Builds a uniform opaque frame. The level is not masked, so v has to stay within 0 to 255 or it
// would spill into the next channel.
std::vector<uint32_t> grey(int v) {
    const uint32_t g = static_cast<uint32_t>(v);
    return std::vector<uint32_t>(kW * kH, 0xFF000000u | g << 16 | g << 8 | g);
}

// The first pair shows that each byte is averaged by itself: 0x00 and 0xFF give 0x7F in all four,
// alpha included, while halving the sum as one word would give 0x7FFFFFFF. The second pair shows
// the rounding, as 2 and 3 give 2.
TEST(FrameBlend, FirstFrameIsStoredThenAveragedByByteRoundingDown) {
    const struct {
        uint32_t first, second, want;
    } cases[] = {
        {0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu},
        {0x00000002u, 0x00000003u, 0x00000002u},
        {0x10203040u, 0x10203040u, 0x10203040u},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh state, because a frame stored by the case before would make the
        // first call blend and return 1.
        Blend b(recomp_frame_blend_create());
        std::vector<uint32_t> f1(kW * kH, c.first), f2(kW * kH, c.second);
        EXPECT_EQ(recomp_frame_blend_apply(b.get(), f1.data(), kW, kH, kStride), 0);
        EXPECT_EQ(f1[0], c.first);
        EXPECT_EQ(recomp_frame_blend_apply(b.get(), f2.data(), kW, kH, kStride), 1);
        EXPECT_EQ(f2[5], c.want) << std::hex << c.first << " " << c.second;
    }
}

TEST(FrameBlend, HoldingBlendsWithoutStoringAndSizeChangeForgets) {
    Blend b(recomp_frame_blend_create());
    std::vector<uint32_t> black(kW * kH, 0), white(kW * kH, 0xFFFFFFFFu);
    std::vector<uint32_t> w2 = white;
    // With nothing stored, the holding call returns 0 and leaves w2 white. It stores nothing
    // either, or the plain call on the next line would already return 1.
    EXPECT_EQ(recomp_frame_blend_apply_holding(b.get(), w2.data(), kW, kH, kStride), 0);
    EXPECT_EQ(recomp_frame_blend_apply(b.get(), black.data(), kW, kH, kStride), 0);
    EXPECT_EQ(recomp_frame_blend_apply_holding(b.get(), w2.data(), kW, kH, kStride), 1);
    EXPECT_EQ(w2[0], 0x7F7F7F7Fu);
    // Still black stored: the held frame was not kept.
    std::vector<uint32_t> w3 = white;
    EXPECT_EQ(recomp_frame_blend_apply(b.get(), w3.data(), kW, kH, kStride), 1);
    EXPECT_EQ(w3[0], 0x7F7F7F7Fu);
    // A new size starts over; a reset forgets.
    std::vector<uint32_t> small(2 * 2, 0x01010101u);
    EXPECT_EQ(recomp_frame_blend_apply(b.get(), small.data(), 2, 2, 8), 0);
    recomp_frame_blend_reset(b.get());
    // The stored frame has this same size by now, so the 0 can only come from the reset.
    EXPECT_EQ(recomp_frame_blend_apply(b.get(), small.data(), 2, 2, 8), 0);
}

// Null pixels, a zero width, a negative height and a stride of 15 bytes for a 16-byte row each
// make all three functions return 0. Three of the cases share f, which must come out unchanged.
TEST(FrameFilters, BadFramesAreRefusedUntouched) {
    Blend b(recomp_frame_blend_create());
    Guard g(recomp_flash_guard_create());
    std::vector<uint32_t> f(kW * kH, 0x12345678u);
    const struct {
        uint32_t* pixels;
        int w, h, stride;
    } cases[] = {
        {nullptr, kW, kH, kStride},
        {f.data(), 0, kH, kStride},
        {f.data(), kW, -1, kStride},
        {f.data(), kW, kH, kStride - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recomp_frame_blend_apply(b.get(), c.pixels, c.w, c.h, c.stride), 0);
        EXPECT_EQ(recomp_frame_blend_apply_holding(b.get(), c.pixels, c.w, c.h, c.stride), 0);
        EXPECT_EQ(recomp_flash_guard_apply(g.get(), c.pixels, c.w, c.h, c.stride), 0);
    }
    EXPECT_EQ(f[0], 0x12345678u);
    EXPECT_EQ(recomp_frame_blend_apply(nullptr, f.data(), kW, kH, kStride), 0);
    EXPECT_EQ(recomp_flash_guard_apply(nullptr, f.data(), kW, kH, kStride), 0);
    FlashGuardStats st{};
    // Starts from 9 so that reading 0 proves two things: the call wrote the field, and no refused
    // frame was counted.
    st.frames = 9;
    recomp_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.frames, 0u);
}

// Runs grey frames through a guard and returns channel 0 of each output.
std::vector<int> guard_run(FlashGuardState* g, const std::vector<int>& values) {
    std::vector<int> out;
    for (int v : values) {
        std::vector<uint32_t> f = grey(v);
        recomp_flash_guard_apply(g, f.data(), kW, kH, kStride);
        out.push_back(static_cast<int>(f[0] & 0xFFu));
        EXPECT_EQ(f[0] >> 24, 0xFFu);
    }
    return out;
}

// With limit 12, the jump from 0 to 255 comes out as 11, then 22, and the third bright frame in a
// row passes whole. Steps of 5 stay below the limit and are untouched. Limit 0 lets everything
// through, and 300 acts as 255, which no jump between bytes can exceed.
TEST(FlashGuard, LimitsJumpsThenLetsSustainedChangeThrough) {
    const struct {
        int limit;
        std::vector<int> in, want;
    } cases[] = {
        {12, {0, 255, 255, 255}, {0, 11, 22, 255}},
        {12, {100, 105, 110}, {100, 105, 110}},
        {0, {0, 255}, {0, 255}},
        {300, {0, 255}, {0, 255}},
    };
    for (const auto& c : cases) {
        Guard g(recomp_flash_guard_create());
        recomp_flash_guard_set_limit(g.get(), c.limit);
        EXPECT_EQ(guard_run(g.get(), c.in), c.want) << "limit " << c.limit;
    }
}

TEST(FlashGuard, LimitIsClampedAndZeroCountsNothing) {
    Guard g(recomp_flash_guard_create());
    EXPECT_EQ(recomp_flash_guard_get_limit(g.get()), 12);
    recomp_flash_guard_set_limit(g.get(), 300);
    EXPECT_EQ(recomp_flash_guard_get_limit(g.get()), 255);
    recomp_flash_guard_set_limit(g.get(), -5);
    EXPECT_EQ(recomp_flash_guard_get_limit(g.get()), 0);
    // The limit is 0 at this point, from the clamped -5, so these two frames pass without entering
    // the statistics.
    guard_run(g.get(), {0, 255});
    FlashGuardStats st{};
    recomp_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(recomp_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, FlickerCountsOneReversalAndHoldsTheLimit) {
    Guard g(recomp_flash_guard_create());
    // Up, then back down: one reversal and a hold, so the sustained bright frames that follow
    // stay limited beyond two in a row.
    const std::vector<int> out = guard_run(g.get(), {0, 255, 0, 255, 255, 255, 255});
    FlashGuardStats st{};
    recomp_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.reversals, 1u);
    EXPECT_EQ(st.hold_active, 1);
    EXPECT_EQ(st.max_delta, 255);
    EXPECT_EQ(st.frames, 7u);
    // Four bright frames end this run, yet the last is still held below 255; without a hold, the
    // third in a row would already have come through whole.
    EXPECT_LT(out.back(), 255);
    // The input holds five frames of 255, and the same number is counted as limited.
    EXPECT_EQ(st.limited, 5u);
    // A reset ends the hold but keeps the running totals, so the frame count stays at 7.
    recomp_flash_guard_reset(g.get());
    recomp_flash_guard_get_stats(g.get(), &st);
    EXPECT_EQ(st.hold_active, 0);
    EXPECT_EQ(st.frames, 7u);
}

} // namespace
