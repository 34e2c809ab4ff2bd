// 60 FPS smoothing and the frame blend on small CPU images.
#include "host/host_smooth.h"
#include "host_base/host_session.h"
#include "platform/platform_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Image = std::vector<uint32_t>;

constexpr int kW = 8, kH = 4;

// The cast widens the width first, so the product is computed as size_t and not as int.
Image solid(uint32_t colour, int w = kW, int h = kH) {
    return Image(static_cast<size_t>(w) * h, colour);
}

// The expected blend. Each channel is halved before adding, so no sum carries into its neighbour,
// and the mask drops the bit shifted in from the channel above. 0x30 and 0x10 give 0x18 + 0x08 =
// 0x20. Low bits are lost, so two values of 0x11 give 0x10. Alpha is forced opaque.
uint32_t avg(uint32_t a, uint32_t b) {
    return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u;
}

class Smooth : public ::testing::Test {
  protected:
    void SetUp() override {
        g_host_session.smooth_60fps = 1;
        smooth_60_session_reset();
    }
    void TearDown() override {
        g_host_session.smooth_60fps = 0;
        smooth_60_session_reset();
    }
    // Presents a copy of `img` and returns what is shown.
    static Image show(const Image& img, int w = kW, int h = kH, bool eligible = true) {
        // The smoothing writes into the pixels it is given; the copy keeps the caller's image
        // intact for later comparisons.
        Image shown = img;
        smooth_60_present(shown.data(), w, h, eligible);
        return shown;
    }
};

} // namespace

TEST_F(Smooth, TheFirstNewImageAfterARepeatIsBlendedOnce) {
    const Image a = solid(0xFF102030u), b = solid(0xFF304050u), c = solid(0xFF203040u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(show(a), a);
    EXPECT_EQ(show(a), a); // the repeat
    EXPECT_EQ(show(b), solid(avg(0xFF304050u, 0xFF102030u)));
    // This second b is also the repeat that allows the blend with c on the next call.
    EXPECT_EQ(show(b), b); // the stored image became the unblended new one
    EXPECT_EQ(show(c), solid(avg(0xFF203040u, 0xFF304050u)));
    const std::string out = testing::internal::GetCapturedStdout();
    // Two blends happened, yet the message appears once.
    EXPECT_EQ(out, "fenwarp: 60 FPS smoothing active (guest timing preserved)\n");
}

TEST_F(Smooth, ChangingImagesSceneCutsAndSizeChangesAreShownUnchanged) {
    const Image a = solid(0xFF101010u), b = solid(0xFF121212u), c = solid(0xFF141414u);
    EXPECT_EQ(show(a), a);
    EXPECT_EQ(show(b), b); // no repeat before it
    EXPECT_EQ(show(c), c);
    const Image dark = solid(0xFF000000u), bright = solid(0xFFFFFFFFu);
    // Shown twice to supply the repeat, so that only the size of the jump to white can prevent a
    // blend.
    show(dark);
    show(dark);
    EXPECT_EQ(show(bright), bright); // a cut
    // Another repeat, so that the new size alone keeps the wide image from being blended.
    show(bright);
    const Image wide = solid(0xFF000000u, kW * 2, kH);
    EXPECT_EQ(show(wide, kW * 2, kH), wide); // a new size starts over
    EXPECT_EQ(show(solid(0xFF808080u, kW * 2, kH), kW * 2, kH), solid(0xFF808080u, kW * 2, kH));
}

TEST_F(Smooth, IneligibleOrOffResetsTheHeldImage) {
    const Image a = solid(0xFF101010u), b = solid(0xFF202020u);
    // After these two calls the next new image would be blended; the ineligible one must both stay
    // unblended and end that state.
    show(a);
    show(a);
    EXPECT_EQ(show(b, kW, kH, false), b);
    EXPECT_EQ(show(b), b); // the held image was forgotten
    // Sets up a repeat again, so that a would be blended below if the switch were still on.
    show(b);
    g_host_session.smooth_60fps = 0;
    EXPECT_EQ(show(a), a);
    EXPECT_EQ(smooth_60_active(), 0);
    g_host_session.smooth_60fps = 1;
    EXPECT_EQ(smooth_60_active(), 1);
    EXPECT_EQ(show(a), a);
    // Without this reset the next a would count as a repeat and b would come out blended.
    smooth_60_reset_if_valid();
    EXPECT_EQ(show(a), a);
    EXPECT_EQ(show(b), b);
}

TEST(FrameBlend, BlendsUpTo640x512) {
    setenv("PSX_FRAME_BLEND", "1", 1);
    // The variable's value is cached, so each change to the environment needs this call before it
    // takes effect.
    platform_env_forget_cached();
    struct Case {
        int w, h;
        bool blended;
    } const cases[] = {{320, 240, true}, {640, 512, true}, {641, 512, false}};
    // The first image of each size has no partner and stays as it is; the second is averaged with
    // it, 0x80 and 0x00 giving 0x40. At 641 pixels wide, one past the limit, the second stays
    // unchanged as well.
    for (const Case& c : cases) {
        Image first = solid(0xFF000000u, c.w, c.h);
        Image second = solid(0xFF808080u, c.w, c.h);
        frame_blend_apply(first.data(), c.w, c.h);
        EXPECT_EQ(first, solid(0xFF000000u, c.w, c.h)) << c.w;
        frame_blend_apply(second.data(), c.w, c.h);
        EXPECT_EQ(second, solid(c.blended ? avg(0xFF808080u, 0xFF000000u) : 0xFF808080u, c.w, c.h))
            << c.w;
    }
    setenv("PSX_FRAME_BLEND", "0", 1);
    platform_env_forget_cached();
    Image img = solid(0xFF404040u, 320, 240);
    frame_blend_apply(img.data(), 320, 240);
    frame_blend_apply(img.data(), 320, 240);
    EXPECT_EQ(img, solid(0xFF404040u, 320, 240));
    unsetenv("PSX_FRAME_BLEND");
    platform_env_forget_cached();
}
