// Primitive tag tables: the fingerprint, the tagging calls' acceptance, freshness and changed
// packets, slot replacement, role tags and the GTE screen-position map.
#include "ws_engine_fixture.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

using WsTags = WsEngineTest;

// A packet begins with a link word, so the commands start 4 bytes after the node. Tagging calls
// take the node, while lookups use the address of the first command.
constexpr uint32_t NODE = 0x8000FFFC; // first command word at 0x80010000
constexpr uint32_t SRC = NODE + 4;

// Looks up the packet that the GP0 state currently describes, so its words must be loaded first.
// The results seen in these tests are 1 for a hit, 0 for no record, -1 for a stale one and -2 for
// a packet whose words changed after tagging.
int anchor_lookup(const WsAnchorTag* table, int* side = nullptr, int* projected = nullptr) {
    return ws_hud_anchor_lookup_result_ex(table, psx_gpu_packet_key(SRC),
                                          static_cast<uint32_t>(g_gpu.gp0_words_needed),
                                          static_cast<uint32_t>(s_frame_count), side, projected);
}

TEST_F(WsTags, FingerprintOfNoWords) {
    // A count of 0 reads no words, so a null pointer is accepted and the fixed starting value
    // comes back.
    EXPECT_EQ(ws_packet_fingerprint(nullptr, 0), kWsEmptyFingerprint);
    EXPECT_EQ(kWsEmptyFingerprint, 0x44BD2BD473CCF799ull);
    // The extra word is 0, so a hash that ignored the length could miss the difference between one
    // word and two.
    const uint32_t w[] = {0x28FFFFFF, 0};
    EXPECT_NE(ws_packet_fingerprint(w, 1), ws_packet_fingerprint(w, 2)) << "the count counts";
}

TEST_F(WsTags, HudAnchorAgesOutAndNoticesAChangedPacket) {
    native_wide();
    packet(NODE, {0x600000FF, 0x00100010, 0x00040004});
    gpu_ws_tag_hud_prim(NODE, 5);
    // 7 is a value the lookup would not produce, so the later 0 proves that projected was written.
    int side = 0, projected = 7;
    EXPECT_EQ(anchor_lookup(g_ws_tags.ws_tag_tables.hud_anchor, &side, &projected), 1);
    EXPECT_EQ(side, 1) << "the sign of the side";
    EXPECT_EQ(projected, 0);
    // A record stays usable for the frame it was made in and two more; at age 3 the lookup reports
    // it as stale.
    for (int age = 1; age <= 3; ++age) {
        next_frame();
        EXPECT_EQ(anchor_lookup(g_ws_tags.ws_tag_tables.hud_anchor), age <= 2 ? 1 : -1)
            << "age " << age;
    }
    gpu_ws_tag_hud_prim_projected(NODE, -3);
    // The words change after tagging while address and frame stay the same, so only the
    // fingerprint can notice it.
    packet(NODE, {0x6000FF00, 0x00100010, 0x00040004}); // the game changes the colour
    EXPECT_EQ(anchor_lookup(g_ws_tags.ws_tag_tables.hud_anchor), -2);
    // Tagging again stores the fingerprint of the new words, and the lookup succeeds once more.
    // Side -3 is reduced to -1.
    gpu_ws_tag_hud_prim_projected(NODE, -3);
    EXPECT_EQ(anchor_lookup(g_ws_tags.ws_tag_tables.hud_anchor, &side, &projected), 1);
    EXPECT_EQ(side, -1);
    EXPECT_EQ(projected, 1);
    WsTagStats hud{};
    gpu_ws_get_tag_stats(&hud, nullptr);
    EXPECT_EQ(hud.last_tag_frame, now());
}

