// Native-wide primitive transforms, the backdrop and world queries, backdrop x and the 2D
// background column hooks.
#include "ws_engine_fixture.h"

#include "gl/gl_renderer.h"
#include "psx/gpu/gr_backend.h"

#include <vector>

namespace {

using WsNative = WsEngineTest;

// Address of a packet's header word. The first command word follows at 0x80015000, which is the
// source address the queries go by and lies inside the 0x80010000 to 0x80020000 ranges used below.
constexpr uint32_t NODE = 0x80014FFC;

// With 53 a side, a rectangle that covers the 320 x 240 picture moves left by 53 and grows by 106:
// x -4 becomes -57 and width 330 becomes 436. A gap of one pixel or one line at an edge is enough
// to leave it as it was.
TEST_F(WsNative, FullScreenRectangleCoversTheWideSurface) {
    native_wide();
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    struct Case {
        int32_t x, y, w, h;
        int32_t ex, ew;
    } cases[] = {
        {0, 0, 320, 240, -53, 426},
        {-4, -2, 330, 250, -57, 436},
        {1, 0, 320, 240, 1, 320}, // starts inside the picture
        {0, 0, 320, 239, 0, 320}, // one line short
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y, w = c.w, h = c.h;
        ws_expand_fullscreen_rect(&x, &y, &w, &h);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(h, c.h);
    }
    gpu_ws_set_full_2d(0);
    gpu_ws_set_native_scene_predicate([] { return 1; }); // shown at 4:3: nothing moves
    int32_t x = 0, y = 0, w = 320, h = 240;
    ws_expand_fullscreen_rect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 320);
}

// The element's centre is compared with the thirds of 320, at about 106.7 and 213.3. At width 32,
// x 90 has its centre at 106 and moves left, while x 91 has it at 107 and stays.
TEST_F(WsNative, HudCornersMoveElementsOfTheOuterThirds) {
    native_wide();
    EXPECT_EQ(ws_nw_hud_shift(10, 32), 0) << "switch off";
    gpu_ws_set_nw_hud_corners(1);
    struct Case {
        int32_t x, w, shift;
    } cases[] = {{10, 32, -53}, {144, 32, 0}, {290, 32, 53}, {91, 32, 0}, {90, 32, -53}};
    for (const Case& c : cases)
        EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift) << c.x;
    // The vertices are judged together as one box from 10 to 42 and share one shift, so the quad
    // keeps its width of 32.
    int32_t xs[4] = {10, 42, 10, 42};
    ws_nw_hud_shift_vertices(xs, 4);
    EXPECT_EQ(xs[0], -43);
    EXPECT_EQ(xs[1], -11);
}

TEST_F(WsNative, HudPacketRangeAndRoleAndAnchorTags) {
    native_wide();
    // The corner switch stays off in this test, so it is the range that brings in the positional
    // rule. The bounds are kept without their segment bits.
    gpu_ws_set_nw_left_hud_packet_range(static_cast<int>(0x80010000), static_cast<int>(0x80020000));
    EXPECT_EQ(g_ws_backdrop.process.ws_nw_left_hud_packet_lo, 0x00010000u);
    EXPECT_EQ(g_ws_backdrop.process.ws_nw_left_hud_packet_hi, 0x00020000u);
    packet(NODE, {0x600000FF, 0x00100010, 0x00040004});
    EXPECT_EQ(ws_nw_hud_shift(10, 32), -53) << "in the range: the positional rule";
    gpu_ws_tag_hud_primitive(NODE, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 32), 53) << "a role side wins, whatever the position";
    // Both kinds of tag name side 1 here, so without this reset the next 53 could still come from
    // the role tag.
    std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
    gpu_ws_tag_hud_prim(NODE, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 32), 53) << "a HUD anchor tag";
    // Side 0 is an answer of its own and not a missing tag: the positional rule would give -53 for
    // x 10.
    gpu_ws_tag_hud_prim(NODE, 0);
    EXPECT_EQ(ws_nw_hud_shift(10, 32), 0) << "a centre anchor stays";
}

