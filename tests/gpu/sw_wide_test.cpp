// Wide surfaces of the software rasteriser, driven through the renderer back-end forwarders.
#include "gpu_test_support.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_wide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 320-pixel view starts at column 53 and ends at 372, which leaves 54 columns on its right, one
// more than kMargin.
constexpr int kW = 427;
constexpr int kMargin = 53;
constexpr uint16_t kRed = 0x001F;
constexpr uint32_t kRedArgb = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;

// Drives global renderer state, so every test starts from a fresh power-on with the draw area
// opened to the whole VRAM, and TearDown drops the surfaces and restores scale 1 for the tests
// that follow.
class SwWide : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
        gr_set_draw_area(0, 0, 1023, 511);
        gr_wide_configure(kW, kMargin);
    }
    void TearDown() override {
        gr_wide_configure(0, 0);
        gr_set_scale(1);
    }
    // The whole surface of key as ARGB rows (empty when it has none).
    static std::vector<uint32_t> dump(int key, int* w = nullptr) {
        // Sized for surfaces up to four times the base size in both directions, since the dump
        // writes nothing into a buffer that is too small. The returned pixel count then trims the
        // vector, to empty when the key has no surface.
        std::vector<uint32_t> px(static_cast<size_t>(4 * kW) * 4 * 512);
        int ow = 0, oh = 0;
        int n = gr_wide_dump_full(px.data(), static_cast<int>(px.size()), &ow, &oh, key);
        px.resize(static_cast<size_t>(n));
        if (w != nullptr) *w = ow;
        return px;
    }
    // First and last lit column of a row, -1 when none.
    static std::pair<int, int> lit(const std::vector<uint32_t>& px, int w, int row) {
        // Anything that differs from opaque black counts as lit. Gaps between the two ends go
        // unnoticed, so tests that care about the middle check a pixel there.
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (px[static_cast<size_t>(row) * w + x] != kBlack) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(SwWide, FlatTriangleLandsBesideTheMargin) {
    gr_wide_set_target(0);
    // Row 0 covers VRAM columns 0 to 319, because the right end is exclusive; the margin moves
    // them to 53 to 372.
    gr_draw_flat_triangle(0, 0, 320, 0, 320, 10, kRed);
    int w = 0;
    auto px = dump(0, &w);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(px.size(), static_cast<size_t>(kW) * 512);
    EXPECT_EQ(lit(px, w, 0), std::make_pair(53, 372));
    EXPECT_EQ(vram_at(0, 0), kRed) << "VRAM is drawn as well";
}

TEST_F(SwWide, SurfacesScaleWithTheInternalResolution) {
    gr_set_scale(2);
    gr_wide_set_target(0);
    gr_draw_flat_triangle(0, 0, 320, 0, 320, 10, kRed);
    int w = 0;
    auto px = dump(0, &w);
    ASSERT_EQ(w, 2 * kW);
    ASSERT_EQ(px.size(), static_cast<size_t>(2 * kW) * 1024);
    // Margin and picture both double: 2 * 53 = 106, and 106 + 640 - 1 = 745.
    EXPECT_EQ(lit(px, w, 0), std::make_pair(106, 745));
}

TEST_F(SwWide, FifthKeyGetsNoSurfaceAndDrawsToVramOnly) {
    for (int key : {0, 320, 640, 960})
        EXPECT_NE(sw_wide_set_target(key), nullptr) << key;
    // Four surfaces are the limit. The refused key must also leave no earlier surface as the
    // target, or the triangle below would show up in one of them.
    EXPECT_EQ(sw_wide_set_target(1280), nullptr);
    gr_draw_flat_triangle(0, 0, 320, 0, 320, 10, kRed);
    EXPECT_EQ(vram_at(5, 0), kRed);
    EXPECT_TRUE(dump(1280).empty());
    for (int key : {0, 320, 640, 960})
        EXPECT_EQ(lit(dump(key), kW, 0).first, -1) << "no surface was drawn: " << key;
}

TEST_F(SwWide, RectangleCoveringTheViewSpansTheWholeSurface) {
    struct Case {
        int w;
        std::pair<int, int> lit;
    } cases[] = {{320, {53, 372}}, {321, {0, 426}}};
    for (const Case& c : cases) {
        // Configuring the same width again would keep the previous case's pixels, so the surfaces
        // are dropped first.
        gr_wide_configure(0, 0);
        gr_wide_configure(kW, kMargin);
        gr_wide_set_target(0);
        gr_draw_flat_rect(0, 0, c.w, 4, kRed);
        EXPECT_EQ(lit(dump(0), kW, 2), c.lit) << c.w;
    }
}

TEST_F(SwWide, SameWidthKeepsPixelsAndViewShiftsContent) {
    gr_wide_set_target(0);
    gr_draw_flat_rect(10, 0, 5, 1, kRed);
    gr_wide_configure(kW, 40);
    // These pixels were drawn with the old margin, 10 + 53 = 63, and are not moved by the new one.
    EXPECT_EQ(lit(dump(0), kW, 0), std::make_pair(63, 67)) << "pixels survive the margin change";
    gr_wide_set_view(1, 7, 0, 0);
    gr_draw_flat_rect(10, 1, 5, 1, kRed);
    // New drawing uses the margin of 40 and the shift of 7: 10 + 40 + 7 = 57.
    EXPECT_EQ(lit(dump(0), kW, 1), std::make_pair(57, 61));
    gr_wide_set_view(1, 0, 60, 0);
    gr_draw_flat_rect(10, 2, 5, 1, kRed);
    // Without the shift the rectangle would cover columns 50 to 54, all left of the pad.
    EXPECT_EQ(lit(dump(0), kW, 2).first, -1) << "left pad excludes columns below 60";
    gr_wide_set_view(0, 99, 99, 99);
    gr_wide_configure(kW + 1, kMargin);
    EXPECT_TRUE(dump(0).empty()) << "another width frees every surface";
}

TEST_F(SwWide, LinesPlotIntoTheWideTarget) {
    gr_wide_set_target(320);
    gr_draw_line(320, 5, 329, 5, kRed);
    // Columns count from the surface's key, so x 320 lands at 53. Both end points are plotted,
    // giving ten pixels.
    EXPECT_EQ(lit(dump(320), kW, 5), std::make_pair(53, 62));
}

TEST_F(SwWide, ClearsAndMargins) {
    gr_wide_clear(0, 10, 2, kRed);
    auto px = dump(0);
    EXPECT_EQ(lit(px, kW, 10), std::make_pair(0, kW - 1));
    EXPECT_EQ(lit(px, kW, 12).first, -1);
    struct Case {
        int flags;
        // The right strip is measured from the surface's end, 427 - 53 = 374, so column 373 stays
        // out of it.
        std::pair<int, int> lit;
    } cases[] = {{1, {0, 52}}, {2, {374, 426}}, {3, {0, 426}}};
    for (const Case& c : cases) {
        // Blackens the whole surface between cases, so that one case's strips cannot count for the
        // next.
        gr_wide_clear(0, 0, 512, 0);
        gr_wide_clear_margins(0, 20, 1, kRed, c.flags);
        px = dump(0);
        EXPECT_EQ(lit(px, kW, 20), c.lit) << c.flags;
        EXPECT_EQ(px[20 * kW + 200], kBlack) << "the view stays untouched";
    }
}

TEST_F(SwWide, WideDisplayRepeatsTheLastRowAndNeedsASurface) {
    std::vector<uint32_t> out(static_cast<size_t>(kW) * 4, 0);
    EXPECT_EQ(gr_render_wide_display(out.data(), kW * 4, 0, 0, 1), 0) << "no surface yet";
    // Gives key 0 its surface, with only the last row red and the others black.
    gr_wide_clear(0, 511, 1, kRed);
    EXPECT_EQ(gr_render_wide_display(out.data(), kW * 4, 0, 510, 3), kW * 3);
    EXPECT_EQ(out[0], kBlack);
    EXPECT_EQ(out[kW], kRedArgb);
    EXPECT_EQ(out[2 * kW + 5], kRedArgb) << "row 512 repeats row 511";
    // One pixel short of a full surface; the filler value 7 shows whether a refused dump touched
    // the buffer.
    std::vector<uint32_t> full(static_cast<size_t>(kW) * 512 - 1, 7);
    EXPECT_EQ(gr_wide_dump_full(full.data(), static_cast<int>(full.size()), nullptr, nullptr, 0),
              0);
    EXPECT_EQ(full[0], 7u) << "nothing written";
}

TEST_F(SwWide, FeedbackRectDrawsOpaqueAndKeepsBlendState) {
    gr_wide_clear(320, 0, 1, kRed);
    gr_set_semi_transparency(1, 2); // subtractive: would blacken red over red
    gr_wide_set_target(0);
    // Source and target are both red, so a blended copy would give 31 - 31 = 0 and turn the pixel
    // black. Red at row 1, column 53 therefore rules out blending.
    gr_wide_clear(0, 0, 512, kRed);
    gr_wide_feedback_rect(320, 320, 0, 0, 1, 8, 1, 128, 128, 128, 0, -1);
    auto px = dump(0);
    EXPECT_EQ(px[kW + 53], kRedArgb) << "source pixel copied opaque";
    gr_draw_flat_rect(0, 3, 1, 1, kRed);
    px = dump(0);
    EXPECT_EQ(px[3 * kW + 53], kBlack) << "the subtractive blend is active again";
}

} // namespace
