// The GPU side of the widescreen engine: per-packet bookkeeping, split-screen detection and the
// wide clears that follow fills.
#include "gpu_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "support/diag_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs each case on a freshly powered GPU showing 320 x 240 at VRAM (0, 0). The widescreen mode,
// the world-scene predicate and the wide surfaces are put back after each test, because
// WidescreenOffLeavesWideSurfacesAlone expects no surface without setting a mode itself.
class GpuWsAdapt : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
        gpu_test_display_320x240();
    }
    void TearDown() override {
        g_ws_config.process.ws_mode = 0;
        psx_mod_set_world_scene_predicate(nullptr);
        gr_wide_configure(0, 0);
    }
    // Corners are inclusive, so 0..319 is the full width. The area changes in two commands: after
    // the first, the new top left stands with the old bottom right, and the GPU traces that
    // intermediate area too.
    static void draw_area(int l, int t, int r, int b) {
        gp0({0xE3000000u | uint32_t(t) << 10 | uint32_t(l),
             0xE4000000u | uint32_t(b) << 10 | uint32_t(r)});
    }
};

TEST_F(GpuWsAdapt, SplitScreenHalvesAreDetected) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.visible_height, 240);
    // On a 320-pixel display the halves meet at 160: 0..159 is left and 160..319 right. 5..150
    // still passes as a left half, so some slack is allowed, while 0..100 is too narrow and the
    // full width is neither.
    struct Case {
        int l, r;
        uint8_t left, right;
    } cases[] = {{0, 319, 0, 0}, {0, 159, 1, 0}, {160, 319, 0, 1}, {5, 150, 1, 0}, {0, 100, 0, 0}};
    for (const Case& c : cases) {
        draw_area(c.l, 0, c.r, 239);
        // Only the final area counts: clear what the intermediate one set, then change it again.
        g_gpu.split_trace_this = GpuSplitTrace{};
        // Repeats the bottom-right corner draw_area just sent; the trace appears again, so it
        // hangs on the command and not on a changed value.
        gp0({0xE4000000u | 239u << 10 | uint32_t(c.r)});
        EXPECT_EQ(g_gpu.split_trace_this.left, c.left) << c.l << ".." << c.r;
        EXPECT_EQ(g_gpu.split_trace_this.right, c.right) << c.l << ".." << c.r;
        EXPECT_EQ(g_gpu.split_trace_this.display_w, 320);
    }
    g_gpu.split_trace_this = GpuSplitTrace{};
    gpu_write_gp1(0x03000001); // display off: nothing is traced
    draw_area(0, 0, 159, 239);
    EXPECT_EQ(g_gpu.split_trace_this.left, 0);
}

TEST_F(GpuWsAdapt, DrawingPacketsFeedCensusAndBackgroundPhase) {
    gpu_ws_census_set(1);
    const uint64_t seq = gpu_ws_census_seq();
    // With 3 packets counted so far this gives 107, and the test uses 107 and 108; the next run
    // starts at least ten higher, so the one-row census check cannot pick up older rows.
    const uint32_t frame = 77 + static_cast<uint32_t>(seq) * 10; // unique within the process
    s_frame_count = frame;
    gpu_set_gp0_source(0x80010000);
    gp0({0x300000FF, 0x00050007, 0x0000FF00, 0x00000010, 0x00FF0000, 0x00100000});
    EXPECT_EQ(g_gpu_ws_adapt.ws_last_3d_stamp, static_cast<int32_t>(frame))
        << "a gouraud polygon marks a 3D frame";
    EXPECT_EQ(g_gpu_ws_adapt.s_bg_phase_over, 1);
    gp0({0xE1000000});
    EXPECT_EQ(gpu_ws_census_seq(), seq + 1) << "environment commands are not drawing packets";
    const fenwarp_test::DiagFolder diag;
    EXPECT_EQ(gpu_ws_census_dump(frame, frame, "census77.csv"), 1u);
    gpu_ws_census_set(0);
    s_frame_count = frame + 1;
    // A flat triangle leaves the phase open, unlike the gouraud one above, so the flag shows the
    // new frame's own start value.
    gp0({0x200000FF, 0, 1, 1u << 16});
    EXPECT_EQ(g_gpu_ws_adapt.s_bg_phase_frame, frame + 1);
    EXPECT_EQ(g_gpu_ws_adapt.s_bg_phase_over, 0) << "a new frame starts without a 3D phase";
}

