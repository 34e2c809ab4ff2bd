/*
 * Checks the record of which VRAM rows have changed, first by marking rows directly and then
 * through the rasteriser's writers. The fixture turns tracking on and clears the marks, so each of
 * its tests begins with none. Counts and single mask bits are compared together, which catches
 * rows marked in excess as well as missing ones. The last two tests cover the verify switch and
 * its cached environment value.
 */
#include <gtest/gtest.h>

#include "platform/platform_env.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gpu_vram_dirty.h"
#include "psx/gpu/sw_renderer.h"

#include <cstdlib>

namespace {

class GpuVramDirty : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_vram_dirty_set_tracking(1);
        // Has to follow the call above, because switching tracking on marks all 512 rows.
        gpu_vram_dirty_clear();
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }

    // The mask holds 64 rows per word: row 300 is bit 44 of word 4.
    static bool row_marked(int row) { return (gpu_vram_dirty_mask()[row / 64] >> (row % 64)) & 1; }
};

TEST_F(GpuVramDirty, TrackingOnMarksEverythingUntilCleared) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    sw_renderer_init(vram);
    sw_vram_write(5, 300, 0x1234);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
    EXPECT_TRUE(row_marked(300));
}

TEST_F(GpuVramDirty, RowsWrapAtTheBottom) {
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    for (int row : {510, 511, 0, 1})
        EXPECT_TRUE(row_marked(row)) << row;
}

TEST_F(GpuVramDirty, CountsOfAtLeast512MarkEverything) {
    gpu_vram_dirty_mark_rows(3, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // Added to the start row in 32 bits, this count would wrap to 2, so it has to be recognised as
    // a full mark before any such sum.
    gpu_vram_dirty_mark_rows(3, 0xFFFFFFFFu);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(GpuVramDirty, RectanglesNeedPositiveSizes) {
    gpu_vram_dirty_mark_rect(0, 0, 0, 100);
    gpu_vram_dirty_mark_rect(0, 0, 100, -1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // Rows 508 to 513 wrap to 508 to 511, 0 and 1.
    gpu_vram_dirty_mark_rect(900, 508, 10, 6);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 6);
    EXPECT_TRUE(row_marked(1));
    gpu_vram_dirty_mark_rect(0, 0, 1, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(GpuVramDirty, TrackingOffAnswersEverythingChanged) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rows(0, 4);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    // With tracking off the mask stays empty even though the queries report every row as changed,
    // so the mask alone cannot tell that state from an unchanged VRAM.
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 0u);
}

TEST_F(GpuVramDirty, RasteriserWritersMarkTheirRows) {
    sw_renderer_init(vram);
    sw_fill_rect(0, 10, 16, 2, 1);
    sw_copy_rect(0, 10, 0, 20, 4, 1);
    sw_draw_line(0, 30, 3, 30, 1);
    const uint16_t px[2] = {1, 2};
    sw_vram_transfer_in(1023, 40, 2, 1, px); // wraps: row-by-row path
    for (int row : {10, 11, 20, 30, 40})
        EXPECT_TRUE(row_marked(row)) << row;
    // Two rows from the fill and one each from the copy's target, the line and the transfer; a
    // larger count would mean that a writer marks too much.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 5);
}

TEST_F(GpuVramDirty, FullUploadMarksAllRows) {
    sw_renderer_init(vram);
    std::vector<uint16_t> image(kVramPixels, 7);
    sw_vram_transfer_in(0, 0, 1024, 512, image.data());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    // Starting at column 1 makes each row wrap past the right edge, and still all rows must be
    // marked.
    sw_vram_transfer_in(1, 0, 1024, 512, image.data());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST(GpuVramDirtyVerify, SwitchValues) {
    EXPECT_EQ(gpu_vram_dirty_verify_value(nullptr), 0);
    EXPECT_EQ(gpu_vram_dirty_verify_value(""), 0);
    EXPECT_EQ(gpu_vram_dirty_verify_value("0"), 0);
    EXPECT_EQ(gpu_vram_dirty_verify_value("00"), 0);
    EXPECT_EQ(gpu_vram_dirty_verify_value("yes"), 1);
    EXPECT_EQ(gpu_vram_dirty_verify_value("1"), 1);
}

TEST(GpuVramDirtyVerify, SwitchIsReadOnceUntilForgotten) {
    setenv("PSX_NET_VRAM_DIRTY_VERIFY", "1", 1);
    // A value read earlier in the process would hide the new setting, so the cache is dropped
    // after each change to the environment that should take effect.
    platform_env_forget_cached();
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 1);
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 1) << "kept until forgotten";
    platform_env_forget_cached();
    EXPECT_EQ(gpu_vram_dirty_verify_enabled(), 0);
}

} // namespace