TEST_F(WsTags, HudAnchorsNeedNativeWideOrTheXScale) {
    packet(NODE, {0x600000FF, 0x00100010, 0x00040004});
    // Recording needs a wide aspect as well as a mode other than 0: 4:3 in mode 2 and 16:9 in mode
    // 0 both leave the table empty.
    struct Case {
        int num, den, mode;
        int recorded;
    } cases[] = {
        {16, 9, 2, 1},
        {16, 9, 1, 1},
        {4, 3, 2, 0},
        {16, 9, 0, 0},
    };
    for (const Case& c : cases) {
        // The packet and frame are the same in all the cases, so a record left from an earlier one
        // would be found again and hide a refusal.
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_tag_hud_prim(NODE, 1);
        EXPECT_EQ(anchor_lookup(g_ws_tags.ws_tag_tables.hud_anchor), c.recorded)
            << c.num << ":" << c.den << " mode " << c.mode;
    }
}

// What each tagging call accepts: a packet, the call, the table it should land in (or none).
TEST_F(WsTags, TaggingCallsAcceptOnlyTheirPackets) {
    native_wide();
    // One command word and four corners, with y in the high half and x in the low half: (0,0),
    // (16,0), (0,16) and (16,16).
    const uint32_t quad[] = {0x28000000, 0, 0x00000010, 0x00100000, 0x00100010};
    const uint32_t shaded[] = {0x38000000, 0, 0, 0x00000010, 0, 0x00100000, 0, 0x00100010};
    // The low half of the words after the corners holds the texture coordinates. They are all
    // 0x0504, so the quad shows a single texel and can pass as a flat edge.
    const uint32_t tex_quad_same_uv[] = {0x2C808080, 0,          0x00000504, 0x10,      0x00000504,
                                         0x100000,   0x00000504, 0x100010,   0x00000504};
    // One corner reads 0x0505, so u is 5 there instead of 4 and the quad spans more than one
    // texel.
    const uint32_t tex_quad_other_uv[] = {0x2C808080, 0,          0x00000504, 0x10,      0x00000505,
                                          0x100000,   0x00000504, 0x100010,   0x00000504};
    const uint32_t rect_ok[] = {0x64808080, 0, 0x00000000, 0x00100020};
    // u 100 plus width 200 is 300, which runs past the 256 texels of a texture page.
    const uint32_t rect_u100_w200[] = {0x64808080, 0, 0x00000064, 0x001000C8};
    // 56 + 200 is exactly 256, the widest span that still fits.
    const uint32_t rect_u56_w200[] = {0x64808080, 0, 0x00000038, 0x001000C8};
    // The size word has the height in its upper half: 0x0200 is 512.
    const uint32_t rect_tall[] = {0x64808080, 0, 0, 0x02000010};
    const uint32_t semi_poly[] = {0x22000000, 0, 0x10, 0x100000};
    // A fixed-size sprite has no size word, hence three words instead of four.
    const uint32_t sprite[] = {0x7C808080, 0, 0};
    // Exactly one of the two table pointers is set in a case, and it selects the lookup used in
    // the loop below.
    struct Case {
        const char* what;
        const uint32_t* words;
        int n;
        // std::function holds the plain tagging functions as well as the lambdas that fix a side
        // or repeat count.
        std::function<void(uint32_t)> call;
        const WsAnchorTag* anchor_table; // or the rectangle table below
        const WsRectTag* rect_table;
        int expect; // anchor lookup result, or the rectangle's value
        int side;
    } cases[] = {
        {"screen mask quad", quad, 5, gpu_ws_tag_screen_mask_quad,
         g_ws_tags.ws_tag_tables.screen_mask, nullptr, 1, 0},
        {"screen mask of a shaded quad", shaded, 8, gpu_ws_tag_screen_mask_quad,
         g_ws_tags.ws_tag_tables.screen_mask, nullptr, 0, 0},
        {"reveal edge, side 1", quad, 5, [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 1); },
         g_ws_tags.ws_tag_tables.reveal_edge, nullptr, 1, -1},
        {"reveal edge, side 2", quad, 5, [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 2); },
         g_ws_tags.ws_tag_tables.reveal_edge, nullptr, 1, 1},
        {"reveal edge, side 3", quad, 5, [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 3); },
         g_ws_tags.ws_tag_tables.reveal_edge, nullptr, 1, 0},
        {"reveal edge, side 0", quad, 5, [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 0); },
         g_ws_tags.ws_tag_tables.reveal_edge, nullptr, 0, 0},
        {"reveal edge, side 4", quad, 5, [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 4); },
         g_ws_tags.ws_tag_tables.reveal_edge, nullptr, 0, 0},
        {"reveal edge, one texel", tex_quad_same_uv, 9,
         [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 1); }, g_ws_tags.ws_tag_tables.reveal_edge,
         nullptr, 1, -1},
        {"reveal edge, texels differ", tex_quad_other_uv, 9,
         [](uint32_t a) { gpu_ws_tag_reveal_edge_quad(a, 1); }, g_ws_tags.ws_tag_tables.reveal_edge,
         nullptr, 0, 0},
        {"black reveal rectangle", rect_ok, 4, gpu_ws_tag_black_reveal_rect,
         g_ws_tags.ws_tag_tables.reveal_clear, nullptr, 1, 0},
        {"black reveal of a sprite", sprite, 3, gpu_ws_tag_black_reveal_rect,
         g_ws_tags.ws_tag_tables.reveal_clear, nullptr, 0, 0},
        {"background polygon", quad, 5, gpu_ws_tag_background_prim,
         g_ws_tags.ws_tag_tables.background, nullptr, 1, 0},
        {"background semi-transparent", semi_poly, 4, gpu_ws_tag_background_prim,
         g_ws_tags.ws_tag_tables.background, nullptr, 0, 0},
        {"background rectangle", rect_ok, 4, gpu_ws_tag_background_prim,
         g_ws_tags.ws_tag_tables.background, nullptr, 1, 0},
        {"repeat 7", rect_ok, 4, [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 7); }, nullptr,
         g_ws_tags.ws_tag_tables.repeat_rect, 7, 0},
        {"repeat 0", rect_ok, 4, [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 0); }, nullptr,
         g_ws_tags.ws_tag_tables.repeat_rect, 0, 0},
        {"repeat 4097", rect_ok, 4, [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 4097); }, nullptr,
         g_ws_tags.ws_tag_tables.repeat_rect, 0, 0},
        {"repeat, u 100 + width 200", rect_u100_w200, 4,
         [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 3); }, nullptr,
         g_ws_tags.ws_tag_tables.repeat_rect, 0, 0},
        {"repeat, u 56 + width 200", rect_u56_w200, 4,
         [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 3); }, nullptr,
         g_ws_tags.ws_tag_tables.repeat_rect, 3, 0},
        {"repeat, height 512", rect_tall, 4, [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 3); },
         nullptr, g_ws_tags.ws_tag_tables.repeat_rect, 0, 0},
        {"feedback rectangle", rect_ok, 4, gpu_ws_tag_feedback_rect, nullptr,
         g_ws_tags.ws_tag_tables.feedback_rect, 1, 0},
        {"feedback of a quad", quad, 5, gpu_ws_tag_feedback_rect, nullptr,
         g_ws_tags.ws_tag_tables.feedback_rect, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        for (int i = 0; i < c.n; ++i) {
            // The words go both to emulated RAM, reached through the node address, and to the GP0
            // buffer that stands for the packet being drawn. If the two differed, a correct tag
            // would look like a changed packet.
            psx_write_word(SRC + 4 * static_cast<uint32_t>(i), c.words[i]);
            g_gpu.gp0_cmd_buf[i] = c.words[i];
        }
        g_gpu.gp0_words_needed = c.n;
        g_gpu.gp0_cmd_source_addr = SRC;
        c.call(NODE);
        if (c.anchor_table != nullptr) {
            // 9 lies outside the sides -1, 0 and 1, so a lookup that hits without writing the side
            // is noticed.
            int side = 9;
            EXPECT_EQ(anchor_lookup(c.anchor_table, &side), c.expect) << c.what;
            // The side is compared only after a hit, since a miss has no record to take it from.
            if (c.expect == 1) {
                EXPECT_EQ(side, c.side) << c.what;
            }
        } else {
            // This lookup returns the stored value itself, so 7 means seven repeats and 0 means
            // that nothing was recorded.
            EXPECT_EQ(ws_repeat_rect_tag_lookup(c.rect_table, psx_gpu_packet_key(SRC),
                                                static_cast<uint32_t>(c.n), now()),
                      c.expect)
                << c.what;
        }
    }
}

