// The ordering-table pre-pass: collection by rank, the node limit, list validation, grouping and
// anchors, and the x-scale transforms that use the items.
#include "ws_engine_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture for the x-scaled mode. Its helpers write ordering-table lists and packets into guest
// RAM, so a test can run the pre-pass on them and then look at the collected items, the counters
// or the JSON report.
class WsPrepass : public WsEngineTest {
  protected:
    void SetUp() override {
        WsEngineTest::SetUp();
        wide_gameplay(); // mode 1 at 16:9: the x-scale is 3/4
        gpu_ws_set_auto_ui_squash(1);
        // Drawing from 0 to 319 without an offset gives a picture 320 wide, which the anchors 0,
        // 160 and 320 in the tests rely on.
        g_gpu.draw_area_left = 0;
        g_gpu.draw_area_right = 319;
        g_gpu.draw_offset_x = 0;
    }

    // Lays out a list in guest RAM from `base`, one node per payload (an empty payload is an
    // empty ordering-table entry), and returns the first node's address.
    static uint32_t list(uint32_t base, const std::vector<std::vector<uint32_t>>& nodes) {
        uint32_t a = base;
        for (size_t i = 0; i < nodes.size(); ++i) {
            // A node is one header word plus its payload: an empty entry takes 4 bytes and a
            // sprite 16. Nodes lie back to back, so from base 0x80020000 a sprite behind one empty
            // entry has its header at 0x80020004 and its first command word at 0x80020008.
            const uint32_t size = 4 + 4 * static_cast<uint32_t>(nodes[i].size());
            // Links hold the low 24 bits of the next address, and 0xFFFFFF ends the list.
            const uint32_t next = i + 1 == nodes.size() ? 0xFFFFFF : ((a + size) & 0xFFFFFF);
            // The top byte counts payload words, so the empty entry in front of that sprite reads
            // 0x00020004.
            psx_write_word(a, static_cast<uint32_t>(nodes[i].size()) << 24 | next);
            for (size_t k = 0; k < nodes[i].size(); ++k)
                psx_write_word(a + 4 + 4 * static_cast<uint32_t>(k), nodes[i][k]);
            a += size;
        }
        return base;
    }
    // A 16 x 16 sprite in three words. Coordinates must not be negative: a negative x would set
    // the upper half of the word as well and destroy y.
    static std::vector<uint32_t> sprite(int x, int y) {
        return {0x7C808080, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x), 0};
    }
    static std::string groups_json(int size = 4096) {
        std::vector<char> buf(static_cast<size_t>(size));
        // The string is cut to the returned length, so the tests see what the function reports as
        // written and not the rest of the buffer.
        const int n = psx_ws_ui_groups_json(buf.data(), size);
        return std::string(buf.data(), static_cast<size_t>(n));
    }
};

// The sprite at x 10 comes before the first empty node and is skipped. That node opens rank 0; the
// empty node at the end has no packets behind it, so the chosen rank stays 0.
TEST_F(WsPrepass, OnlyPacketsAfterTheFirstEmptyNodeAreCollected) {
    gpu_ws_prepass_linked_list(
        list(0x80020000, {sprite(10, 10), {}, sprite(40, 10), sprite(300, 200), {}}));
    ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 2);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].x, 40);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].rank, 0);
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.rank, 0);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].anchor_x, 0) << "left third";
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[1].anchor_x, 320) << "right third";
    // An item in the lower half anchors at y + height, 200 + 16 = 216, and one in the upper half
    // at its own y.
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[1].anchor_y, 216)
        << "the lower half anchors at its bottom";
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].anchor_y, 10);
}

// The last rank with packets wins, here rank 1, and lower ranks are dropped. The panel survives
// from rank 0 because its box, 5 to 40 on both axes, encloses the sprite at 10 to 26. The inner
// triangle lies within that sprite, while the outer one at 100 touches nothing that was kept.
TEST_F(WsPrepass, KeepRulesRescuePanelsAndCoveredParts) {
    auto v = [](int x, int y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x); };
    const std::vector<uint32_t> panel = {0x60000000, v(5, 5), v(35, 35)}; // encloses the sprite
    const std::vector<uint32_t> far = sprite(200, 200);
    const std::vector<uint32_t> inner = {0x20000000, v(12, 12), v(20, 12), v(12, 20)};
    const std::vector<uint32_t> outer = {0x20000000, v(100, 100), v(120, 100), v(100, 120)};
    gpu_ws_prepass_linked_list(
        list(0x80020000, {{}, panel, far, {}, sprite(10, 10), inner, outer}));
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.rank, 1);
    ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 3);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].command, 0x60) << "the panel of the layer below";
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[1].command, 0x7C);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[2].command, 0x20) << "the triangle the kept boxes cover";
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[7], 1u);
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[8], 1u);
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[5], 2u)
        << "the far sprite and the uncovered triangle";
    // The record of dropped packets keeps list order, so the far sprite comes before the triangle.
    ASSERT_EQ(g_ws_prepass.stats.ws_ui_rankdrop_count, 2);
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_rankdrop[0].x, 200);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].group, g_ws_prepass.ws_ui_prepass[1].group)
        << "overlapping boxes join";
}

