// The GPU register record, its text form and the render-pass checkpoint.
#include "gpu_test_support.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_state.h"
#include "psx/gpu/gpu_ws_adapt.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class GpuSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
    }
    static std::vector<uint8_t> record() {
        std::vector<uint8_t> r(GPU_SNAPSHOT_BYTES);
        gpu_snapshot_write(r.data());
        return r;
    }
    // A polyline left open and a new draw area: both are part of the record.
    static void disturb() {
        gp0({0xE3000000 | 5u << 10 | 5u, 0xE4000000 | 100u << 10 | 200u});
        gp0({0x48112233, 0x00100010, 0x00200030});
    }
};

TEST_F(GpuSnapshot, RecordIsFixedSizeAndWalkerStopsAtTheLastField) {
    EXPECT_EQ(gpu_snapshot_bytes(), 304u);
    EXPECT_EQ(gpu_cosim_snapshot_bytes(), 304u);
    std::vector<uint8_t> buf(303);
    GpuSnapCursor c{buf.data(), buf.data() + buf.size(), 0};
    EXPECT_FALSE(gpu_snap_emit(&c));
    EXPECT_EQ(c.pos, buf.data() + 296) << "every field before the last was written";
}

TEST_F(GpuSnapshot, FieldsSitAtTheirOffsets) {
    g_gpu.draw_offset_x = -5;
    g_gpu.polyline_prev_x = 0x01020304;
    g_gpu.gp0_cmd_buf[15] = 0xCAFEF00D;
    g_gpu.s_d24_present_hold = 3;
    g_gpu.s_d24_present_skip = 1;
    auto r = record();
    auto i32 = [&](size_t off) {
        int32_t v;
        std::memcpy(&v, r.data() + off, 4);
        return v;
    };
    EXPECT_EQ(i32(64), -5);
    EXPECT_EQ(i32(226), 0x01020304);
    EXPECT_EQ(static_cast<uint32_t>(i32(204)), 0xCAFEF00Du);
    EXPECT_EQ(i32(280), 0x303);
}

TEST_F(GpuSnapshot, ReadRefusesWrongSizesWithoutChanges) {
    auto before = record();
    std::vector<uint8_t> junk(289, 0xAB);
    EXPECT_FALSE(gpu_snapshot_read(junk.data(), 287));
    EXPECT_FALSE(gpu_snapshot_read(junk.data(), 289));
    EXPECT_EQ(record(), before);
}

TEST_F(GpuSnapshot, HoldWordWithAndWithoutMarker) {
    struct Case {
        uint32_t word;
        int32_t hold, skip;
    } cases[] = {{0x003, 3, 1}, {0x203, 3, 0}, {0x303, 3, 1}, {0x000, 0, 0}, {0x100, 0, 1}};
    for (const Case& c : cases) {
        auto r = record();
        std::memcpy(r.data() + 280, &c.word, 4);
        ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
        EXPECT_EQ(g_gpu.s_d24_present_hold, c.hold) << std::hex << c.word;
        EXPECT_EQ(g_gpu.s_d24_present_skip, c.skip) << std::hex << c.word;
    }
}

// The textured-rectangle flips of GP0(E1h) bits 12/13 ride in the hold word's bits 10/11; a
// record without the marker (written before the flips existed) loads with both clear.
TEST_F(GpuSnapshot, RectFlipsTravelInTheHoldWord) {
    const struct {
        uint32_t draw_mode;
        uint32_t word;
    } saved[] = {
        {0xE1000000, 0x200}, {0xE1001000, 0x600}, {0xE1002000, 0xA00}, {0xE1003000, 0xE00}};
    for (const auto& c : saved) {
        gp0({c.draw_mode});
        auto r = record();
        uint32_t word;
        std::memcpy(&word, r.data() + 280, 4);
        EXPECT_EQ(word, c.word) << std::hex << c.draw_mode;
        gp0({0xE1000000});
        ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
        EXPECT_EQ(g_gpu.rect_flip_x, (c.draw_mode >> 12) & 1) << std::hex << c.draw_mode;
        EXPECT_EQ(g_gpu.rect_flip_y, (c.draw_mode >> 13) & 1) << std::hex << c.draw_mode;
        EXPECT_EQ(record(), r);
    }
    const struct {
        uint32_t word;
        int32_t flip_x, flip_y, skip;
    } loaded[] = {
        {0xC00, 0, 0, 0}, {0xD00, 0, 0, 1}, {0x400, 0, 0, 0}, {0x600, 1, 0, 0}, {0xB00, 0, 1, 1}};
    for (const auto& c : loaded) {
        gp0({0xE1003000});
        auto r = record();
        std::memcpy(r.data() + 280, &c.word, 4);
        ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
        EXPECT_EQ(g_gpu.rect_flip_x, c.flip_x) << std::hex << c.word;
        EXPECT_EQ(g_gpu.rect_flip_y, c.flip_y) << std::hex << c.word;
        EXPECT_EQ(g_gpu.s_d24_present_skip, c.skip) << std::hex << c.word;
    }
}

