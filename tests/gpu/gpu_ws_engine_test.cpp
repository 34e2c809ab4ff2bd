// The widescreen engine as the GPU core drives it: the backdrop coverage detector fed by the
// packets of a frame, and the tag tables and pre-pass across a GPU reset, a state round trip and
// a render-pass checkpoint.
#include "gpu_test_support.h"
#include "host_base/host_frame_count.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/geometry/ws_engine.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/gpu/gpu_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace {

// Puts the engine in native wide at 16:9 with empty tag tables and a known frame number, 1000.
// Tests feed it either by drawing through GP0 (tiles, then polygon) or by making a packet current
// with current() and tagging its node. TearDown returns to 4:3 for the tests that follow.
class GpuWsEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_test_power_on();
        gpu_test_open_drawing();
        gpu_test_display_320x240();
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        ws_engine_reset();
        s_frame_count = 1000;
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_set_gp0_source(0xFFFFFFFF);
        ws_engine_reset();
    }

    // Textured 16-line rectangles over [x0, x1) x [y0, y1), the last column trimmed to x1.
    static void tiles(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; y += 16)
            for (int x = x0; x < x1; x += 16) {
                // From -53 to 380 is 433 pixels: 27 tiles of 16 and a last one 1 pixel wide.
                const uint32_t w = static_cast<uint32_t>(std::min(16, x1 - x));
                // x is masked to 16 bits because a negative one, -53 being 0xFFCB there, would
                // otherwise overwrite y in the upper half.
                gp0({0x64808080,
                     static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF), 0,
                     16u << 16 | w});
            }
    }
    // A small flat triangle. It ends the frame's run of background rectangles, and with it their
    // coverage is evaluated.
    static void polygon() { gp0({0x200000FF, 0, 0x10, 0x100000}); }

    // Places a packet after its node and makes the GPU's current packet those words.
    static uint32_t current(uint32_t node, std::initializer_list<uint32_t> words) {
        // Nothing is drawn: the words go to guest memory and straight into the GPU's command
        // buffer. The source address is node + 4, since the node's first word is its list header;
        // hud_lookup forms its key from the same address.
        int n = 0;
        for (uint32_t w : words) {
            psx_write_word(node + 4 + 4 * static_cast<uint32_t>(n), w);
            g_gpu.gp0_cmd_buf[n++] = w;
        }
        g_gpu.gp0_words_needed = n;
        g_gpu.gp0_cmd_source_addr = node + 4;
        return node;
    }
    static int hud_lookup(uint32_t node) {
        return ws_hud_anchor_lookup_result_ex(
            g_ws_tags.ws_tag_tables.hud_anchor, psx_gpu_packet_key(node + 4),
            static_cast<uint32_t>(g_gpu.gp0_words_needed), static_cast<uint32_t>(s_frame_count),
            nullptr, nullptr);
    }
};

// The widened frame is 320 + 2 * 53 = 426 pixels across, and 54 is 426 / 8 rounded up; 30 rows of
// 8 make 240. The grid stands before the polygon arrives, while the coverage results are read
// after it. 20 x 15 tiles give the 300 rectangles.
TEST_F(GpuWsEngine, GridOfTheFrameCoversTheDisplayAndBothMargins) {
    tiles(0, 0, 320, 240);
    EXPECT_EQ(g_ws_decision.ws_bdx.origin_x, -53);
    EXPECT_EQ(g_ws_decision.ws_bdx.columns, 54);
    EXPECT_EQ(g_ws_decision.ws_bdx.row_height, 8);
    EXPECT_EQ(g_ws_decision.ws_bdx.rows, 30);
    polygon();
    EXPECT_EQ(g_ws_decision.ws_bdx.eval_rects, 300);
    EXPECT_EQ(g_ws_decision.ws_bdx.coverage_pct, 100u);
    EXPECT_EQ(g_ws_decision.ws_bdx.full, 1);
    EXPECT_EQ(g_ws_decision.ws_bdx.positive, 1) << "both margins are empty";
    EXPECT_EQ(g_ws_decision.ws_bdx.left_pct, 0u);
}

// The right margin ends at 320 + 53 = 373. A background ending exactly there still counts as
// positive, one reaching 380 does not, so the check looks slightly past 373.
TEST_F(GpuWsEngine, BackgroundsThatFillTheMarginsAreNotPositive) {
    struct Case {
        int x0, x1;
        int positive;
    } cases[] = {{-53, 380, 0}, {-53, 373, 1}, {-53, 320, 1}};
    for (const Case& c : cases) {
        s_frame_count += 10;
        tiles(c.x0, 0, c.x1, 240);
        polygon();
        EXPECT_EQ(g_ws_decision.ws_bdx.positive, c.positive) << c.x0 << ".." << c.x1;
        EXPECT_EQ(g_ws_decision.ws_bdx.full, 1);
    }
}

