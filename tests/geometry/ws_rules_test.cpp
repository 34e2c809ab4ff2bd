// Site tables, cull-site rules, the automatic hook tests, the NCLIP branch sites, angle widening
// and the aspect cone.
#include "ws_fixture.h"

#include "psx/geometry/ws_cone.h"
#include "psx/geometry/ws_sites.h"

#include <string>
#include <vector>

namespace {

using WsSites = WsTest;

// The cap cuts the input in the order given, before any sorting. sites[0] is 0x801004AC, the
// highest address, and sites[256] is 0x801000AC, so keeping the 256 lowest addresses would drop
// sites[0] and fail here.
TEST_F(WsSites, OverCapTableWarnsAndKeepsTheFirst256) {
    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 300; ++i)
        sites.push_back(0x80100000u + (299 - i) * 4); // descending
    ::testing::internal::CaptureStderr();
    // The call runs while stderr is captured, because the warning text is part of the checked
    // behaviour. An oversized bias list is shortened, whereas the masked reject setter below
    // refuses the whole call.
    EXPECT_EQ(gpu_ws_set_explicit_cull_sites(sites.data(), 300, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past "
              "the cap stay vanilla in interpreted code\n");
    EXPECT_EQ(g_ws_sites.process.ws_bias_sites.count, 256);
    EXPECT_EQ(psx_ws_is_cull_bias_site(sites[0]), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(sites[255]), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(sites[256]), 0);
    // Null lists with a count of 0 empty the tables again, so the 256 sites do not stay registered
    // in g_ws_sites.process.
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
}

// The three values are the cached, physical and uncached forms of physical address 0x12340. They
// collapse into one entry, hence the returned count of 1, and a lookup through any of them must
// hit.
TEST_F(WsSites, SegmentFormsOfOneAddressMatch) {
    const uint32_t forms[] = {0x80012340, 0x00012340, 0xA0012340};
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(forms, 3), 1);
    for (uint32_t a : forms)
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(a), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80012344), 0);
    // A null list counts as empty whatever the count says. The call returns 0 and also clears the
    // table, which the next lookup confirms.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(nullptr, 5), 0);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80012340), 0);
}

// Callers may pass addresses in any order: the list runs from high to low, and all three must
// still be found by the lookup.
TEST_F(WsSites, BiasLowerSortsDescendingInput) {
    const uint32_t sites[] = {0x80000300, 0x80000200, 0x80000100};
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(sites, 3), 3);
    for (uint32_t a : sites)
        EXPECT_EQ(psx_ws_is_cull_bias_lower_site(a), 1);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
}

// The setter returns the width now in force. A width of 0 selects 320, and an explicit 256
// replaces it for psx_ws_clip_edge_width() too.
TEST_F(WsSites, ClipEdgeWidthDefaultsTo320) {
    const uint32_t site = 0x80001000;
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(&site, 1, 0), 320);
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(&site, 1, 256), 256);
    EXPECT_EQ(psx_ws_clip_edge_width(), 256);
    // The site was registered as 0x80001000; the physical form finds the same entry.
    EXPECT_EQ(psx_ws_is_cull_clip_edge_x_load_site(0x00001000), 1);
}