TEST_F(WsTags, RadialScaleMustBeFiniteAndInRange) {
    native_wide();
    packet(NODE, {0x28000000, 0, 0x10, 0x100000, 0x100010});
    struct Case {
        // Both ends of the range 1 to 64 are accepted. NaN fails every ordered comparison, so a
        // check that only looks for too small or too large would let it through.
        float scale;
        bool recorded;
    } cases[] = {{0.5f, false}, {1.0f, true}, {64.0f, true}, {65.0f, false}, {NAN, false}};
    for (const Case& c : cases) {
        std::memset(&g_ws_tags.ws_tag_tables, 0, sizeof g_ws_tags.ws_tag_tables);
        gpu_ws_tag_radial_screen_mask_quad(NODE, c.scale);
        int used = 0;
        // The used flags are counted over the whole table, so the test does not depend on the slot
        // the record lands in.
        for (const WsRadialTag& r : g_ws_tags.ws_tag_tables.radial_mask)
            used += r.used;
        EXPECT_EQ(used, c.recorded ? 1 : 0) << c.scale;
    }
}

TEST_F(WsTags, UnusableAddressesAndPolylinesRecordNothing) {
    native_wide();
    WsTagStats before{};
    // Refusals are compared as a difference, because clearing the tag tables does not reset these
    // counters.
    gpu_ws_get_tag_stats(&before, nullptr);          // plain counters: other cases counted too
    packet(NODE, {0x48000000, 0, 0x10, 0x55555555}); // a polyline: no fixed word count
    gpu_ws_tag_hud_prim(NODE, 1);
    packet(0xFFFFFFFC - 4, {});
    // Adding 4 to this node wraps around to address 0, which cannot serve as a packet key.
    gpu_ws_tag_hud_prim(0xFFFFFFFC, 1);
    gpu_ws_tag_hud_prim(NODE + 2, 1); // not word-aligned
    // Address 0: the packet at 4 has key 4, but the node's own key (screen and role tags) is 0.
    gpu_ws_tag_world_primitive(0, 1);
    gpu_ws_tag_screen_prim(0, 10);
    int used = 0;
    for (const WsAnchorTag& r : g_ws_tags.ws_tag_tables.hud_anchor)
        used += r.used;
    // In the screen and role tables a key of 0 marks a free slot, so a record stored under key 0
    // could not be told from an empty one.
    for (const WsScreenTag& r : g_ws_tags.ws_tag_tables.screen)
        used += r.key != 0;
    for (const WsRoleEntry& r : g_ws_tags.ws_tag_tables.roles)
        used += r.key != 0;
    EXPECT_EQ(used, 0);
    WsTagStats hud{};
    gpu_ws_get_tag_stats(&hud, nullptr);
    // The three refusals are the HUD calls: the polyline, the wrapping address and the unaligned
    // one. The two calls with address 0 belong to other tables and are not counted here.
    EXPECT_EQ(hud.refused - before.refused, 3u);
}