// From 32 items on, the layer counts as dense and items anchor at the centre. The first sprite, at
// x 2, would otherwise anchor at 0.
TEST_F(WsPrepass, ManyItemsOutsideASplitScreenAreDense) {
    std::vector<std::vector<uint32_t>> nodes = {{}};
    for (int i = 0; i < 32; ++i)
        nodes.push_back(sprite(8 * i + 2, (i % 4) * 40));
    gpu_ws_prepass_linked_list(list(0x80020000, nodes));
    ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 32);
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.dense, 1);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[0].anchor_x, 160);
    EXPECT_EQ(g_ws_prepass.ws_ui_prepass[31].anchor_x, 160);
    // Takes away the last sprite; the list is laid out again at the same base, so the new pre-pass
    // replaces the old result.
    nodes.pop_back();
    gpu_ws_prepass_linked_list(list(0x80020000, nodes));
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.dense, 0) << "31 items";
}

TEST_F(WsPrepass, TooManyNodesCollectNothing) {
    // One node more than the limit of 8192. The sprite sits in the second node, well before the
    // limit, so an empty result shows that a list which is too long is given up as a whole.
    std::vector<std::vector<uint32_t>> nodes(8193);
    nodes[1] = sprite(10, 10);
    gpu_ws_prepass_linked_list(list(0x80040000, nodes));
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 0);
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[4], 1u);
    EXPECT_NE(groups_json().find("\"cap\":1"), std::string::npos) << groups_json();
}

// Each unusable packet fails for a different reason and raises a different counter. The slanted
// quad has its left corners at x 16 and x 18, which is enough to fail the alignment test.
TEST_F(WsPrepass, RejectsLargeAndUnusablePackets) {
    const std::vector<uint32_t> letterbox = {0x60000000, 0x00000000, 0x001E0140}; // 320 x 30
    const std::vector<uint32_t> empty_rect = {0x60000000, 0x00100010, 0x00000010};
    const std::vector<uint32_t> slanted = {0x28000000, 0x00100010, 0x00100030, 0x00200012,
                                           0x00200030};
    gpu_ws_prepass_linked_list(
        list(0x80020000, {{}, letterbox, empty_rect, slanted, {0xE1000000}, sprite(10, 10)}));
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[3], 1u) << "too large";
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[2], 1u) << "zero height";
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[1], 1u) << "not axis-aligned";
    EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[0], 1u) << "an environment word";
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 1) << "the slanted quad is not kept";
}

// The transfer reports each header and node it reads, and the pre-pass compares them with what it
// saw. The four changes are a header at an address outside the list, a different header value, 2
// payload words in place of 3, and a changed first word. Each of them discards the items.
TEST_F(WsPrepass, ChangedNodesInvalidateTheItems) {
    const uint32_t start = list(0x80020000, {{}, sprite(10, 10)});
    struct Case {
        int cause;
        std::function<void()> validate;
    } cases[] = {
        {2, [] { gpu_ws_validate_linked_list_header(0x80028000, 0x00FFFFFF); }},
        {3, [] { gpu_ws_validate_linked_list_header(0x80020000, 0x01FFFFFF); }},
        {4, [] { gpu_ws_validate_linked_list_node(0x80020004, 2); }},
        {5,
         [] {
             psx_write_word(0x80020008, 0x7C008080);
             gpu_ws_validate_linked_list_node(0x80020004, 3);
         }},
    };
    for (const Case& c : cases) {
        // The last case writes to guest RAM, so the list is written afresh and the pre-pass run
        // again for each case.
        list(0x80020000, {{}, sprite(10, 10)});
        gpu_ws_prepass_linked_list(start);
        ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 1);
        // These two calls repeat exactly what the list holds and must not invalidate anything;
        // otherwise the change below would not be what discarded the items.
        gpu_ws_validate_linked_list_header(0x80020000, 0x00020004);
        gpu_ws_validate_linked_list_node(0x80020004, 3);
        ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 1) << "an unchanged list stays valid";
        // The stale counters run on from case to case, hence the comparison with an earlier value.
        // The reject counter further down starts again within each round and is 1 every time.
        const uint32_t before = g_ws_prepass.stats.ws_ui_stale_why[c.cause];
        c.validate();
        EXPECT_EQ(g_ws_prepass.stats.ws_ui_stale_why[c.cause], before + 1) << c.cause;
        EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 0);
        EXPECT_EQ(g_ws_prepass.stats.ws_ui_reject[6], 1u);
    }
}