TEST_F(WsSites, KeyedTablesMatchAddressAndWord) {
    // The key is the instruction word expected at the address, here sltu v0, v0, v1. A site
    // applies only when both match, so other code loaded at the same address is left alone.
    const uint32_t addr[] = {0x80020000}, key[] = {0x0043102B}, mask[] = {3};
    gpu_ws_set_masked_reject_sites(addr, key, mask, 1);
    gpu_ws_set_packed_x_sites(addr, key, 1);
    wide_gameplay();
    int out = -1;
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x80020000, 0x0043102B, 0, 320 << 16, &out), 1);
    // Same address, but the word differs in its last digit, so the call returns 0 to say that it
    // did not handle the compare.
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x80020000, 0x0043102C, 0, 320 << 16, &out), 0);
    // With the margin active the stored mask decides: 12 & 3 is 0, so there is no reject, although
    // the passed result was 1.
    EXPECT_EQ(psx_ws_masked_reject_site(0x80020000, 0x0043102B, 12, 1), 0);
    // 13 & 3 is 1, so the site rejects even though the passed result was 0.
    EXPECT_EQ(psx_ws_masked_reject_site(0x80020000, 0x0043102B, 13, 0), 1);
    // No entry exists at this address, so the passed result 1 comes back untouched.
    EXPECT_EQ(psx_ws_masked_reject_site(0x80020004, 0x0043102B, 12, 1), 1);

    ::testing::internal::CaptureStderr();
    // One vector can serve as addresses, keys and masks because the count of 257 gets the call
    // refused before its contents matter.
    std::vector<uint32_t> many(257, 0x80020000);
    gpu_ws_set_masked_reject_sites(many.data(), many.data(), many.data(), 257);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fenwarp: invalid masked reject site count 257\n");
    EXPECT_EQ(g_ws_sites.process.ws_masked_reject_n, 1); // unchanged
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
}

TEST_F(WsSites, SxyGroupsSkipBadCountsAndCheckTheirCode) {
    // Each group owns four consecutive slots in the address, key and register arrays. A count of 5
    // cannot fit, so group 0 is skipped; group 1 uses slots 4 to 6, and its place in the arrays
    // must not shift because of the skip.
    const int counts[] = {5, 3};
    uint32_t addresses[8] = {0, 0, 0, 0, 0x80000010, 0x80000014, 0x80000018, 0};
    uint32_t keys[8] = {0, 0, 0, 0, 0xAAAA, 0xBBBB, 0xCCCC, 0};
    const int regs[8] = {0, 0, 0, 0, 33, 9, 10, 0};
    // The gate is one more address and word per group. Group 1 is active only while 0x80000100
    // holds 0x77.
    const uint32_t gates[2] = {0, 0x80000100}, gate_values[2] = {0, 0x77};
    gpu_ws_set_sxy_cull_sites(counts, addresses, keys, regs, gates, gate_values, 2);
    ASSERT_EQ(g_ws_sites.process.g_psx_ws_sxy_cull_n, 1);
    // Static storage lets the reader lambda use the array without a capture.
    static uint32_t code[0x200];
    code[0x10 / 4] = 0xAAAA;
    code[0x14 / 4] = 0xBBBB;
    code[0x18 / 4] = 0xCCCC;
    code[0x100 / 4] = 0x77;
    // The mask maps an address to a byte offset below 0x800, so the index stays within the 0x200
    // words: 0x80000014 becomes 0x14 / 4 = 5.
    const WsCodeReader reader = [](uint32_t a) { return code[(a & 0x7FF) / 4]; };
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80000010, 0xAAAA, reader), 1); // 33 masked to 5 bits
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80000014, 0xBBBB, reader), 9);
    code[0x18 / 4] = 0xDDDD; // another vertex site changed
    // The queried site itself still holds 0xBBBB. The lookup checks the code at all vertex sites
    // of the group, and a single changed word makes it return 0, meaning no register.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80000014, 0xBBBB, reader), 0);
    // The vertex word is restored first, so that the closed gate alone explains the next 0.
    code[0x18 / 4] = 0xCCCC;
    code[0x100 / 4] = 0x78; // gate closed
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80000014, 0xBBBB, reader), 0);
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(WsSites, NativeWideNclipSettersValidateWholeCalls) {
    const uint32_t addr[] = {0x80030000, 0x80030010};
    const uint32_t blez_ok[] = {0x18400005, 0x18600002};
    // The second word is a BLEZ whose rs field is 0, the zero register. It cannot be testing an
    // NCLIP result, so the setter refuses it.
    const uint32_t blez_zero_rs[] = {0x18400005, 0x18000002};
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(addr, blez_ok, 2), 1);
    EXPECT_EQ(g_ws_sites.process.ws_nclip_zero_n, 2);
    // The first entry is valid, yet the call stores nothing: one bad entry rejects the whole list
    // and the earlier two sites stay.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(addr, blez_zero_rs, 2), 0);
    // 0x80030012 is not a multiple of 4, so it cannot be the address of a MIPS instruction.
    const uint32_t misaligned[] = {0x80030000, 0x80030012};
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(misaligned, blez_ok, 2), 0);
    EXPECT_EQ(g_ws_sites.process.ws_nclip_zero_n, 2);

    const uint32_t branches[] = {0x04400003, 0x1C400004}; // BLTZ, BGTZ
    // For the REGIMM opcode the rt field selects the kind of branch. 0 is BLTZ; a 2 there is not
    // accepted.
    const uint32_t bad[] = {0x04420003, 0x1C400004};      // REGIMM rt = 2
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(addr, bad, 2), 0);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(addr, branches, 2), 1);
    // This call must come after the sites are set, since it picks one that is already registered.
    // 0x1C400005 is also a BGTZ, but it differs from the stored word and is refused.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80030010, 0x1C400004), 1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80030010, 0x1C400005), 0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
}