TEST_F(GpuWsEngine, PositivesSixFramesApartAreSustained) {
    // The gap of 6 has to run last: it leaves the detector sustained, without which the check
    // after the step back would prove nothing. The positives fall on frames 1100 and 1107, then
    // 1207 and 1213.
    for (int gap : {7, 6}) {
        ws_engine_reset();
        s_frame_count += 100;
        tiles(0, 0, 320, 240);
        polygon();
        s_frame_count += static_cast<uint64_t>(gap);
        tiles(0, 0, 320, 240);
        polygon();
        EXPECT_EQ(g_ws_decision.ws_bdx.sustained, gap <= 6 ? 1 : 0) << "gap " << gap;
    }
    s_frame_count -= 50; // a state load that moves the frame counter back
    // One tile in frame 1163 is enough to drop the old result; no polygon is needed.
    tiles(0, 0, 16, 16);
    EXPECT_EQ(g_ws_decision.ws_bdx.sustained, 0);
}

TEST_F(GpuWsEngine, FrameStartingWithAPolygonIsNotEvaluated) {
    // The polygon closes the frame's background phase before any rectangle arrives, so the 300
    // tiles after it are not counted.
    polygon();
    tiles(0, 0, 320, 240);
    EXPECT_EQ(g_ws_decision.ws_bdx.open, 0);
    EXPECT_EQ(g_ws_decision.ws_bdx.rect_count, 0);
    EXPECT_EQ(g_ws_decision.ws_bdx.evaluations, 0u);
}

TEST_F(GpuWsEngine, CheckpointRestoresTheTablesOfTheSave) {
    const uint32_t before = current(0x8000FFFC, {0x600000FF, 0x00100010, 0x00040004});
    gpu_ws_tag_hud_prim(before, 1);
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    const uint32_t after = current(0x8001FFFC, {0x600000FF, 0x00100010, 0x00040008});
    gpu_ws_tag_hud_prim(after, 1);
    EXPECT_EQ(hud_lookup(after), 1);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(hud_lookup(after), 0);
    current(before, {0x600000FF, 0x00100010, 0x00040004});
    EXPECT_EQ(hud_lookup(before), 1);

    // The pre-pass items of a list walked after the save are gone again.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    g_ws_config.ws_ui_prepass_state.item_count = 0;
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    // A list: one empty node (rank 0), then a node with a 16x16 sprite, then the end.
    psx_write_word(0x80030000, 0x00030010);
    // A header holds the word count in its top byte and the next address below it: 0x00030010
    // above means no words and then 0x80030010, 0x03FFFFFF means three words and the end of the
    // list.
    psx_write_word(0x80030010, 0x03FFFFFF);
    psx_write_word(0x80030014, 0x7C808080);
    psx_write_word(0x80030018, 0x00100010);
    psx_write_word(0x8003001C, 0);
    gpu_ws_prepass_linked_list(0x80030000);
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 1);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 0);
}

TEST_F(GpuWsEngine, ResetAndStateRestoreEmptyTheGuardedTables) {
    for (int via_snapshot = 0; via_snapshot <= 1; ++via_snapshot) {
        // Screen tags survive both ways, so without this the second pass could meet its last check
        // with the tag of the first.
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        const uint32_t node = current(0x8000FFFC, {0x64808080, 0, 0, 0x00100010});
        gpu_ws_tag_hud_prim(node, 1);
        gpu_ws_tag_background_prim(node);
        gpu_ws_tag_repeat_rect(node, 3);
        gpu_ws_tag_screen_prim(node, 40);
        ASSERT_EQ(hud_lookup(node), 1);
        ASSERT_EQ(g_ws_tags.ws_tag_tables.background_used, 1);
        if (via_snapshot) {
            uint8_t state[GPU_SNAPSHOT_BYTES];
            // The state is read back unchanged, so the tables are emptied by the read itself and
            // not by differing values.
            gpu_snapshot_write(state);
            ASSERT_TRUE(gpu_snapshot_read(state, sizeof state));
        } else {
            gpu_reset_state(0);
        }
        // hud_lookup takes the word count from the GPU, so the same packet is made current again
        // first.
        current(node, {0x64808080, 0, 0, 0x00100010});
        EXPECT_EQ(hud_lookup(node), 0) << via_snapshot;
        EXPECT_EQ(ws_repeat_rect_tag_lookup(g_ws_tags.ws_tag_tables.repeat_rect,
                                            psx_gpu_packet_key(node + 4), 4,
                                            static_cast<uint32_t>(s_frame_count)),
                  0);
        EXPECT_EQ(g_ws_tags.ws_tag_tables.background_used, 0);
        EXPECT_EQ(g_ws_decision.ws_bdx.frame, 0);
        gpu_ws_configure(16, 9, 0, 0, 1); // guarded screen tags match in the x-scale mode
        EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << "screen tags stay";
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
}

} // namespace