// Records with equal keys join across a gap of up to 24 pixels, even with 84 lines between them:
// the first ends at 16, so x 40 joins and x 41 does not. A group carries the index of its first
// record, so the third record, which stays alone, has group 2.
TEST_F(WsPrepass, GroupingJoinsNeighboursAndPicksAnEdge) {
    struct Case {
        int x1;
        uint32_t key1;
        bool joined;
    } cases[] = {{24 + 16, 7, true}, {25 + 16, 7, false}, {25 + 16, 8, false}};
    for (const Case& c : cases) {
        WsUiGroupRecord r[3] = {
            {7, 0, 16, 0, 16, 0, 0}, {c.key1, c.x1, 16, 100, 16, 0, 1}, {9, 200, 16, 0, 16, 0, 2}};
        ws_ui_group_assign(r, 3, 320, 0, 0);
        EXPECT_EQ(r[0].group == r[1].group, c.joined) << c.x1 << " key " << c.key1;
        EXPECT_EQ(r[2].group, 2u);
    }
    // The keys differ here, so it is closeness and consecutive order that join the two.
    WsUiGroupRecord r[2] = {{1, 0, 16, 0, 16, 0, 0}, {2, 20, 16, 2, 16, 0, 1}};
    ws_ui_group_assign(r, 2, 320, 0, 0);
    EXPECT_EQ(r[1].group, 0u) << "collected one after the other, 4 apart";
    // Dense mode also switches joining off: the second record gets its own group back.
    ws_ui_group_assign(r, 2, 320, 1, 0);
    EXPECT_EQ(r[0].anchor_x, 160) << "dense: every item at the centre";
    EXPECT_EQ(r[1].group, 1u);
    // The edge rule: 6x + 3w = 2U is the centre (U = 318 makes 2U a multiple of 3), 4U the
    // centre, 4U + 1 the right edge.
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 12, 318), 159);
    // 6 * 100 + 3 * 11 = 633 falls short of 2U = 636, so this is the left edge.
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 11, 318), 0);
    // The bound 4U is 1280 here: width 4 gives 1278 and stays in the centre, width 5 gives 1281
    // and goes right.
    EXPECT_EQ(ws_ui_anchor_for_bounds(211, 4, 320), 160);
    EXPECT_EQ(ws_ui_anchor_for_bounds(211, 5, 320), 320);
}

// Mirrored corners and corners listed around the outline both count as aligned. A left edge that
// runs from 0 to 1 does not, and neither does a quad without width.
TEST_F(WsPrepass, AxisAlignedQuads) {
    const int32_t ys[4] = {0, 0, 10, 10};
    struct Case {
        int32_t xs[4];
        const int32_t* ys;
        int aligned;
    } cases[] = {
        {{0, 10, 0, 10}, ys, 1}, {{10, 0, 10, 0}, ys, 1}, {{0, 10, 1, 10}, ys, 0},
        {{0, 0, 0, 0}, ys, 0},   {{0, 10, 10, 0}, ys, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.aligned) << c.xs[0] << c.xs[1] << c.xs[2];
}

TEST_F(WsPrepass, ItemsNarrowTheirPacketsAboutTheGroupAnchor) {
    gpu_ws_prepass_linked_list(list(0x80020000, {{}, sprite(280, 10)}));
    ASSERT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 1);
    // This address, the buffer contents and the word count must all agree with the collected item,
    // or the sprite is not recognised as the packet of the list.
    g_gpu.gp0_cmd_source_addr = 0x80020008;
    const std::vector<uint32_t> words = sprite(280, 10);
    std::copy(words.begin(), words.end(), g_gpu.gp0_cmd_buf);
    g_gpu.gp0_words_needed = 3;
    int32_t x = 280, y = 10, h = 16;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 12);
    EXPECT_EQ(x, 290) << "320 + round(-40 * 3/4)";
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.transforms, 1u);
    // Changes the third word in the buffer but not in the list, so the packet no longer matches
    // its item.
    g_gpu.gp0_cmd_buf[2] = 1; // the packet changed since the pre-pass
    x = 280;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0);
    EXPECT_EQ(g_ws_config.ws_ui_prepass_state.item_count, 0) << "the whole pre-pass is thrown away";
}