// ---- Rules ----

using WsRules = WsTest;

// With a margin of 0 the helpers must reproduce the plain instruction: 319 < 320 gives 1, and -1
// compared unsigned with 5 gives 0. The same calls change their answers in WidenedResults.
TEST_F(WsRules, VanillaWithoutMargin) {
    ASSERT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(319, 320), 1);
    EXPECT_EQ(psx_ws_cull_slti(320, 320), 0);
    EXPECT_EQ(psx_ws_cull_bltz(-1), 1);
    EXPECT_EQ(psx_ws_cull_bgez(0), 1);
    EXPECT_EQ(psx_ws_cull_lui_hi(0x0140), 0x01400000);
    EXPECT_EQ(psx_ws_cull_sltu_band(-1, 5), 0);
    EXPECT_EQ(psx_ws_screen_x_bound(-7), -7);
    EXPECT_EQ(psx_ws_xclip_bound(99), 99);
    EXPECT_EQ(psx_ws_masked_reject(12, 3), 1);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 1);
    EXPECT_EQ(psx_ws_depth_bound(1000), 1000);
    // These two still look at the low half of their operand only.
    EXPECT_EQ(psx_ws_cull_sltiu(0x10005, 6), 1);
    // The low half of 0x10005 is 5, so 5 < 6 holds. A compare of the full value, 65541, would give
    // 0.
    EXPECT_EQ(psx_ws_cull_vxrange(0x10005, 6), 1);
}