// The texture page's second Y base bit (GP0(E1h) bit 11) and GP1(09h)'s bit ride in the hold
// word's bits 12 and 13 under the marker; a record without the marker loads with both clear.
TEST_F(GpuSnapshot, SecondMegabyteBitsTravelInTheHoldWord) {
    gp0({0xE1000800});
    gpu_write_gp1(0x09000001);
    auto r = record();
    uint32_t word;
    std::memcpy(&word, r.data() + 280, 4);
    EXPECT_EQ(word, 0x3200u);
    gp0({0xE1000000});
    gpu_write_gp1(0x09000000);
    ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
    EXPECT_EQ(g_gpu.texpage_y2, 1);
    EXPECT_EQ(g_gpu.vram_y_extended, 1);
    EXPECT_EQ(record(), r);
    const uint32_t unmarked = 0x3000;
    std::memcpy(r.data() + 280, &unmarked, 4);
    ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
    EXPECT_EQ(g_gpu.texpage_y2, 0);
    EXPECT_EQ(g_gpu.vram_y_extended, 0);
}

TEST_F(GpuSnapshot, CheckpointAndHashCarryRectFlips) {
    gp0({0xE1002000});
    uint64_t hash = gpu_pass_state_hash();
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    gp0({0xE1001000});
    EXPECT_NE(gpu_pass_state_hash(), hash);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(g_gpu.rect_flip_x, 0);
    EXPECT_EQ(g_gpu.rect_flip_y, 1);
    EXPECT_EQ(gpu_pass_state_hash(), hash);
}

TEST_F(GpuSnapshot, SaveDisturbRestoreRoundTrips) {
    auto saved = record();
    uint64_t hash = gpu_pass_state_hash();
    disturb();
    EXPECT_NE(record(), saved);
    ASSERT_TRUE(gpu_snapshot_read(saved.data(), 288));
    EXPECT_EQ(record(), saved);
    EXPECT_EQ(gpu_pass_state_hash(), hash);
}

TEST_F(GpuSnapshot, CheckpointRestoresStateAndEmptiesItself) {
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0) << "nothing saved yet";
    auto saved = record();
    uint64_t hash = gpu_pass_state_hash();
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    disturb();
    ++g_gpu.gpustat_poll_count;
    EXPECT_NE(gpu_pass_state_hash(), hash);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(record(), saved);
    EXPECT_EQ(gpu_pass_state_hash(), hash);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0) << "single use";
    // The restored draw area reaches the back end too.
    int l, t, r, b;
    gr_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(r, 1023);
    EXPECT_EQ(b, 511);
}

TEST_F(GpuSnapshot, ReadForgetsWidescreenEvidenceCheckpointKeepsIt) {
    g_ws_decision.ws_last_ovh_stamp = 50;
    g_gpu_ws_adapt.ws_last_3d_stamp = 51;
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    g_ws_decision.ws_last_ovh_stamp = 60;
    g_gpu_ws_adapt.ws_last_3d_stamp = 61;
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_ws_decision.ws_last_ovh_stamp, 50);
    EXPECT_EQ(g_gpu_ws_adapt.ws_last_3d_stamp, 51);
    auto r = record();
    ASSERT_TRUE(gpu_snapshot_read(r.data(), 288));
    EXPECT_EQ(g_ws_decision.ws_last_ovh_stamp, -1000) << "evidence stays out of the record";
    EXPECT_EQ(g_gpu_ws_adapt.ws_last_3d_stamp, -1000);
}