TEST_F(WsPrepass, HudSpritesFollowTheirThird) {
    // Without a source address neither an item nor a tag can apply, which leaves the rule by
    // position.
    g_gpu.gp0_cmd_source_addr = kGp0NoSource;
    struct Case {
        int32_t x, ex;
    } cases[] = {{0, 0}, {300, 305}, {152, 154}};
    int32_t x = 0, y = 0, h = 16;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0) << "switch off";
    // The fourth argument, 0 in the calls before, turns the rule on. Sprites narrow from 16 to 12
    // about 0, 160 or 320: 300 becomes 320 - 20 * 3/4 = 305, and 152 becomes 160 - 8 * 3/4 = 154.
    gpu_ws_configure(16, 9, 0, 1, 1);
    for (const Case& c : cases) {
        x = c.x;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 12) << c.x;
        EXPECT_EQ(x, c.ex) << c.x;
    }
}

TEST_F(WsPrepass, HudAnchorTagsNarrowAboutTheirEdge) {
    const uint32_t node =
        packet(0x8002FFFC, {0x28000000, 0x00100010, 0x00100030, 0x00200010, 0x00200030});
    // The sides -1, 0 and 1 narrow about 0, 160 and 320, so x 16 goes to 12, 52 and 92. The
    // projected packet ends at 16 + 40 = 56; 40 is the distance by which a 3/4 scale about 160
    // pulls in the right edge, from 320 to 280.
    struct Case {
        int side;
        bool projected;
        int32_t ex0;
    } cases[] = {{-1, false, 12}, {0, false, 52}, {1, false, 92}, {1, true, 56}};
    for (const Case& c : cases) {
        // The cases tag the same node, so the tag of the previous case has to go first.
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        if (c.projected)
            gpu_ws_tag_hud_prim_projected(node, c.side);
        else
            gpu_ws_tag_hud_prim(node, c.side);
        int32_t xs[4] = {16, 48, 16, 48}, ys[4] = {16, 16, 32, 32};
        EXPECT_EQ(ws_auto_ui_transform_part(xs, ys, 4), 1);
        EXPECT_EQ(xs[0], c.ex0) << "side " << c.side << (c.projected ? " projected" : "");
    }
}

TEST_F(WsPrepass, ScreenTagsNarrowOrStretchTheirQuad) {
    const std::initializer_list<uint32_t> quad = {0x28000000, 0x00000000, 0x00000064, 0x00100000,
                                                  0x00100064};
    // About 160, x 100 goes to 160 - 60 * 3/4 = 115. Stretched, each edge has its own anchor: 0
    // stays at 0, and 100 narrows about 320 to 320 - 220 * 3/4 = 155.
    struct Case {
        bool stretched;
        int32_t x0, x1;
    } cases[] = {{false, 40, 115}, {true, 0, 155}};
    for (const Case& c : cases) {
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        const uint32_t node = packet(0x8002FFFC, quad);
        if (c.stretched)
            gpu_ws_tag_stretched_prim(node, 0, 100, 0, 320); // left edge stays, right follows 320
        else
            gpu_ws_tag_screen_prim(node, 160);
        int32_t xs[4] = {0, 100, 0, 100};
        ws_screen_transform_quad(xs);
        EXPECT_EQ(xs[0], c.x0) << (c.stretched ? "stretched" : "about 160");
        EXPECT_EQ(xs[1], c.x1);
        int32_t ys[4] = {0, 0, 16, 16};
        EXPECT_EQ(ws_auto_ui_transform_part(xs, ys, 4), 0) << "auto-UI leaves tagged packets";
    }
}