TEST_F(WsRules, WidenedResults) {
    wide_gameplay();
    // The expected values below are built on this margin, so a different one stops the test. At
    // 16:9 a width of 320 grows to 426, and half of the extra 106 is 53.
    ASSERT_EQ(psx_ws_x_margin(), 53);
    // The right bound becomes 320 + 53 = 373, so 370 is still inside and 380 is not.
    EXPECT_EQ(psx_ws_cull_slti(370, 320), 1);
    EXPECT_EQ(psx_ws_cull_slti(380, 320), 0);
    // The left bound moves from 0 to -53. -53 itself still counts as on screen, and -54 is the
    // first value outside.
    EXPECT_EQ(psx_ws_cull_bltz(-50), 0);
    EXPECT_EQ(psx_ws_cull_bltz(-60), 1);
    EXPECT_EQ(psx_ws_cull_bgez(-53), 1);
    EXPECT_EQ(psx_ws_cull_bgez(-54), 0);
    // This form takes x in the high half of the word, so the same -53 and -54 limits are tested
    // after a shift by 16.
    EXPECT_EQ(psx_ws_cull_bltz_hi(-(53 << 16)), 0);
    EXPECT_EQ(psx_ws_cull_bltz_hi(-(54 << 16)), 1);
    // The immediate is a signed upper half that moves away from zero: 320 becomes 373 and -64
    // becomes -117. Zero has no side to move to and stays 0.
    EXPECT_EQ(psx_ws_cull_lui_hi(0x0140), (320 + 53) << 16);
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFFC0), static_cast<int>(0xFF8B0000u)); // (-64 - 53) << 16
    EXPECT_EQ(psx_ws_cull_lui_hi(0), 0);
    // Only values lying on an edge move. 0 goes to -53 and 320 goes to 373, while 100 lies between
    // them and is kept.
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), -53);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373);
    EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100);
    // Depth bounds scale by 4/3 and are cut towards zero, so positive and negative bounds stay
    // symmetric.
    EXPECT_EQ(psx_ws_depth_bound(1000), 1333);
    EXPECT_EQ(psx_ws_depth_bound(-1000), -1333);
    EXPECT_EQ(psx_ws_masked_reject(12, 3), 0);
    EXPECT_EQ(psx_ws_screen_x_bound(-7), -60);
    EXPECT_EQ(psx_ws_screen_x_bound(7), 60);
    EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
    EXPECT_EQ(psx_ws_player_x_bound(320), 426);
    // A plane normal's x shrinks by the inverse ratio, 1000 * 3/4, where the bounds grow.
    EXPECT_EQ(psx_ws_plane_nx(1000), 750);
    // The largest signed int takes the place of the bound, so no signed x can exceed it.
    EXPECT_EQ(psx_ws_xclip_bound(99), 0x7FFFFFFF);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0);
    // The factor is (160 + 53) / 160, so 100 * 213 / 160 gives 133 after truncation.
    EXPECT_EQ(psx_ws_cull_scale(100, 160), 133);
    // The margin is added before the unsigned compare. -53 becomes 0 and passes; -60 becomes -7,
    // which is huge as unsigned and fails.
    EXPECT_EQ(psx_ws_cull_sltiu(-60, 320), 0);
    EXPECT_EQ(psx_ws_cull_sltiu(-53, 320), 1);
    // The band's lower limit is four margins, 4 * 53 = 212, and is inclusive.
    EXPECT_EQ(psx_ws_cull_sltu_band(-212, 320), 1);
    EXPECT_EQ(psx_ws_cull_sltu_band(-213, 320), 0);
    // 0xFFFF is -1 as a signed half, within the margin, so bit 15 of the AND result 0xFFF0 is
    // cleared and it no longer reads as negative.
    EXPECT_EQ(psx_ws_cull_sxy_and(0xFFFFFFF0, 0xFFFF), 0x7FF0);
    EXPECT_EQ(psx_ws_cull_sxy_and(0xFFF0, 0xFF00), 0xFF00); // b below -m: unchanged
    EXPECT_EQ(psx_ws_activation_margin(), 53);
    // Guard pixels add to the margin for activation: 53 + 10 = 63.
    gpu_ws_set_activation_guard_pixels(10);
    EXPECT_EQ(psx_ws_activation_margin(), 63);
}

TEST_F(WsRules, PackedXWidensThePackedCompare) {
    const uint32_t addr[] = {0x80040000}, key[] = {0x0085102B};
    gpu_ws_set_packed_x_sites(addr, key, 1);
    wide_gameplay();
    // The cases sit on both sides of each limit. x passes from -53 up to 372, that is -53 <= x <
    // 320 + 53.
    const struct {
        int x;
        int want;
    } cases[] = {{-53, 1}, {-54, 0}, {372, 1}, {373, 0}};
    for (const auto& c : cases) {
        int out = -1;
        // Multiplying by 65536 places x in the high half without left-shifting a negative value.
        ASSERT_EQ(psx_ws_cull_packed_x_site(addr[0], key[0], c.x * 65536, 320 << 16, &out), 1);
        EXPECT_EQ(out, c.want) << c.x;
        // The value form that generated code calls at its compiled-in sites.
        EXPECT_EQ(psx_ws_cull_packed_x(c.x * 65536, 320 << 16), c.want) << c.x;
    }
    int out = -1;
    psx_ws_cull_packed_x_site(addr[0], key[0], (400 << 16) | 1, 320 << 16, &out);
    EXPECT_EQ(out, 0); // low half set: plain unsigned compare
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
}