TEST_F(WsNative, RoleSideFollowsATrackedView) {
    native_wide();
    packet(NODE, {0x600000FF, 0x00100010, 0x00040004});
    gpu_ws_tag_hud_primitive(NODE, 1);
    gpu_ws_set_manual_view_anchor(1, 7);
    ASSERT_EQ(ws_view_enabled(), 1);
    // With a shift of 0 the two expectations below would be equal and could not tell a tracked
    // view from an old one.
    ASSERT_NE(g_ws_config.ws_view.shift, 0);
    g_ws_config.ws_view_frame = ws_frame_number() - 1; // sampled one frame ago: still tracked
    // x 150 with width 20 is centred on 160, where position alone gives no shift, so the 53 comes
    // from the role tag.
    EXPECT_EQ(ws_nw_hud_shift(150, 20), 53 - g_ws_config.ws_view.shift);
    g_ws_config.ws_view_frame = ws_frame_number() - 2;
    EXPECT_EQ(ws_nw_hud_shift(150, 20), 53) << "an old sample is not subtracted";
    gpu_ws_set_manual_view_anchor(0, 0);
}

// Stretching moves x away from 160 by about 4/3: -8 lies 168 to the left and ends 224 to the left,
// at -64, and 330 lies 170 to the right and ends at 386.
TEST_F(WsNative, BackdropQuadIsStretchedOnlyWhenItFillsTheScreen) {
    native_wide();
    gpu_ws_set_nw_backdrop(1);
    struct Case {
        int32_t y1;
        std::vector<int32_t> xs;
    } cases[] = {{240, {-64, 386, -64, 386}}, {60, {-8, 330, -8, 330}}};
    for (const Case& c : cases) {
        // Both cases have the same x values, which overhang the picture on both sides, so the quad
        // of 60 lines is left alone because of its height.
        int32_t xs[4] = {-8, 330, -8, 330}, ys[4] = {0, 0, c.y1, c.y1};
        ws_nw_backdrop_stretch_quad(xs, ys);
        EXPECT_EQ(std::vector<int32_t>(xs, xs + 4), c.xs) << "height " << c.y1;
    }
    int32_t xs[4] = {-8, 330, 100, 330}, ys[4] = {0, 0, 240, 240}; // a vertex off the corners
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[2], 100);
}

// The fixed point is the middle of the picture, (160, 120), and not the middle of the quad. With
// factor 2, x 100 goes to 160 - 2 * 60 = 40 and y 160 goes to 120 + 2 * 40 = 200.
TEST_F(WsNative, RadialMaskScalesAboutTheCentre) {
    native_wide();
    packet(NODE, {0x28000000, 0x00640064, 0x006400C8, 0x00A00064, 0x00A000C8});
    int32_t xs[4] = {100, 200, 100, 200}, ys[4] = {100, 100, 160, 160};
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 0) << "untagged";
    gpu_ws_tag_radial_screen_mask_quad(NODE, 2.0f);
    EXPECT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], 40);
    EXPECT_EQ(xs[1], 240);
    EXPECT_EQ(ys[0], 80);
    EXPECT_EQ(ys[2], 200);
}

// A rectangle that crosses a picture edge yields a span for the margin beyond it. The first one
// starts at -20, so its span begins 33 pixels further left, at -53, and the source moves back by
// the same 33 to keep the image aligned.
TEST_F(WsNative, FeedbackSpansOfTheMargins) {
    WsFeedbackSpan s[2] = {};
    ASSERT_EQ(ws_feedback_rect_spans(-20, 40, 100, 0, 320, 53, s), 1);
    EXPECT_EQ(s[0].dst_x, -53);
    EXPECT_EQ(s[0].src_x, 100 - 33);
    EXPECT_EQ(s[0].width, 53);
    // This one runs from -20 to 380 and so crosses both edges. The right span starts 340 pixels
    // into the rectangle, hence source x 340.
    ASSERT_EQ(ws_feedback_rect_spans(-20, 400, 0, 0, 320, 53, s), 2);
    EXPECT_EQ(s[1].dst_x, 320);
    EXPECT_EQ(s[1].src_x, 340);
    EXPECT_EQ(ws_feedback_rect_spans(10, 40, 0, 0, 320, 53, s), 0);
    EXPECT_EQ(ws_feedback_rect_spans(-20, 0, 0, 0, 320, 53, s), 0);
}

