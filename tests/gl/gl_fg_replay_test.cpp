// Geometry replay with an offscreen context: a frame list recorded from command records is drawn
// again into the cleared internal-resolution surface (without a camera fit every triangle keeps
// its source position), and the pixels show which commands were replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "gl/gl_fg.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

constexpr uint32_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

void record(uint16_t op, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b(words.size() * sizeof(uint32_t));
    std::memcpy(b.data(), std::data(words), b.size());
    fg_capture(op, 0, b.data(), static_cast<uint32_t>(b.size()));
}

// The surface's pixel at VRAM (x, y): 'r', 'g', 'b' for the channel above half, '0' for black.
char pixel(int x, int y) {
    uint8_t px[4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glReadPixels(x * s_hr_scale, y * s_hr_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (px[0] > 0x80) return 'r';
    if (px[1] > 0x80) return 'g';
    if (px[2] > 0x80) return 'b';
    return '0';
}

class FgReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        s_fg_on = 1;
        s_fg_nbuf = 1;
        s_fg_buf[0] = {0, 0, 320, 240};
        fg_lists_reset();
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
    }
    void TearDown() override {
        s_fg_on = 0;
        s_fg_nbuf = 0;
        fg_lists_reset();
    }
    // Closes the recording and replays it over a black surface.
    static void replay() {
        fg_rotate();
        s_fg_cur_buf = -1;
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0);
        fg_replay(nullptr, s_fg_l[s_fg_newer], 0.5, false);
    }
};

// The frame's first fill clears the screen the generated picture already has: it is left out. A
// fill after the first drawn primitive is replayed.
TEST_F(FgReplay, FillsCountOnlyAfterTheFirstDrawnPrimitive) {
    record(kRtFillRect, {0, 0, 320, 240, kRed});
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtFillRect, {200, 100, 20, 20, kBlue});
    replay();
    EXPECT_EQ(pixel(150, 150), '0');
    EXPECT_EQ(pixel(15, 15), 'g');
    EXPECT_EQ(pixel(210, 110), 'b');
}

// A rectangle drawn while the drawing area lies outside the displayed rectangle is left out;
// one drawn inside it is replayed.
TEST_F(FgReplay, RectanglesOutsideTheDisplayAreLeftOut) {
    record(kRtFlatTriangle, {10, 10, 60, 10, 10, 60, kGreen});
    record(kRtFlatRect, {100, 100, 20, 20, kRed});
    // The other buffer's rows: drawn there, it would show if replayed.
    record(kRtSetDrawArea, {0, 240, 319, 479});
    record(kRtFlatRect, {150, 300, 20, 20, kBlue});
    replay();
    EXPECT_EQ(pixel(110, 110), 'r');
    EXPECT_EQ(pixel(160, 310), '0');
}

} // namespace