TEST_F(WsRules, CullScaleAndKeepSites) {
    const uint32_t addr[] = {0x80050000}, slt[] = {0x0085102A}, ops[] = {1}, half[] = {160};
    // Both tables are given the same address and word, so the order of the clearing calls below
    // decides which one is being tested.
    gpu_ws_set_cull_scale_sites(addr, slt, ops, half, 1);
    const uint32_t keep[] = {1};
    gpu_ws_set_cull_keep_sites(addr, slt, keep, 1);
    wide_gameplay();
    int out = -1;
    // b scales to 110 * 213 / 160 = 146.
    ASSERT_EQ(psx_ws_cull_scale_site(addr[0], slt[0], 140, 110, &out), 1);
    // The unscaled compare 140 < 110 would give 0; the scaled bound of 146 turns it into 1.
    EXPECT_EQ(out, 1);
    // The compare stays strict, so 146 < 146 gives 0.
    ASSERT_EQ(psx_ws_cull_scale_site(addr[0], slt[0], 146, 110, &out), 1);
    EXPECT_EQ(out, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    // The site replaces the passed result 0 with its stored keep value 1.
    EXPECT_EQ(psx_ws_cull_keep_site(addr[0], slt[0], 0, &out), 1);
    EXPECT_EQ(out, 1);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
}

TEST_F(WsRules, AutomaticHookTests) {
    // Builds slti v0, a0, imm, so that only the immediate varies between the sequences.
    auto slti = [](uint32_t imm) { return (10u << 26) | (4u << 21) | (2u << 16) | imm; };
    const uint32_t bltz = 0x04400003; // bltz v0
    const uint32_t addu = 0x00A61021; // addu v0, a1, a2
    const uint32_t subu = 0x00A61823; // subu v1, a1, a2
    const uint32_t subu_other = 0x00E61823;
    // A function counts as having a screen cull only when both immediates, 224 and 320, occur in
    // it. Shortening the count to 2 hides the second one.
    const uint32_t with_both[] = {slti(224), 0, slti(320)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(with_both, 3), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(with_both, 2), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(with_both, 0), 0);

    // Here a following slti against a screen width is enough to accept the BLTZ. Without one, as
    // in the next array, it is left alone.
    const uint32_t direct[] = {bltz, slti(321)};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 0), 1);
    const uint32_t alone[] = {bltz, 0};
    EXPECT_EQ(psx_ws_cull_bltz_at(alone, 2, 0), 0);
    // The BLTZ tests a1 + a2, and the later subtraction forms a1 - a2 before the width compare.
    // The repeated operands link the two halves of a test around one centre.
    const uint32_t sequence[] = {addu, bltz, 0, subu, 0, slti(320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(sequence, 6, 1), 1);
    // The subtraction now starts from a3 instead of a1, so it belongs to another value and the
    // link is broken.
    const uint32_t mismatched[] = {addu, bltz, 0, subu_other, 0, slti(320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(mismatched, 6, 1), 0);
    // Index 6 equals the word count, so it lies past the end and yields 0.
    EXPECT_EQ(psx_ws_cull_bltz_at(sequence, 6, 6), 0);

    // The list replaces the accepted widths instead of adding to them: once 256 is set, 320 no
    // longer matches. The second call puts 320 and 321 back for later tests.
    const int widths[] = {256};
    gpu_ws_set_cull_imms(widths, 1, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    const int defaults[] = {320, 321};
    gpu_ws_set_cull_imms(defaults, 2, nullptr, 0);
    gpu_ws_set_auto_hooks(5, 0);
    // Any nonzero setting reads back as 1; 5 was passed in.
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    gpu_ws_set_auto_hooks(0, 0);
}

TEST_F(WsRules, NclipBranchKeepsVanillaWithoutAPreciseZero) {
    const uint32_t addr[] = {0x80060000}, blez[] = {0x18400005};
    psx_mod_set_native_wide_nclip_zero_sites(addr, blez, 1);
    wide_gameplay();
    gpu_ws_set_precise_nclip(1);
    // The last argument is the branch result of the original code. It comes back unchanged for the
    // nonzero value 7, and also for 0 when no precise sign can settle it, so the rescue counter
    // stays 0.
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], blez[0], 7, 1), 1);
    EXPECT_EQ(psx_ws_nclip_branch(addr[0], blez[0], 0, 1), 1); // no precise sign available
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
}