// Native wide maps 0 to 320 onto -53 to 373, with 160 as the fixed point. The x-scaled mode goes
// the other way: 160 - 160 * 3/4 = 40.
TEST_F(WsNative, BackdropXSpreadsAboutTheCentre) {
    native_wide();
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);
    EXPECT_EQ(psx_ws_backdrop_x(0x10000), -53) << "the low halfword counts";
    wide_gameplay();
    EXPECT_EQ(psx_ws_backdrop_x(0), 40);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(psx_ws_backdrop_x(0), 0);
}

TEST_F(WsNative, PhaseBackdropLastsUntilTheFirstShadedPolygon) {
    native_wide();
    gpu_ws_set_nw_phase_backdrop(1);
    // With no source address, no tag can decide the answer and the phase is tested by itself.
    g_gpu.gp0_cmd_source_addr = kGp0NoSource;
    struct Step {
        uint32_t command;
        int backdrop;
    } steps[] = {{0x64, 1}, {0x20, 1}, {0x28, 1}, {0x30, 0}, {0x64, 0}, {0x2C, 0}};
    for (const Step& s : steps) {
        g_gpu.gp0_cmd_buf[0] = s.command << 24;
        // The note has to come before the query: the shaded triangle 0x30 closes the phase first
        // and is therefore no longer backdrop itself.
        ws_bg_phase_note(s.command);
        EXPECT_EQ(psx_ws_prim_in_backdrop(), s.backdrop) << std::hex << s.command;
    }
    next_frame();
    g_gpu.gp0_cmd_buf[0] = 0x64000000;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "a new frame starts a new phase";
    // The command is again 0x64, which was backdrop a moment ago in this same frame, so the 0 is
    // due to the world tag.
    packet(NODE, {0x64808080, 0, 0, 0x00100010});
    gpu_ws_tag_world_primitive(NODE, 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "a world primitive never is";
}

// Mode 1 selects by source address, and a range with equal bounds selects nothing. Mode 7 selects
// the packet and mode 9 refuses it, both with an empty range.
TEST_F(WsNative, DiagnosticSelectionDecidesAlone) {
    native_wide();
    g_ws_backdrop.process.g_dbg_lo = 0x10000;
    g_ws_backdrop.process.g_dbg_hi = 0x20000;
    struct Case {
        int mode;
        uint32_t src;
        uint32_t lo, hi;
        int backdrop;
    } cases[] = {
        {1, 0x80015000, 0x10000, 0x20000, 1},
        {1, 0x80020004, 0x10000, 0x20000, 0},
        {1, 0x80015000, 0x20000, 0x20000, 0},
        {7, 0x80030000, 0, 0, 1},
        {9, 0x80030000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_ws_backdrop.process.g_dbg_mode = c.mode;
        g_ws_backdrop.process.g_dbg_lo = c.lo;
        g_ws_backdrop.process.g_dbg_hi = c.hi;
        // Closes the match count of the previous case. The second snapshot after the query then
        // publishes a count of 0 or 1 that belongs to this packet.
        psx_ws_dbg_gate_frame_snapshot();
        packet(c.src - 4, {0x28000000, 0, 0x10, 0x100000, 0x100010});
        gpu_ws_tag_world_primitive(c.src - 4, 1); // selection ignores the world tag
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.backdrop) << c.mode << " " << std::hex << c.src;
        psx_ws_dbg_gate_frame_snapshot();
        EXPECT_EQ(g_ws_backdrop.stats.g_dbg_match_n, static_cast<uint32_t>(c.backdrop));
    }
}

TEST_F(WsNative, SourceRangeOfTheFrame) {
    native_wide();
    s_frame_count = 5000; // a frame no other case asked about
    // The middle address comes first, so the low bound has to move down and the high bound up
    // afterwards. The high bound is the largest start address seen, not the end of a packet.
    for (uint32_t src : {0x80015000u, 0x80010000u, 0x80020000u}) {
        packet(src - 4, {0x28000000, 0, 0x10, 0x100000, 0x100010});
        psx_ws_prim_in_backdrop();
    }
    EXPECT_EQ(g_ws_backdrop.g_bdg_src_lo, 0x80010000u);
    EXPECT_EQ(g_ws_backdrop.g_bdg_src_hi, 0x80020000u);
    // In the new frame a single source must replace both bounds; merged with the old range, the
    // low one would stay at 0x80010000.
    next_frame();
    packet(0x80030000 - 4, {0x28000000, 0, 0x10, 0x100000, 0x100010});
    psx_ws_prim_in_backdrop();
    EXPECT_EQ(g_ws_backdrop.g_bdg_src_lo, 0x80030000u);
    EXPECT_EQ(g_ws_backdrop.g_bdg_src_hi, 0x80030000u);
}

TEST_F(WsNative, BackgroundTagsMakeBackdropAndAskForTheFullComposite) {
    native_wide();
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    packet(NODE, {0x28000000, 0, 0x10, 0x100000, 0x100010});
    gpu_ws_tag_background_prim(NODE);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    ws_bg_phase_note(0x30); // past the phase: only the tag makes it backdrop
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Three frames without a new tag are enough for the stretch to switch off.
    next_frame(3);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0);
}