// A record taken while the GPU is idle restores an idle GPU, whatever was queued since. An extra
// render pass between a checkpoint's save and restore leaves the drawing time as it found it.
TEST_F(GpuSnapshot, DrawingTimeIsDroppedByAReadAndKeptByACheckpoint) {
    constexpr uint32_t kReady = 1u << 26 | 1u << 28;
    const std::vector<uint8_t> idle = record();
    gp0({0x60000000, 0, 100u << 16 | 100u});
    ASSERT_EQ(gpu_read_gpustat() & kReady, 0u);
    ASSERT_TRUE(gpu_snapshot_read(idle.data(), GPU_SNAPSHOT_BYTES));
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);

    ASSERT_TRUE(gpu_pass_checkpoint_save());
    gp0({0x60000000, 0, 100u << 16 | 100u});
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);
    gp0({0x60000000, 0, 100u << 16 | 100u});
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    gpu_write_gp1(0x00000000);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(gpu_read_gpustat() & kReady, 0u);
}

// The drawing time decides when GPUSTAT reports ready again, so it travels in the record: a state
// saved while a rectangle is drawn, or while a CPU-to-VRAM transfer is half sent, restored at the
// same guest time, runs on exactly as the GPU would have. A record written before the drawing
// time was kept (288 bytes) loads with the GPU ready.
TEST_F(GpuSnapshot, DrawingTimeAndAnOpenUploadTravelInTheRecord) {
    constexpr uint32_t kReady = 1u << 26 | 1u << 28;
    constexpr uint32_t kRecordBeforeDrawingTime = 288;
    const uint64_t start = psx_cycle_count;
    gp0({0x60000000, 0, 100u << 16 | 100u}); // 6374 cycles of drawing
    psx_cycle_count += 1000;
    const auto drawing = record();
    gpu_write_gp1(0x00000000); // a reset stops the drawing
    ASSERT_EQ(gpu_read_gpustat() & kReady, kReady);
    ASSERT_TRUE(gpu_snapshot_read(drawing.data(), GPU_SNAPSHOT_BYTES));
    EXPECT_EQ(record(), drawing);
    psx_cycle_count = start + 6373;
    EXPECT_EQ(gpu_read_gpustat() & kReady, 0u);
    psx_cycle_count = start + 6374;
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);
    psx_cycle_count = start + 1000;
    ASSERT_TRUE(gpu_snapshot_read(drawing.data(), kRecordBeforeDrawingTime));
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);

    // 64x64 pixels from the first word on: 2617 cycles after it, however late the last word.
    gpu_test_open_drawing();
    const uint64_t first = psx_cycle_count;
    gp0({0xA0000000, 0, 64u << 16 | 64u});
    for (int i = 0; i < 64 * 64 / 4; ++i)
        gpu_write_gp0(0x00010001);
    psx_cycle_count += 500;
    const auto uploading = record();
    psx_cycle_count += 5000;
    gp0({0xA0000000, 0, 64u << 16 | 64u}); // another transfer, started later
    psx_cycle_count = first + 500;
    ASSERT_TRUE(gpu_snapshot_read(uploading.data(), GPU_SNAPSHOT_BYTES));
    for (int i = 0; i < 64 * 64 / 4; ++i)
        gpu_write_gp0(0x00010001);
    psx_cycle_count = first + 2616;
    EXPECT_EQ(gpu_read_gpustat() & kReady, 0u);
    psx_cycle_count = first + 2617;
    EXPECT_EQ(gpu_read_gpustat() & kReady, kReady);
}

TEST_F(GpuSnapshot, HashFollowsPollCountAlone) {
    uint64_t h = gpu_pass_state_hash();
    ++g_gpu.gpustat_poll_count;
    EXPECT_NE(gpu_pass_state_hash(), h);
    --g_gpu.gpustat_poll_count;
    EXPECT_EQ(gpu_pass_state_hash(), h);
}

TEST_F(GpuSnapshot, CosimDumpListsFieldsInOrder) {
    g_gpu.draw_area_right = 0x3FF;
    char buf[8192];
    gpu_cosim_dump(buf, sizeof buf);
    std::string s(buf);
    EXPECT_EQ(s.rfind(" texpage_x 0 texpage_y 0", 0), 0u);
    EXPECT_NE(s.find(" draw_area_right 3ff "), std::string::npos);
    EXPECT_NE(s.find(" gp0_cmd_buf15 00000000 gp0_words_collected"), std::string::npos);
    EXPECT_EQ(s.find("d24"), std::string::npos);
    EXPECT_EQ(s.back(), '\n');
    char small[16];
    gpu_cosim_dump(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 15u) << "cut silently at the buffer's end";
}

} // namespace