// ---- Angles and the aspect cone ----

using WsCone = WsTest;

TEST_F(WsCone, AngleWidening) {
    // 4096 units make a full turn, so 512 is 45 degrees. The tangent is scaled by 213 / 160:
    // atan(1.33125) is about 53.1 degrees, or 604 units. 1023 is the ceiling just below 90
    // degrees, where the tangent has no limit, and the negative input ends there too.
    const struct {
        int angle, m, want;
    } cases[] = {{512, 53, 604}, {256, 53, 329},   {0, 53, 0},
                 {-5, 53, 1023}, {1023, 53, 1023}, {512, 0, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.m), c.want) << c.angle << " " << c.m;

    const uint32_t addr[] = {0x80070000}, key[] = {0x24050200}; // addiu a1, zero, 512
    gpu_ws_set_angle_sites(addr, key, 1);
    int out = 0;
    // At 4:3 the site still reports a match but delivers the angle from its own instruction,
    // counted as an identity.
    EXPECT_EQ(psx_ws_angle_site(addr[0], key[0], &out), 1);
    EXPECT_EQ(out, 512); // 4:3
    EXPECT_EQ(g_ws_cone.stats.ws_angle_43_identity, 1u);
    wide_gameplay();
    EXPECT_EQ(psx_ws_angle_site(addr[0], key[0], &out), 1);
    EXPECT_EQ(out, 604);
    EXPECT_EQ(g_ws_cone.stats.ws_angle_max_widened, 604u);
    EXPECT_EQ(psx_ws_angle_site(addr[0], key[0] + 1, &out), 0);
}

// Registers one cone site and places its forward vector and queue counter in emulated RAM, where
// the tests can change them.
class WsConeSites : public WsTest {
  protected:
    static constexpr uint32_t kSite = 0x80080000;
    static constexpr uint32_t kForward = 0x80000400;
    static constexpr uint32_t kQueueCount = 0x80000500;

    // 724 is about 1024 * cos(45 degrees). Tests needing margin must call wide_gameplay() after
    // this.
    void configure(int guard, int threshold = 724) {
        const int addresses[] = {static_cast<int>(kSite)};
        const int keys[] = {0x2841002A};
        const int thresholds[] = {threshold};
        const int objects[] = {4}, xs[] = {5}, zs[] = {6}, ys[] = {7}, guards[] = {guard};
        const int queue_addrs[] = {static_cast<int>(kQueueCount), 0, 0};
        const int caps[] = {40, 0, 0}, masks[] = {1, 0, 0};
        gpu_ws_set_aspect_cone(addresses, keys, thresholds, objects, xs, zs, ys, guards, 1,
                               static_cast<int>(kForward), nullptr, 0, 40, 8, queue_addrs, caps,
                               masks);
        poke16(0x400, 0);    // fx
        poke16(0x402, 4096); // fz: looking along +z
        poke16(0x404, 0);    // fy
    }
    // A result of 1 rejects the object and 0 keeps it. Depth is fixed at 1000, so x alone moves
    // the object across the cone's edge.
    static int decide(uint32_t object, int x, int vanilla = 1) {
        return psx_ws_aspect_cone_result(kSite, vanilla, object, x, 1000, 0);
    }
};