TEST_F(WsNative, DebugRecordOfNativeWide) {
    native_wide();
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.configured, 0) << "no x-scale in native wide";
    EXPECT_EQ(d.native43, 0);
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.view_left, 53) << "no view anchor: the configured offset on both sides";
    EXPECT_EQ(d.view_right, 53);
    EXPECT_EQ(d.ot_rank, -1);
    EXPECT_EQ(d.cur_frame, s_frame_count);
    EXPECT_EQ(d.bdx_veto, 0);
    // The veto holds for 6 frames after the last positive and is gone at 7. Both frame numbers
    // move together, so this does not show which of them decides.
    g_ws_decision.ws_bdx.sustained = 1;
    g_ws_decision.ws_bdx.last_positive_frame = g_ws_decision.ws_bdx.last_sustained_frame =
        ws_frame_number() - 6;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.bdx_veto, 1);
    g_ws_decision.ws_bdx.last_positive_frame = g_ws_decision.ws_bdx.last_sustained_frame =
        ws_frame_number() - 7;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.bdx_veto, 0);
    // A null record must be accepted; the test passes if the call returns.
    gpu_ws_get_debug(nullptr);
}

TEST_F(WsNative, ProjectiveDrawWaitsForARendererThatCanDrawIt) {
    native_wide();
    g_gpu.process.s_native_wide_projection_correction = 1;
    gl_renderer_register();
    gr_set_backend(1);
    // A textured triangle whose first vertex sits at the clamped edge x = 1023.
    packet(NODE, {0x24808080, 0x000003FF, 0, 0x00100000, 0x00100000, 0x00100010, 0});
    EXPECT_EQ(native_wide_projective_draw(), 0) << "the renderer draws no projected triangles";
    packet(NODE, {0x20808080, 0x000003FF, 0x00100000, 0x00100010});
    EXPECT_EQ(native_wide_projective_draw(), 0) << "untextured";
    // The backend and the correction switch are global state, so they are put back for the tests
    // that follow.
    gr_set_backend(0);
    g_gpu.process.s_native_wide_projection_correction = 0;
}

// Columns are 16 pixels wide, so a reveal of 53 needs 4 of them, or 64 pixels. The start moves
// from 100 to 36, the right end to 164, and 20 columns become 20 + 2 * 4 = 28.
TEST_F(WsNative, TwoDimensionalBackgroundColumns) {
    native_wide();
    EXPECT_EQ(ws_bg2d_left_cols(), 4) << "a left reveal of 53";
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_bg2d_cols(20), 28);
    // The start column wraps in a ring of 64: 2 - 4 gives 62.
    EXPECT_EQ(psx_ws_tkp9_bg_startcol(2), (2 - 4) & 0x3F);
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80100010, 0x100), 0);
    EXPECT_EQ(g_ws_bg2d.process.g_bg2d_host_size, 0u) << "base not a multiple of 32";
    gpu_ws_bg2d_set_host_arena(0x80100020, 31);
    EXPECT_EQ(g_ws_bg2d.process.g_bg2d_host_size, 0u) << "smaller than one slot";
    gpu_ws_bg2d_set_host_arena(0x80100020, 0x100);
    EXPECT_EQ(g_ws_bg2d.process.g_bg2d_host_base, 0x00100020u);
    EXPECT_EQ(g_ws_bg2d.process.g_bg2d_host_size, 0x100u);
    EXPECT_EQ(psx_ws_bg2d_cols(20), 20) << "the host buffer streams the columns itself";
    EXPECT_EQ(psx_ws_bg2d_startx(100), 100);
    // Removing the arena first means that the 0 below can only come from the display width.
    gpu_ws_bg2d_set_host_arena(0, 0);
    set_display(400);
    EXPECT_EQ(ws_bg2d_left_cols(), 0) << "wider than 384";
}

