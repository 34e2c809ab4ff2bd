/*
 * Exercises the software rasteriser through its sw_ calls and compares the words it leaves in
 * `vram` and in the enlarged copy behind `g_sw.g_hr`. The renderer's state is global, so the
 * fixture clears the image, returns to scale 1 and binds `vram` before a test body runs. Tests
 * that raise the scale then check both images, since one drawing call has to update the two
 * together. Several cases place rectangles across the right or bottom edge, where coordinates
 * continue from 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/gpu/sw_state.h"

namespace {

uint16_t px(int x, int y) {
    return vram[y * kVramWidth + x];
}
// Takes scaled coordinates, and needs a scale above 1: at scale 1 `g_hr` is null.
uint16_t hr_px(int x, int y) {
    return swr::g_sw.g_hr[static_cast<size_t>(y) * swr::g_sw.g_hr_w + x];
}

class GpuSoftwareRenderer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(vram, 0, sizeof vram);
        // Initialising keeps the current scale, so the scale has to be set explicitly here and
        // again in teardown.
        sw_renderer_set_scale(1);
        sw_renderer_init(vram);
    }
    void TearDown() override { sw_renderer_set_scale(1); }
};

TEST_F(GpuSoftwareRenderer, InitResetsDrawingStateButKeepsScale) {
    sw_renderer_set_scale(2);
    sw_set_draw_area(5, 5, 6, 6);
    sw_set_semi_transparency(1, 7);
    // Mode 7 is outside 0 to 3 and is stored as 3.
    EXPECT_EQ(swr::g_sw.g_semi_trans_mode, 3);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0xFFFFF);
    sw_set_color_modulation(255, 8, 0, 1);
    // Modulation is stored with the low three bits dropped: 255 becomes 31 and 8 becomes 1. The
    // neutral 128 becomes the 16 expected after the reset.
    EXPECT_EQ(swr::g_sw.g_mod_r, 31);
    EXPECT_EQ(swr::g_sw.g_mod_g, 1);
    sw_renderer_init(vram);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    EXPECT_EQ(swr::g_sw.g_semi_trans_enabled, 0);
    EXPECT_EQ(swr::g_sw.g_mask_set_bit, 0);
    EXPECT_EQ(swr::g_sw.g_tw_mask_x, 0);
    EXPECT_EQ(swr::g_sw.g_mod_r, 16);
    EXPECT_EQ(swr::g_sw.g_raw_texture, 0);
    EXPECT_EQ(sw_renderer_scale(), 2);
}

TEST_F(GpuSoftwareRenderer, DrawAreaIsClampedPerValueWithoutReordering) {
    // Both y values lie beyond the last row, so top and bottom meet at 511 and the call is not
    // rejected.
    sw_set_draw_area(-5, 700, 2000, 600);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
}

TEST_F(GpuSoftwareRenderer, ScaleChoosesTheScaledCopySize) {
    struct Case {
        int request, scale, w, h;
        bool copy;
    };
    // Requests are held to 1 through 4, and the copy measures 1024 x 512 times the scale. Scale 1
    // has no copy, though its size fields still read 1024 x 512.
    for (const Case& c : {Case{0, 1, 1024, 512, false}, Case{1, 1, 1024, 512, false},
                          Case{3, 3, 3072, 1536, true}, Case{9, 4, 4096, 2048, true}}) {
        sw_renderer_set_scale(c.request);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << c.request;
        EXPECT_EQ(swr::g_sw.g_hr_w, c.w);
        EXPECT_EQ(swr::g_sw.g_hr_h, c.h);
        EXPECT_EQ(swr::g_sw.g_hr != nullptr, c.copy);
    }
}

TEST_F(GpuSoftwareRenderer, PerspectiveWeightsNeedAllThreePositive) {
    // Compared as a difference, because the count is not assumed to start at zero.
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(swr::g_sw.g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(swr::g_sw.g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    // Switching this on drops weights that were already accepted.
    sw_set_faithful_authority(1);
    EXPECT_EQ(swr::g_sw.g_perspective_valid, 0);
    // Positive weights still raise the count here, although they are not made valid.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(swr::g_sw.g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 2);
    // Teardown restores just the scale, so this test puts back the other state it changed.
    sw_set_faithful_authority(0);
    sw_set_perspective_triangle(0, 0, 0, 0);
}

TEST_F(GpuSoftwareRenderer, FillWritesScaledBlocks) {
    sw_renderer_set_scale(2);
    // Columns 1008 to 1023 are filled, then 0 to 15. At scale 2, row 3 becomes rows 6 and 7, and
    // columns 0 to 15 become 0 to 31.
    sw_fill_rect(1008, 3, 32, 1, 0x1234);
    EXPECT_EQ(px(1008, 3), 0x1234);
    EXPECT_EQ(px(15, 3), 0x1234);
    EXPECT_EQ(px(16, 3), 0);
    EXPECT_EQ(hr_px(2016, 6), 0x1234);
    EXPECT_EQ(hr_px(31, 7), 0x1234);
    EXPECT_EQ(hr_px(32, 7), 0);
    EXPECT_EQ(hr_px(31, 8), 0);
    sw_fill_rect(0, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(px(0, 0), 0);
}

TEST_F(GpuSoftwareRenderer, CopyHonoursMaskBitsInBothImages) {
    sw_renderer_set_scale(2);
    sw_vram_write(0, 0, 0x0011);
    sw_vram_write(1, 0, 0x0022);
    sw_vram_write(1, 1, 0x8000);
    // Checking is enabled after the setup writes, so that they cannot be affected by it.
    sw_set_mask_bits(0, 1);
    // Pixel (1,1) has bit 15 set and must survive, as must its scaled block at columns 2 to 3,
    // rows 2 to 3.
    sw_copy_rect(0, 0, 0, 1, 2, 1);
    EXPECT_EQ(px(0, 1), 0x0011);
    EXPECT_EQ(px(1, 1), 0x8000);
    EXPECT_EQ(hr_px(1, 3), 0x0011);
    EXPECT_EQ(hr_px(2, 2), 0x8000);
    EXPECT_EQ(hr_px(3, 3), 0x8000);
}

TEST_F(GpuSoftwareRenderer, CopyOverlappingDownwardsRereadsWrittenRows) {
    sw_vram_write(7, 100, 0x0042);
    // Row 100 is copied to 101, then 101 to 102 and 102 to 103, so one word spreads down.
    // Buffering the source first would leave rows 102 and 103 at zero.
    sw_copy_rect(7, 100, 7, 101, 1, 3);
    for (int y = 100; y < 104; ++y)
        EXPECT_EQ(px(7, y), 0x0042) << y;
}

TEST_F(GpuSoftwareRenderer, CopyWrapsAtTheEdges) {
    sw_vram_write(1023, 511, 0x0005);
    sw_vram_write(0, 511, 0x0006);
    sw_copy_rect(1023, 511, 10, 10, 2, 1);
    EXPECT_EQ(px(10, 10), 0x0005);
    EXPECT_EQ(px(11, 10), 0x0006);
}

TEST_F(GpuSoftwareRenderer, SinglePixelAccessWraps) {
    sw_vram_write(1024 + 3, 512 + 2, 0xABCD);
    EXPECT_EQ(px(3, 2), 0xABCD);
    EXPECT_EQ(sw_vram_read(3, 2), 0xABCD);
    EXPECT_EQ(sw_vram_read(1027, 514), 0xABCD);
}

TEST_F(GpuSoftwareRenderer, TransfersRoundTripAndWrap) {
    const uint16_t in[6] = {1, 2, 3, 4, 5, 6};
    // The first row lands at columns 1022, 1023 and 0 of row 511, and the second at the same
    // columns of row 0.
    sw_vram_transfer_in(1022, 511, 3, 2, in);
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1023, 511), 2);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(1022, 0), 4);
    EXPECT_EQ(px(0, 0), 6);
    uint16_t out[6] = {};
    sw_vram_transfer_out(1022, 511, 3, 2, out);
    EXPECT_EQ(std::memcmp(in, out, sizeof in), 0);
    // A null source or a zero width must leave the image alone, so (0,0) keeps its 6.
    sw_vram_transfer_in(0, 0, 3, 2, nullptr);
    sw_vram_transfer_in(0, 0, 0, 2, in);
    EXPECT_EQ(px(0, 0), 6);
}

TEST_F(GpuSoftwareRenderer, FullUploadRebuildsTheScaledCopy) {
    sw_renderer_set_scale(3);
    std::vector<uint16_t> image(kVramPixels);
    for (int i = 0; i < kVramPixels; ++i)
        image[i] = static_cast<uint16_t>(i * 7);
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    EXPECT_EQ(px(100, 200), image[200 * 1024 + 100]);
    // 302 is 100 * 3 + 2 and 601 is 200 * 3 + 1, so this reads inside the block of pixel
    // (100,200).
    EXPECT_EQ(hr_px(302, 601), image[200 * 1024 + 100]);
    std::vector<uint16_t> back(kVramPixels);
    sw_vram_transfer_out(0, 0, 1024, 512, back.data());
    EXPECT_EQ(back, image);
}

TEST_F(GpuSoftwareRenderer, ScanOutExpandsChannelsAndWraps) {
    sw_vram_write(1023, 0, 0x801F); // red 31, mask bit ignored
    sw_vram_write(0, 0, 0x0010 | (1 << 5) | (31 << 10));
    uint32_t out[4] = {};
    // The pitch is in bytes and the result is the number of pixels written.
    EXPECT_EQ(sw_render_display(out, 2 * sizeof(uint32_t), 1023, 0, 2, 2), 4);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    // Five bits widen to eight by repeating the top bits: red 16 gives 0x84, green 1 gives 0x08
    // and blue 31 gives 0xFF.
    EXPECT_EQ(out[1], 0xFF8408FFu);
    EXPECT_EQ(out[2], 0xFF000000u);
    uint32_t untouched = 0x12345678;
    EXPECT_EQ(sw_render_display(&untouched, 4, 0, 0, 0, 1), 0);
    EXPECT_EQ(untouched, 0x12345678u);
}

TEST_F(GpuSoftwareRenderer, HiresScanOutSizes) {
    std::vector<uint32_t> out(9 * 4 * 2);
    EXPECT_EQ(sw_render_display_hires(out.data(), 4 * 4, 0, 0, 4, 2), 8);
    sw_renderer_set_scale(3);
    sw_vram_write(1, 0, 0x001F);
    // Scale 3 turns 4 x 2 into 12 x 6, which is 72 pixels and exactly fills the buffer.
    EXPECT_EQ(sw_render_display_hires(out.data(), 12 * 4, 0, 0, 4, 2), 72);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFFFF0000u);
    // Pixel (1,0) covers columns 3 to 5 of rows 0 to 2; this is its last corner.
    EXPECT_EQ(out[2 * 12 + 5], 0xFFFF0000u);
    EXPECT_EQ(out[2 * 12 + 6], 0xFF000000u);
}

TEST_F(GpuSoftwareRenderer, UnboundRasteriserDoesNothing) {
    sw_renderer_rebind_vram(nullptr);
    sw_fill_rect(0, 0, 16, 1, 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
    uint16_t out = 7;
    // With no image bound the destination is left as it was, while a single read returns 0.
    sw_vram_transfer_out(0, 0, 1, 1, &out);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(sw_vram_read(0, 0), 0);
    sw_renderer_rebind_vram(vram);
    EXPECT_EQ(px(0, 0), 0);
}

} // namespace