TEST_F(WsConeSites, VanillaKeepAndFourThreeIdentity) {
    configure(0);
    EXPECT_EQ(decide(0x80100000, 5000, 1), 1); // margin 0: vanilla
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.identity_43, 1u);
    wide_gameplay();
    // The original test already kept this object, so the cone is not consulted even though x 5000
    // is far outside. The cone can only rescue rejected objects.
    EXPECT_EQ(decide(0x80100000, 5000, 0), 0);
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.vanilla_keep, 1u);
}

TEST_F(WsConeSites, VisibleOutsideAndHysteresis) {
    configure(0);
    wide_gameplay();
    // This call also records the object as visible, which the next one depends on. With a margin
    // of 53 the edge at depth 1000 lies near 1000 * 213 / 160 = 1331.
    EXPECT_EQ(decide(0x80100000, 1000), 0); // inside the widened cone
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.visible_keep, 1u);
    // The visible object drifts past the edge but within the hysteresis band.
    EXPECT_EQ(decide(0x80100000, 1500), 0);
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.hysteresis_keep, 1u);
    // One never seen at that position is rejected.
    EXPECT_EQ(decide(0x80200000, 1500), 1);
    // The position is the same 1500, but this object has no earlier visible record, so the
    // hysteresis band does not apply.
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.outside_reject, 1u);
    uint32_t dbg[18] = {};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, dbg), 1);
    EXPECT_EQ(dbg[0], (kSite & 0x1FFFFFFF) | 0x80000000u);
    EXPECT_EQ(dbg[2], 3u); // calls
}

TEST_F(WsConeSites, InvalidThresholdOrForwardFailsEveryTest) {
    // The count is 1 in both passes, so the setup calls must start the counters afresh. The object
    // is straight ahead at x 0, where a valid threshold would keep it.
    for (int t : {0, 1024}) {
        configure(0, t);
        wide_gameplay();
        EXPECT_EQ(decide(0x80100000, 0), 1) << t;
        EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.outside_reject, 1u);
    }
    // A forward vector without an x or z part gives no heading, so the point is reported as
    // outside.
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 0, 4096, 724, 0), 0);
}

TEST_F(WsConeSites, QueueGuardRejectsNearCapacity) {
    configure(1);
    wide_gameplay();
    // x 1400 lies between the two edges, about 1331 for margin 53 and 1456 for margin 73. Only the
    // guard pixels can keep it, which is where the queue check applies.
    gpu_ws_set_cull_guard_pixels(20); // margin 73, guard cone 53
    // The capacity is 40 with 8 places held back, so 32 is the first count that rejects and 31 the
    // last that keeps.
    poke16(0x500, 32);
    EXPECT_EQ(decide(0x80100000, 1400), 1);
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.queue_reject, 1u);
    poke16(0x500, 31);
    EXPECT_EQ(decide(0x80100000, 1400), 0);
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_counters.guard_keep, 1u);
    // The high-water mark keeps the largest count seen, although the counter has since dropped to
    // 31.
    EXPECT_EQ(g_ws_cone.stats.ws_aspect_cone_queue_highwater[0], 32u);
    EXPECT_EQ(decide(0, 1400), 1); // no object pointer
}

TEST_F(WsConeSites, NinthObjectOverwritesTheLeastRecentlySeen) {
    configure(0);
    wide_gameplay();
    // Objects 2 KiB apart hash to the same slot; each is seen once, one frame apart.
    for (uint32_t i = 0; i < 8; ++i) {
        // Distinct frames give the eight records an order of age, with object 0 the oldest at
        // frame 100.
        s_frame_count = 100 + i;
        decide(0x80100000 + i * 0x800, 1000); // visible
    }
    s_frame_count = 110;
    decide(0x80100000 + 8 * 0x800, 1000);
    // Object 0 lost its record: at the hysteresis position it is now rejected, object 1 is not.
    EXPECT_EQ(decide(0x80100000, 1500), 1);
    // This object was last seen in frame 102, so its record outlived the replacement and
    // hysteresis still keeps it.
    EXPECT_EQ(decide(0x80100000 + 0x800 * 2, 1500), 0);
}

} // namespace
