#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "psx/gpu/gpu_state.h"

#include <vector>

namespace {

class GpuDisplay : public ::testing::Test {
  protected:
    void SetUp() override { gpu_test_power_on(); }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        gpu_write_gp1(0x08000000);
    }
    static GpuDisplayInfo info() {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        return d;
    }
};

TEST_F(GpuDisplay, WidthFromHorizontalRange) {
    const struct {
        uint32_t mode;
        uint32_t x1, x2;
        int width;
    } cases[] = {
        {0x01, 0x260, 0xC60, 320}, // (2560 / 8 + 2) rounded down to a multiple of 4
        {0x00, 0x200, 0xC00, 256}, // (2560 / 10 + 2) = 258 -> 256
        {0x40, 0x200, 0x200, 368}, // empty range: the nominal width
        {0x03, 0x000, 0xFFF, 640}, // never wider than 640
        {0x03, 0x200, 0x201, 4},   // a width that rounds to 0 becomes 4
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000 | c.mode);
        gpu_write_gp1(0x06000000 | c.x2 << 12 | c.x1);
        EXPECT_EQ(info().width, c.width) << std::hex << c.mode << " " << c.x1 << "-" << c.x2;
    }
}

TEST_F(GpuDisplay, VerticalGeometry) {
    const struct {
        uint32_t mode;
        uint32_t y1, y2;
        int visible, frame, top, pad, centre;
    } cases[] = {
        // mode is the display-mode word: 0x08 PAL, 0x04 480 lines, 0x10 24-bit.
        {0x00, 16, 256, 240, 240, 0, 0, 0},      // NTSC standard range
        {0x18, 0x23, 0x123, 256, 288, 15, 0, 0}, // PAL 24-bit: top 35, end 291
        {0x18, 10, 100, 80, 288, 0, 10, -103},   // PAL 24-bit starting above the first line
        {0x04, 16, 256, 480, 480, 0, 0, 0},      // 480-line mode doubles
        {0x00, 100, 100, 240, 240, 0, 0, 0},     // y2 <= y1: the 240-line default
        {0x00, 300, 400, 0, 0, 0, 0, 0},         // wholly below the visible lines
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000 | c.mode);
        gpu_write_gp1(0x07000000 | c.y2 << 10 | c.y1);
        const GpuDisplayInfo d = info();
        EXPECT_EQ(d.visible_height, c.visible) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.frame_height, c.frame) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.top_offset, c.top) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.pad_lines, c.pad) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.vertical_centre_offset, c.centre) << c.y1 << "-" << c.y2;
    }
}

TEST_F(GpuDisplay, PixelsExpandFiveBitChannels) {
    gpu_set_screen_kind(7); // out of range: raw, no colour table
    vram[3 * kVramWidth + 5] = 0x7C1F;
    gpu_write_gp1(0x05000000 | 3u << 10 | 4u);
    const GpuDisplayInfo d = info();
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFFFF00FFu);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u);
}

// A row of the picture is its pixels one by one: raw and through a colour table, from a display
// that wraps past VRAM's right edge and bottom, and from a 24-bit display.
TEST_F(GpuDisplay, RowsAreThePixelsOneByOne) {
    for (int i = 0; i < kVramWidth * 512; ++i)
        vram[i] = static_cast<uint16_t>(i * 40503u >> 3);
    const struct {
        int kind;
        uint32_t gp1_mode, x, y;
    } cases[] = {{7, 0x08000000, 1000, 500}, {1, 0x08000000, 8, 3}, {7, 0x08000010, 600, 10}};
    for (const auto& c : cases) {
        gpu_set_screen_kind(c.kind);
        gpu_write_gp1(c.gp1_mode);
        gpu_write_gp1(0x05000000 | c.y << 10 | c.x);
        const GpuDisplayInfo d = info();
        ASSERT_GT(d.width, 0);
        std::vector<uint32_t> row(static_cast<size_t>(d.width));
        for (int y : {0, 13, 20}) {
            gpu_display_row_argb(&d, y, row.data(), d.width);
            for (int x = 0; x < d.width; ++x)
                ASSERT_EQ(row[x], gpu_display_pixel_argb(&d, x, y))
                    << "kind " << c.kind << " mode " << c.gp1_mode << " at " << x << "," << y;
        }
    }
    gpu_set_screen_kind(7);
}

TEST_F(GpuDisplay, TwentyFourBitPixelsPastTheRowAreBlack) {
    auto* row = reinterpret_cast<uint8_t*>(vram);
    row[2040] = 0x11;
    row[2041] = 0x22;
    row[2042] = 0x33;
    gpu_write_gp1(0x08000010);
    gpu_write_gp1(0x05000000 | 1020u);
    const GpuDisplayInfo d = info();
    uint8_t r = 0, g = 0, b = 0;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x112233);
    gpu_display_pixel_rgb(&d, 2, 0, &r, &g, &b); // byte 2046 lies past the row's last triple
    EXPECT_EQ((r << 16) | (g << 8) | b, 0);
}

int s_frames = 0;
void count_frame() {
    ++s_frames;
}

TEST_F(GpuDisplay, VblankTogglesLineFlagAndRunsHostFrame) {
    s_frames = 0;
    gpu_vblank_tick();
    EXPECT_EQ(s_frames, 0);
    EXPECT_NE(gpu_read_gpustat() & (1u << 31), 0u);
    gpu_set_vblank_callback(count_frame);
    gpu_vblank_tick();
    EXPECT_EQ(s_frames, 1);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 31), 0u);
}

TEST_F(GpuDisplay, VblankPublishesDrawOffsetStatistics) {
    gp0({0xE5000000 | 5u << 11, 0xE5000000 | 0x7FEu << 11});
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.g_doff_min_last, -2);
    EXPECT_EQ(g_gpu.g_doff_max_last, 5);
    EXPECT_EQ(g_gpu.g_doff_cnt_last, 2);
    gpu_vblank_tick(); // an empty frame keeps the last values
    EXPECT_EQ(g_gpu.g_doff_cnt_last, 2);
}

TEST_F(GpuDisplay, TwentyFourBitStagingFillsRowsAndBlanksMargin) {
    auto* bytes = reinterpret_cast<uint8_t*>(vram);
    for (int i = 0; i < 30; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    gpu_write_gp1(0x08000010);
    gpu_write_gp1(0x07000000 | 20u << 10 | 16u); // 4 lines
    GpuDisplayInfo d = info();
    ASSERT_EQ(d.frame_height, 240);
    std::vector<uint32_t> out(static_cast<size_t>(10) * 240, 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, out.data(), 10, 2), 4);
    EXPECT_EQ(out[0], 0xFF010203u);
    EXPECT_EQ(out[1], 0xFF040506u);
    EXPECT_EQ(out[7], 0xFF161718u);
    EXPECT_EQ(out[8], 0xFF000000u); // no upload edge recorded: the last 2 columns are blanked
    EXPECT_EQ(out[10 * 4], 0xFF000000u);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 10, 0), 0);
}

} // namespace