TEST_F(GpuWsAdapt, FillOfAFrameBufferClearsItsWideSurfaceInNativeWide) {
    g_ws_config.process.ws_mode = 2;
    psx_mod_set_world_scene_predicate([] { return 1; }); // gameplay: the frame is widened
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    // Registers x 0 as a frame buffer; without an entry the fill has no wide surface to clear, as
    // the fill at x 320 below shows.
    g_gpu.ws_fb_base[0] = 0;
    g_gpu.ws_fb_n = 1;
    gr_wide_configure(427, 53);
    gp0({0x020000FF, 0x00000000, 0x00040010}); // red fill at x 0, 16 x 4
    std::vector<uint32_t> px(static_cast<size_t>(427) * 512);
    ASSERT_EQ(gr_wide_dump_full(px.data(), static_cast<int>(px.size()), nullptr, nullptr, 0),
              427 * 512);
    EXPECT_EQ(px[0], 0xFFFF0000u) << "the whole row of the wide surface";
    EXPECT_EQ(px[426], 0xFFFF0000u);
    // The fill covers rows 0 to 3, so index 4 * 427 = 1708 is the first pixel below it.
    EXPECT_EQ(px[4 * 427], 0xFF000000u) << "rows below the fill untouched";
    gp0({0x020000FF, 0x00000140, 0x00040010}); // x 320 has no wide buffer
    EXPECT_EQ(gr_wide_dump_full(px.data(), static_cast<int>(px.size()), nullptr, nullptr, 320), 0);
}

TEST_F(GpuWsAdapt, ManualViewShiftsEachPacketInTheWideSurface) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return 1; });
    const int m = ws_nw_configured_offset();
    ASSERT_GT(m, 0);
    gr_wide_configure(320 + 2 * m, m);
    gr_wide_set_target(0);
    gpu_ws_set_manual_view_anchor(1, 7);
    ASSERT_EQ(ws_view_enabled(), 1);
    gr_wide_set_view(0, 0, 0, 0); // the packet work must set it again
    WsPacketView v{};
    ws_view_packet(&v);
    EXPECT_EQ(v.shift, 7);
    gp0({0x600000FF, 0x00000000 | 10u, 0x00010001}); // 1 x 1 at (10, 0)
    const int w = 320 + 2 * m;
    std::vector<uint32_t> px(static_cast<size_t>(w) * 512);
    ASSERT_GT(gr_wide_dump_full(px.data(), static_cast<int>(px.size()), nullptr, nullptr, 0), 0);
    // Display x 10 lands at 10 plus the left margin plus the view shift: with a margin of 53 that
    // is column 70.
    EXPECT_EQ(px[static_cast<size_t>(10 + m + 7)], 0xFFFF0000u);
    // TearDown does not touch the anchor or the aspect ratio, so they are put back here.
    gpu_ws_set_manual_view_anchor(0, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// Same frame buffer, surface size and fill as in the native-wide test, with neither mode nor
// predicate set; the dump then returns 0 instead of 427 * 512.
TEST_F(GpuWsAdapt, WidescreenOffLeavesWideSurfacesAlone) {
    g_gpu.ws_fb_base[0] = 0;
    g_gpu.ws_fb_n = 1;
    gr_wide_configure(427, 53);
    gp0({0x020000FF, 0x00000000, 0x00040010});
    std::vector<uint32_t> px(static_cast<size_t>(427) * 512);
    EXPECT_EQ(gr_wide_dump_full(px.data(), static_cast<int>(px.size()), nullptr, nullptr, 0), 0)
        << "no surface was made";
}

} // namespace