TEST_F(WsNative, ColumnFillReadsTheTileMapIntoTheRing) {
    native_wide();
    // One layer record over pages 1 to 2, a 64-column ring, a tile map with rows of 4 bytes and
    // tile blocks of 16 x 16 entries.
    constexpr uint32_t layer = 0x2000, ring = 0x4000, rowlen = 0x3000, stride = 0x3004;
    constexpr uint32_t map = 0x5000, blocks = 0x6000;
    gpu_ws_bg2d_configure(0x80000000 | layer, 0x80000000 | ring, 0x80000000 | rowlen,
                          0x80000000 | stride, 64, 1, 96, 2000);
    // Pages are 256 pixels wide, so page 1 starts at x 256: column 100 lies before it and 300
    // inside it.
    poke8(layer + 77, 1);
    poke8(layer + 78, 2);
    poke8(rowlen, 4);
    std::memset(scratchpad, 0, 16);
    EXPECT_EQ(bg2d_fill_column(0, 100, 0, 0, 1, nullptr, nullptr), 2) << "left of page 1";
    EXPECT_EQ(bg2d_fill_column(0, 300, 0, 0, 1, nullptr, nullptr), 0) << "no tile map";
    const uint32_t map_word = 0x80000000 | map, blocks_word = 0x80000000 | blocks;
    std::memcpy(scratchpad + 4, &map_word, 4);
    std::memcpy(scratchpad + 8, &blocks_word, 4);
    // Column x 300 (page 1, ring column 18, block column 2): map row 0 names block 2, map row 1
    // block 3.
    poke8(map + 1, 2);
    poke8(map + 1 + 4, 3);
    // A block takes 16 * 16 * 2 = 512 bytes and a row of it 32. The offset 4 is column 2, since
    // (300 - 256) / 16 = 2.
    for (uint32_t h = 0; h < 16; ++h)
        poke16(blocks + 2 * 512 + h * 32 + 4, static_cast<uint16_t>(0x100 + h));
    poke16(blocks + 3 * 512 + 4, 0x777);
    EXPECT_EQ(bg2d_fill_column(0, 300, -16, 0, 1, nullptr, nullptr), 1);
    // Reads the 16-bit ring entry of column 18 in row g; one ring row is 64 entries, or 128 bytes.
    auto cell = [&](uint32_t g) {
        uint16_t v;
        std::memcpy(&v, ram + ring + (18 + 64 * g) * 2, 2);
        return v;
    };
    for (uint32_t g = 0; g < 16; ++g)
        EXPECT_EQ(cell(g), 0x100 + g) << "ring row " << g;
    EXPECT_EQ(cell(16), 0x777) << "the next map row's block";
    int cells = 0, mismatches = 0;
    // A fifth argument of 0 checks the column against the ring and reports counts: 16 rows of
    // block 2 and one of block 3 make 17 cells.
    EXPECT_EQ(bg2d_fill_column(0, 300, -16, 0, 0, &cells, &mismatches), 1);
    EXPECT_EQ(cells, 17);
    EXPECT_EQ(mismatches, 0);
    // Spoils ring row 3, which held 0x103, so exactly one cell differs from the tile map.
    poke16(ring + (18 + 64 * 3) * 2, 0);
    cells = mismatches = 0;
    bg2d_fill_column(0, 300, -16, 0, 0, &cells, &mismatches);
    EXPECT_EQ(mismatches, 1);
}

} // namespace