TEST_F(WsTags, NinthKeyOfAHomeSlotReplacesTheHomeSlotThenTheLastStaleOne) {
    native_wide();
    // Keys 0x4000 apart share the home slot of a 4096-entry table.
    auto node_of = [](int i) { return 0x80010000u + static_cast<uint32_t>(i) * 0x4000u - 4; };
    // The first eight keys fill the home slot and the seven after it. The ninth finds them all
    // taken by fresh records and falls back to the home slot.
    for (int i = 0; i < 9; ++i) {
        packet(node_of(i), {0x600000FF, 0x00100010, static_cast<uint32_t>(i)});
        gpu_ws_tag_hud_prim(node_of(i), 1);
    }
    // The slot is the key divided by 4, modulo 4096. A step of 0x4000 bytes is 0x1000 words, a
    // full turn of the table, so all the keys start at the same slot.
    const uint32_t home = (psx_gpu_packet_key(node_of(0) + 4) >> 2) & 0xFFF;
    EXPECT_EQ(g_ws_tags.ws_tag_tables.hud_anchor[home].key, psx_gpu_packet_key(node_of(8) + 4));
    // Keys 1 to 7 must still sit where they were placed; only key 0 was given up.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(g_ws_tags.ws_tag_tables.hud_anchor[(home + i) & 0xFFF].key,
                  psx_gpu_packet_key(node_of(i) + 4));
    // Three frames later every record is stale: a tenth key takes the highest stale slot.
    next_frame(3);
    packet(node_of(9), {0x600000FF, 0x00100010, 9});
    gpu_ws_tag_hud_prim(node_of(9), 1);
    // All eight slots are stale by now, the home slot included, and the search settles on the last
    // of them, home + 7.
    EXPECT_EQ(g_ws_tags.ws_tag_tables.hud_anchor[(home + 7) & 0xFFF].key,
              psx_gpu_packet_key(node_of(9) + 4));
}