TEST_F(WsPrepass, FullScreenQuadsAreNeverNarrowed) {
    auto v = [](int x, int y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x); };
    const std::vector<uint32_t> full = {0x28000000, v(0, 0), v(320, 0), v(0, 240), v(320, 240)};
    g_ws_config.ws_ui_prepass_state.item_count = 1; // an item for the packet, as a list could leave
    g_ws_prepass.ws_ui_prepass[0] = WsUiItem{};
    // Key, word count and fingerprint are filled in to match the packet written below, so the item
    // does apply and the full-screen size is what protects the quad.
    g_ws_prepass.ws_ui_prepass[0].key = psx_gpu_packet_key(0x80020004);
    g_ws_prepass.ws_ui_prepass[0].words = 5;
    g_ws_prepass.ws_ui_prepass[0].fingerprint = ws_packet_fingerprint(full.data(), 5);
    packet(0x80020000, {full[0], full[1], full[2], full[3], full[4]});
    int32_t xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_auto_ui_transform_quad(xs, ys);
    EXPECT_EQ(xs[1], 320);
    // The current packet is still the same, so the same item applies; just the size passed in
    // differs, and 32 * 3/4 gives 24.
    int32_t small_x[4] = {0, 32, 0, 32}, small_y[4] = {0, 0, 16, 16};
    ws_auto_ui_transform_quad(small_x, small_y);
    EXPECT_EQ(small_x[1], 24) << "a small quad of the item narrows about its anchor 0";
}

TEST_F(WsPrepass, ProportionalSizeAndSharedCopies) {
    const std::vector<uint32_t> rect = {0x600000FF, 0x00140014, 0x00140014}; // 20 x 20 at 20
    // Puts back a matching item and its packet before each use, with both anchors at 0.
    auto item = [&] {
        g_ws_config.ws_ui_prepass_state.item_count = 1;
        g_ws_prepass.ws_ui_prepass[0] = WsUiItem{};
        g_ws_prepass.ws_ui_prepass[0].key = psx_gpu_packet_key(0x80020004);
        g_ws_prepass.ws_ui_prepass[0].words = 3;
        g_ws_prepass.ws_ui_prepass[0].fingerprint = ws_packet_fingerprint(rect.data(), 3);
        packet(0x80020000, {rect[0], rect[1], rect[2]});
    };
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0);
    gpu_ws_set_auto_ui_proportional(1);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0) << "16:9 shrinks nothing";
    gpu_ws_configure(21, 9, 0, 0, 1); // x-scale 4/7
    gpu_ws_set_auto_ui_squash(1);
    // The size is the square root of the x-scale over 3/4: the root of (4/7) / (3/4) is 0.873,
    // while 16:9 gives exactly 1.
    EXPECT_NEAR(ws_auto_ui_size(), 0.873, 0.001);
    item();
    int32_t x = 20, y = 20, w = 20, h = 20;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(y, 17) << "also narrowed vertically about the anchor 0";
    // Edges are rounded, not sizes: 20 and 40 times 0.873 give 17 and 35, so the height is 18,
    // although 20 * 0.873 alone would round to 17.
    EXPECT_EQ(h, 18);

    gpu_ws_set_auto_ui_proportional(0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    struct Copy {
        int copy;
        // Copies 0 and 1 shift the narrowed rectangle by 80, a quarter of the picture, to the left
        // and right. The value -1 means no copy and is set again at the end because the field is
        // global.
        int32_t x;
    } copies[] = {{-1, 15}, {0, 15 - 80}, {1, 15 + 80}};
    for (const Copy& c : copies) {
        item();
        g_gpu_ws_adapt.ws_shared_ui_copy = c.copy;
        x = 20, y = 20, w = 20, h = 20;
        ws_auto_ui_transform_rect(&x, &y, &w, &h);
        EXPECT_EQ(x, c.x) << "copy " << c.copy;
        EXPECT_EQ(w, 15);
    }
    g_gpu_ws_adapt.ws_shared_ui_copy = -1;
}

TEST_F(WsPrepass, GroupsJsonStopsBeforeTheBufferEnds) {
    gpu_ws_prepass_linked_list(list(0x80020000, {{}, sprite(10, 10), sprite(100, 10)}));
    const std::string full = groups_json();
    EXPECT_NE(full.find("\"n\":2,"), std::string::npos);
    EXPECT_NE(full.find("\"items\":[{\"i\":0,\"op\":\"7c\""), std::string::npos) << full;
    EXPECT_EQ(full.back(), ']');
    // Leaves room for the first item but not the second. An item that does not fit is left out
    // whole and the array is still closed.
    const std::string cut = groups_json(static_cast<int>(full.find("\"items\"")) + 230);
    EXPECT_EQ(cut.find("\"i\":1"), std::string::npos) << "the second item no longer fits";
    EXPECT_EQ(cut.back(), ']');
    char tiny[8];
    // At most 7 characters for 8 bytes, which leaves one for the terminator.
    EXPECT_LE(psx_ws_ui_groups_json(tiny, sizeof tiny), 7);
    EXPECT_EQ(psx_ws_ui_groups_json(nullptr, 100), 0);
}

} // namespace
