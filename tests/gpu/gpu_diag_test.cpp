// The enhancement switches and the diagnostic read-outs around the GPU core.
#include "gpu_test_support.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/geometry/pgxp.h"
#include "psx/gpu/gpu_diag.h"
#include "support/diag_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Runs before each test of the fixture. The transfer and command totals are not assumed to start
// at zero, so the tests compare them with values read beforehand.
class GpuDiag : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
    }
};

TEST_F(GpuDiag, C0HistoryKeepsTheNewest256) {
    uint64_t before = gpu_get_c0_total();
    for (uint32_t k = 0; k < 300; ++k) {
        // A 1x1 read at column k: its x tells the transfers apart.
        gp0({0xC0000000, k, 1u << 16 | 1u});
        // Takes the single data word of this transfer before the next command is sent.
        gpu_read_gpuread();
    }
    // Nothing resets the history, but earlier transfers only shift which total is the oldest:
    // of these 300 the 45th is always the oldest held.
    EXPECT_EQ(gpu_get_c0_total(), before + 300);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    GpuC0Summary s{};
    // Index 0 is the oldest entry and 255 the newest. Of 300 transfers the first 44 have dropped
    // out, so the oldest held has k = 44 and the newest 299. Indexes outside 0 to 255 return 0.
    ASSERT_EQ(gpu_get_c0_history(0, &s), 1);
    EXPECT_EQ(s.x, 44) << "the 45th transfer";
    EXPECT_EQ(s.words, 1u);
    ASSERT_EQ(gpu_get_c0_history(255, &s), 1);
    EXPECT_EQ(s.x, 299);
    EXPECT_EQ(gpu_get_c0_history(256, &s), 0);
    EXPECT_EQ(gpu_get_c0_history(-1, &s), 0);
    EXPECT_EQ(gpu_get_c0_frame(256), 0u);
}

TEST_F(GpuDiag, CountersAndDrawArea) {
    uint64_t nop0, fill0, draw0, env0, copy0;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    uint32_t op = gpu_get_opcode_count(0x1E5);
    // Three commands in one call: a no-op, a drawing offset of x 7 and y 3 (y starts at bit 11),
    // and a flat triangle with its colour and three vertices. Each raises a different counter by
    // one.
    gp0({0x00000000, 0xE5000000 | 3u << 11 | 7u, 0x200000FF, 0, 1, 1u << 16});
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop - nop0, 1u);
    EXPECT_EQ(env - env0, 1u);
    EXPECT_EQ(draw - draw0, 1u);
    EXPECT_EQ(gpu_get_opcode_count(0x1E5), op + 1) << "opcode masked to 8 bits";
    GpuDrawAreaInfo a{};
    gpu_get_draw_area(&a);
    // Nothing in this test sets the drawing area, so the edge comes from the fixture's setup.
    EXPECT_EQ(a.right, 1023);
    EXPECT_EQ(a.offset_x, 7);
    EXPECT_EQ(a.offset_y, 3);
}

TEST_F(GpuDiag, ProjectiveScopeOpensOnce) {
    EXPECT_EQ(gpu_render_projective_begin(), 1) << "off: nothing to open";
    psx_mod_set_render_projective(1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    // The switch alone opens nothing: begin is called again while this flag marks a render pass as
    // active, and only then does the scope count as enabled.
    g_cycle_accounting.g_psx_render_pass_active = 1;
    EXPECT_EQ(gpu_render_projective_enabled(), 0) << "no scope yet";
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_begin(), 1) << "already open: no second scope";
    EXPECT_EQ(gpu_render_projective_enabled(), 1);
    // One end closes the scope although begin was called twice while it was active, so the calls
    // do not nest.
    gpu_render_projective_end();
    EXPECT_EQ(gpu_render_projective_enabled(), 0);
    g_cycle_accounting.g_psx_render_pass_active = 0;
    psx_mod_set_render_projective(0);
    EXPECT_EQ(pgxp_projection_tracking(), 0);
}