TEST_F(WsTags, RoleTagsMeetOnlyWithinAFrame) {
    native_wide();
    packet(NODE, {0x600000FF, 0x00100010, 0x00040004});
    // The side is stored as its sign, so -4 reads back as -1.
    gpu_ws_tag_hud_primitive(NODE, -4);
    gpu_ws_tag_world_primitive(NODE, 9);
    // The assertion guards the dereferences that follow. Both tags were set in one frame, so they
    // share a single entry.
    ASSERT_NE(ws_packet_role(), nullptr);
    EXPECT_EQ(ws_packet_role()->hud_side, -1);
    EXPECT_EQ(ws_tagged_world_primitive(), 1);
    next_frame();
    gpu_ws_tag_hud_primitive(NODE, 1); // a new frame: the world byte goes
    EXPECT_EQ(ws_packet_role()->hud_side, 1);
    EXPECT_EQ(ws_tagged_world_primitive(), 0);
    // Three frames without a new tag age the entry out, and the lookup returns null instead of an
    // entry with old roles.
    next_frame(3);
    EXPECT_EQ(ws_packet_role(), nullptr) << "stale";
}

TEST_F(WsTags, GteScreenPositionsStayRecentForNineFrames) {
    wide_gameplay();
    // A position noted while tracking is off must be dropped, not remembered until tracking is
    // switched on.
    gpu_ws_note_gte_sxy(12, -7);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(12, -7), 0) << "tracking off";
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(5), 1);
    gpu_ws_note_gte_sxy(12, -7);
    // Ages 0 to 8 still count as recent, which makes nine frames; age 9 is the first miss.
    for (int age = 0; age <= 9; ++age) {
        EXPECT_EQ(gpu_ws_gte_sxy_recent(12, -7), age <= 8 ? 1 : 0) << "age " << age;
        // The match is exact: x 13 is not found beside the recorded 12.
        EXPECT_EQ(gpu_ws_gte_sxy_recent(13, -7), 0);
        next_frame();
    }
}

TEST_F(WsTags, SpriteHookTagsRegisterA0WithTheConfiguredAnchor) {
    // The third argument is the address from which the hook reads the anchor on each call.
    gpu_ws_configure(16, 9, 0x1F800010, 0, 1);
    CPUState cpu{};
    // gpr[4] is register a0, where the hook expects the address of the sprite's packet.
    cpu.gpr[4] = 0x80012340;
    // The low half 0xFF9C is -100 as a signed 16-bit value, and the 0x1234 above it must be
    // ignored. Other addresses read as 0, so using the wrong one would give anchor 0.
    cpu.read32 = [](uint32_t a) { return a == 0x1F800010 ? 0x1234FF9Cu : 0u; };
    psx_ws_sprite_tag(&cpu);
    const WsScreenTag* hit = nullptr;
    for (const WsScreenTag& r : g_ws_tags.ws_tag_tables.screen)
        if (r.key == psx_gpu_packet_key(0x80012340)) hit = &r;
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->anchor_x, -100);
    EXPECT_EQ(hit->guarded, 0u);
    // The hook also stamps the current frame, so the widescreen decision state knows that a tag
    // arrived in it.
    EXPECT_EQ(g_ws_decision.ws_last_tag_stamp, static_cast<int32_t>(now()));
}

} // namespace