TEST_F(GpuDiag, SwitchesSettlePgxp) {
    gpu_texture_correction_set(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    gpu_texture_correction_set(0);
    EXPECT_EQ(pgxp_enabled(), 0);
    psx_mod_set_native_wide_projection_correction(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    // The 99 shows that the query writes its count, which is 0 because no vertex has been
    // corrected.
    uint64_t verts = 99;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&verts), 1);
    EXPECT_EQ(verts, 0u);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

TEST_F(GpuDiag, ShadedQuadCaptureArmsAndDisarms) {
    gpu_arm_shaded_quad_capture();
    // Colours and vertices alternate, with the first colour sharing the command word. Word 3 is
    // therefore the second vertex, x 4, and word 6 the fourth colour, 0x40.
    gp0({0x38000010, 0x00000000, 0x00000020, 0x00000004, 0x00000030, 0x00040000, 0x00000040,
         0x00040004});
    const GpuShadedQuadCapture* recs = nullptr;
    ASSERT_EQ(gpu_get_shaded_quad_capture(&recs), 1);
    EXPECT_EQ(recs[0].x[1], 4);
    EXPECT_EQ(recs[0].colour[3], 0x40u);
    // Sends the same quad again. The count stays at 1 because the first read ended the capture,
    // though its record can still be read.
    gp0({0x38000010, 0, 0x20, 4, 0x30, 0x00040000, 0x40, 0x00040004});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 1) << "disarmed by the read";
}

TEST(GpuDiagRing, EmptyPacketRing) {
    uint32_t first = 9, last = 9;
    gpu_gp0_ring_frame_span(&first, &last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
}

// Census records arrive from command execution; the dump writes them as text.
TEST(GpuDiagCensus, DumpFiltersFramesAndRefusesPaths) {
    const fenwarp_test::DiagFolder diag;
    // Only holds if nothing in this process has recorded yet. In that state no file is made,
    // unlike the later dump that matches no frame and still writes the header.
    if (gpu_ws_census_seq() == 0) {
        EXPECT_EQ(gpu_ws_census_dump(0, 100, "census.csv"), 0u) << "no census yet";
        EXPECT_FALSE(std::filesystem::exists(diag / "census.csv"));
    }
    gpu_ws_census_set(1);
    // Frames of this run only, so the records of an earlier run in the process never match.
    const uint64_t seq0 = gpu_ws_census_seq();
    // Ten frame numbers are set aside per record: a run starting at sequence 0 uses 1000 and 1001,
    // and a repeat starting at 2 uses 1020 and 1021.
    const uint32_t f = 1000 + static_cast<uint32_t>(seq0) * 10;
    gpu_ws_census_record({f, 0x80012340, -3, 4, 10, 20, -1, 300, 320, 0x2C, 1});
    gpu_ws_census_record({f + 1, 0x80012350, 0, 0, 1, 2, 3, 4, 0, 0x64, 0});
    EXPECT_EQ(gpu_ws_census_seq(), seq0 + 2);
    const std::string header = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    EXPECT_EQ(gpu_ws_census_dump(100, 200, "empty.csv"), 0u);
    EXPECT_EQ(fenwarp_test::read_file(diag / "empty.csv"), header);
    // Both ends of the frame range are included, so f to f picks one record and leaves out f + 1.
    EXPECT_EQ(gpu_ws_census_dump(f, f, "one.csv"), 1u);
    EXPECT_EQ(fenwarp_test::read_file(diag / "one.csv"),
              header + std::to_string(f) + ",0x80012340,-3,4,10,20,-1,300,320,0x2C,1\n");
    // Only a plain file name is accepted. A refusal returns 0xFFFFFFFF, which keeps it apart from
    // a dump that wrote 0 records.
    for (const char* bad : {"", ".", "..", "../x.csv", "/tmp/x.csv", "a\\b"})
        EXPECT_EQ(gpu_ws_census_dump(0, 10, bad), 0xFFFFFFFFu) << bad;
    gpu_ws_census_set(0);
    gpu_ws_census_record({f + 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(gpu_ws_census_seq(), seq0 + 2) << "off: nothing recorded";
}

} // namespace
