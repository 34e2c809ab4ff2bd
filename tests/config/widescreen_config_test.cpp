// game.toml [widescreen]: top-level keys, [widescreen.cull], SXY fold sites, the aspect cone and
// the bg2d, backdrop and dome tables.
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game_toml_fixture.h"

using namespace FenwarpV4;
using config_test::GameTomlFile;

namespace {

// Both members are borrowed pointers, so a std::string behind one must outlive the expect_errors
// call. The message is used as a format string, so a literal brace in it would have to be doubled.
struct ErrorCase {
    const char* toml;
    const char* message; // "{}" stands for the game.toml path
};

// Runs each document through the loader and compares the whole message, so wording, prefix and the
// order of checks are all pinned. A document that loads yields "(no error)", which then shows up
// as a mismatch.
void expect_errors(const GameTomlFile& game, const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        // fmt::runtime is needed because the format string is not a compile-time constant. A
        // message without "{}" ignores the path argument and comes out unchanged, which suits the
        // errors that carry no file name.
        const std::string expected = fmt::format(fmt::runtime(c.message), game.path_text());
        EXPECT_EQ(game.error(c.toml), expected) << c.toml;
    }
}

// Encodes the MIPS instruction `and rd, rs, rt`, with arguments in assembler order rather than bit
// order. For example, and_word(8, 2, 9) gives 0x00494024: rs 2 from bit 21, rt 9 from bit 16, rd 8
// from bit 11 and function 0x24.
uint32_t and_word(uint32_t rd, uint32_t rs, uint32_t rt) {
    return (rs << 21) | (rt << 16) | (rd << 11) | 0x24u;
}
// Encodes a MIPS branch with a fixed offset of 5. Opcode 4 is beq and 5 is bne, so branch_word(4,
// 8, 0) gives 0x11000005, `beq $8, $zero`.
uint32_t branch_word(uint32_t op, uint32_t rs, uint32_t rt) {
    return (op << 26) | (rs << 21) | (rt << 16) | 5u;
}

// Key/value lines of one TOML table; values are written as given.
using Keys = std::map<std::string, std::string>;

// The header must bring its own brackets and string values their own quotes. The map emits keys in
// sorted order, which is harmless because key order inside a TOML table has no meaning.
std::string table(const std::string& header, const Keys& keys) {
    std::string text = header + "\n";
    for (const auto& [k, v] : keys)
        text += k + " = " + v + "\n";
    return text;
}

// Takes the base by value, so shared constants such as kCone stay unchanged between cases. An
// empty value removes the key, which is how a missing key can be expressed; any other value
// replaces or adds one.
Keys with(Keys base, const Keys& changes) {
    for (const auto& [k, v] : changes) {
        if (v.empty())
            base.erase(k);
        else
            base[k] = v;
    }
    return base;
}

// The quotes are part of the result because addresses and instruction words are TOML strings
// holding hex digits, not TOML integers.
std::string hex(uint32_t v) {
    return fmt::format("\"{:08X}\"", v);
}

} // namespace

TEST(ConfigWidescreen, DefaultsWithoutTheTable) {
    GameTomlFile game;
    // A missing table and an empty one must give the same configuration, so both go through the
    // same checks.
    for (const char* rest : {"", "[widescreen]\n"}) {
        const GameConfig c = game.load(rest);
        EXPECT_TRUE(c.ws_native_wide);
        EXPECT_TRUE(c.ws_offer);
        EXPECT_FALSE(c.ws_offer_ultrawide || c.ws_adaptive_view || c.ws_full_2d ||
                     c.ws_auto_ui_in_place || c.ws_auto_ui_proportional || c.ws_nw_full_mirror);
        EXPECT_EQ(c.ws_sprite_anchor_addr, 0u);
        EXPECT_TRUE(c.ws_sprite_tag_funcs.empty() && c.ws_signed_x_bound.empty() &&
                    c.ws_cull_bias_sites.empty() && c.ws_cull_sxy.empty() &&
                    c.ws_aspect_cone_sites.empty() && c.ws_backdrop_x_sites.empty());
        // These defaults are not empty. A document that wants no widths at all has to write an
        // explicit empty list, as the cull test does with screen_w_imms.
        EXPECT_EQ(c.ws_cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
        EXPECT_EQ(c.ws_cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
        EXPECT_EQ(c.ws_aspect_cone_forward_offsets, (std::array<uint32_t, 3>{0, 2, 4}));
        EXPECT_EQ(c.ws_bg2d_layer_base, 0x800971F8u);
        EXPECT_EQ(c.ws_bg2d_ring_base, 0x800A21B8u);
        EXPECT_EQ(c.ws_bg2d_ring_cols, 64u);
        EXPECT_EQ(c.ws_bg2d_layer_count, 3u);
        EXPECT_EQ(c.ws_bg2d_layer_struct_stride, 84u);
        EXPECT_EQ(c.ws_bg2d_packet_cap, 1000u);
    }
}

TEST(ConfigWidescreen, TopLevelValues) {
    GameTomlFile game;
    const GameConfig c = game.load(
        "[widescreen]\nsprite_tag_funcs = [\"80012000\", \"0x80011000\", \"80012000\"]\n"
        "sprite_anchor_addr = \"800F0000\"\nauto_ui_anchor = \"in_place\"\n"
        "auto_ui_size = \"proportional\"\ngameplay_state_addr = \"0\"\n"
        "gameplay_state_values = [\"1\", \"2\"]\nnative_wide = false\n"
        "nw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"20\"\n"
        "nw_textured_edge_scale = 400\noffer = false\nadaptive_view = true\n"
        "[[widescreen.signed_x_bound]]\naddress = \"80030000\"\nexpected = \"3C01FFC0\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"80030004\"\nexpected = \"2401FFC0\"\n"
        "[[widescreen.signed_x_bound]]\naddress = \"80030008\"\nexpected = \"3C000000\"\n");
    // Order and duplicates are kept as written, and the 0x prefix is optional. Code using the list
    // can't assume it is sorted or unique.
    EXPECT_EQ(c.ws_sprite_tag_funcs, (std::vector<uint32_t>{0x80012000, 0x80011000, 0x80012000}));
    EXPECT_EQ(c.ws_sprite_anchor_addr, 0x800F0000u);
    EXPECT_TRUE(c.ws_auto_ui_in_place);
    EXPECT_TRUE(c.ws_auto_ui_proportional);
    // Address 0 is accepted here because the key and its values are both present. The pairing rule
    // looks at whether the keys exist, not at whether the address is non-zero.
    EXPECT_EQ(c.ws_gameplay_state_addr, 0u);
    EXPECT_EQ(c.ws_gameplay_state_values, (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(c.ws_native_wide);
    // The text "10" is read as hexadecimal, giving 16, although it has no prefix.
    EXPECT_EQ(c.ws_nw_left_hud_packet_lo, 0x10u);
    EXPECT_EQ(c.ws_nw_left_hud_packet_hi, 0x20u);
    // 400 is the upper end of the allowed range, and the failure test below refuses 401.
    EXPECT_EQ(c.ws_nw_textured_edge_scale, 400);
    EXPECT_FALSE(c.ws_offer);
    EXPECT_TRUE(c.ws_adaptive_view);
    // The three words are LUI with 0xFFC0, ADDIU from $zero with -64, and LUI into $zero with 0.
    // The last loads although an ADDIU with the same target or immediate is refused, so those two
    // rules don't apply to LUI.
    ASSERT_EQ(c.ws_signed_x_bound.size(), 3u);
    EXPECT_EQ(c.ws_signed_x_bound[1].expected, 0x2401FFC0u);
}

// Each document breaks a rule of the top-level keys or the signed_x_bound table. Equal packet
// bounds of 5 count as an empty range, so the upper bound is exclusive.
TEST(ConfigWidescreen, TopLevelFailures) {
    GameTomlFile game;
    // The refused signed_x_bound words are 0000002A, an SLT; 24410040, an ADDIU reading $2;
    // 34000040, an ORI into $zero; and 24010000, an ADDIU with immediate 0. Addresses 0x80030000
    // and 0x00030000 count as duplicates because the segment bits are left out of the comparison,
    // while the message prints the second address as written.
    expect_errors(
        game,
        {
            {"[widescreen]\nsprite_tag_funcs = [\"80011000\"]\nsprite_anchor_addr = \"0\"",
             "{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
            {"[widescreen]\nauto_ui_anchor = \"Edges\"",
             "{}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
            {"[widescreen]\nauto_ui_size = \"big\"",
             "{}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got "
             "\"big\""},
            {"[widescreen]\ngameplay_state_addr = \"80010000\"",
             "{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set "
             "together"},
            {"[widescreen]\ngameplay_state_addr = \"1\"\ngameplay_state_values = []",
             "{}: [widescreen] gameplay_state_values must not be empty"},
            {"[widescreen]\nnw_left_hud_packet_hi = \"1\"",
             "{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set "
             "together"},
            {"[widescreen]\nnw_left_hud_packet_lo = \"5\"\nnw_left_hud_packet_hi = \"5\"",
             "{}: [widescreen] nw_left_hud_packet range is empty or reversed"},
            {"[widescreen]\nnw_textured_edge_scale = 99",
             "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
            {"[widescreen]\nnw_textured_edge_scale = 401",
             "{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
            {"[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"0000002A\"",
             "{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
            {"[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"24410040\"",
             "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
            {"[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"34000040\"",
             "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
            {"[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"24010000\"",
             "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed "
             "screen edge"},
            {"[[widescreen.signed_x_bound]]\naddress = \"80030000\"\nexpected = \"3C010001\"\n"
             "[[widescreen.signed_x_bound]]\naddress = \"00030000\"\nexpected = \"3C010001\"",
             "{}: duplicate [[widescreen.signed_x_bound]] address 0x00030000"},
            {"[widescreen]\nsprite_tag_funcs = [\"zz\"]",
             "config field 'widescreen.sprite_tag_funcs': expected hex string, got 'zz' (stoul)"},
        });
    // Wrong TOML types fail with the library's own error.
    EXPECT_NE(game.error("[widescreen]\ncull = 5"), "(no error)");
    // These checks ask for some error and leave the text open, since the wording belongs to the
    // TOML library and may change with it.
    EXPECT_NE(game.error("[widescreen]\nbg2d = [1]"), "(no error)");
    EXPECT_NE(game.error("[widescreen]\noffer = \"yes\""), "(no error)");
    // Here the type is right but the entry has no expected key, which must fail as well.
    EXPECT_NE(game.error("[widescreen]\nsigned_x_bound = [{address = \"0\"}]"), "(no error)");
}

TEST(ConfigWidescreen, CullListsAndScalars) {
    GameTomlFile game;
    GameConfig c = game.load("[widescreen.cull]\nbias_sites = [\"80010000\", \"80010000\"]\n"
                             "bgez_sites = [\"80020000\"]\nclip_edge_width = 1024\n"
                             "guard_pixels = 256\nscreen_w_imms = []\nscreen_h_imms = [\"F0\"]\n"
                             "auto_backdrop = true\n");
    // Plain site lists keep duplicates, unlike the site tables below, where a repeated address is
    // an error.
    EXPECT_EQ(c.ws_cull_bias_sites, (std::vector<uint32_t>{0x80010000, 0x80010000}));
    EXPECT_EQ(c.ws_cull_bgez_sites, (std::vector<uint32_t>{0x80020000}));
    // 1024 and, for the guard, 256 are the largest accepted values. CullFailures tries one more
    // than each.
    EXPECT_EQ(c.ws_cull_clip_edge_width, 1024);
    EXPECT_EQ(c.ws_cull_guard_pixels, 256);
    // An explicit empty list replaces the default of 320 and 321 instead of falling back to it.
    EXPECT_TRUE(c.ws_cull_screen_w_imms.empty());
    EXPECT_EQ(c.ws_cull_screen_h_imms, (std::vector<uint32_t>{0xF0}));
    EXPECT_TRUE(c.ws_cull_auto_backdrop);

    // One valid entry of each instruction shape: 14400003 is BNE $2,$zero, 04400003 is BLTZ $2,
    // 0043082B is SLTU, 2C410010 is SLTIU and 0043082A is SLT. The keep entry sits at an odd
    // address and still loads, so alignment is not required there. The angle word 240003FF carries
    // 1023, the largest immediate allowed.
    c = game.load("[widescreen.cull]\n"
                  "masked_reject = [{address = \"80010000\", expected = \"14400003\", "
                  "reject_mask = \"8000\"}, {address = \"80010004\", expected = \"04400003\", "
                  "reject_mask = \"1\"}]\n"
                  "packed_x = [{address = \"80010000\", expected = \"0043082B\"}]\n"
                  "keep = [{address = \"80010001\", expected = \"2C410010\", result = 1}]\n"
                  "scale = [{address = \"80010000\", expected = \"0043082A\", operand = \"rt\", "
                  "half_extent = 1}]\n"
                  "angle = [{address = \"80010000\", expected = \"240003FF\"}]\n");
    EXPECT_EQ(c.ws_cull_masked_reject.size(), 2u);
    EXPECT_EQ(c.ws_cull_packed_x.size(), 1u);
    ASSERT_EQ(c.ws_cull_keep.size(), 1u);
    EXPECT_EQ(c.ws_cull_keep[0].result, 1);
    ASSERT_EQ(c.ws_cull_scale.size(), 1u);
    // The text "rt" is stored as the number 1, so code reading this field compares integers and
    // not names.
    EXPECT_EQ(c.ws_cull_scale[0].operand, 1);
    EXPECT_EQ(c.ws_cull_angle.size(), 1u);
}

TEST(ConfigWidescreen, CullFailures) {
    GameTomlFile game;
    // Shared by three cases and kept in a named string, because the cases hold pointers into it.
    // These messages have no "{}", as masked_reject and packed_x errors are reported without the
    // file path.
    const std::string mr = "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero "
                           "reject_mask";
    // The two words that break this rule are 0003082B, whose rs is $zero, and 0043087B, whose low
    // bits are not those of SLTU. Both sit at an aligned address, so the word alone causes the
    // error.
    const std::string px = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    // Several rows are near misses. 04500003 differs from a valid BLTZ in its rt field, which
    // makes it BLTZAL. Angle words 24000400 and 2400FFFF carry 1024 and -1, just outside 1 to
    // 1023. The scale row with operand "RS" also has an invalid instruction word, so it pins that
    // the operand is checked first. Duplicates are found across segments: 0x80010000 and
    // 0xA0010000 name the same physical address.
    expect_errors(
        game,
        {
            {"[widescreen.cull]\nclip_edge_width = 0",
             "{}: [widescreen.cull] clip_edge_width must be 1..1024"},
            {"[widescreen.cull]\nclip_edge_width = 1025",
             "{}: [widescreen.cull] clip_edge_width must be 1..1024"},
            {"[[widescreen.cull.masked_reject]]\naddress = \"80010002\"\nexpected = "
             "\"14400003\"\nreject_mask = \"1\"",
             mr.c_str()},
            {"[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = "
             "\"04500003\"\nreject_mask = \"1\"",
             mr.c_str()},
            {"[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = "
             "\"14400003\"\nreject_mask = \"0\"",
             mr.c_str()},
            {"[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = "
             "\"14400003\"\nreject_mask = \"1\"\n[[widescreen.cull.masked_reject]]\naddress = "
             "\"A0010000\"\nexpected = \"14400003\"\nreject_mask = \"1\"",
             "duplicate masked_reject address"},
            {"[[widescreen.cull.packed_x]]\naddress = \"80010000\"\nexpected = \"0003082B\"",
             px.c_str()},
            {"[[widescreen.cull.packed_x]]\naddress = \"80010000\"\nexpected = \"0043087B\"",
             px.c_str()},
            {"[[widescreen.cull.packed_x]]\naddress = \"80010000\"\nexpected = \"0043082B\"\n"
             "[[widescreen.cull.packed_x]]\naddress = \"00010000\"\nexpected = \"0043082B\"",
             "duplicate packed_x address"},
            {"[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"24410010\"\nresult = 0",
             "{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
            {"[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"2C410010\"\nresult = -1",
             "{}: [[widescreen.cull.keep]] result must be 0 or 1"},
            {"[[widescreen.cull.keep]]\naddress = \"80000010\"\nexpected = \"2C410010\"\n"
             "result = 0\n[[widescreen.cull.keep]]\naddress = \"A0000010\"\nexpected = "
             "\"2C410010\"\nresult = 1",
             "{}: duplicate [[widescreen.cull.keep]] address 0xA0000010"},
            {"[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0\"\noperand = \"RS\"",
             "{}: [[widescreen.cull.scale]] operand must be rs or rt"},
            {"[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0043082A\"\noperand = "
             "\"rs\"\nhalf_extent = 1025",
             "{}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
            {"[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"00430824\"\noperand = "
             "\"rs\"\nhalf_extent = 4",
             "{}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
            {"[[widescreen.cull.angle]]\naddress = \"0\"\nexpected = \"24000400\"",
             "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in "
             "[1, 1023]"},
            {"[[widescreen.cull.angle]]\naddress = \"0\"\nexpected = \"2400FFFF\"",
             "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in "
             "[1, 1023]"},
            {"[[widescreen.cull.angle]]\naddress = \"80010002\"\nexpected = \"20010001\"",
             "{}: cull-angle address 0x80010002 is not instruction-aligned"},
            {"[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"20010001\"\n"
             "[[widescreen.cull.angle]]\naddress = \"00010000\"\nexpected = \"20010001\"",
             "{}: duplicate cull-angle address 0x00010000"},
            {"[widescreen.cull]\nguard_pixels = 257",
             "{}: [widescreen.cull] guard_pixels must be in [0, 256]"},
            {"[widescreen.cull]\nactivation_guard_pixels = -1",
             "{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        });
}

TEST(ConfigWidescreen, SiteTableLimits) {
    GameTomlFile game;
    // Addresses are 4 bytes apart, so they are aligned and distinct, and the number of entries is
    // the one thing that can fail. With n = 257 the last address is 0x80010400.
    auto entries = [](const char* table, int n, const char* extra) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += fmt::format("[[widescreen.cull.{}]]\naddress = \"{:08X}\"\n{}\n", table,
                                0x80010000 + 4 * i, extra);
        return text;
    };
    const char* mr = "expected = \"14400003\"\nreject_mask = \"1\"";
    const char* px = "expected = \"0043082B\"";
    // Exactly 256 entries load and one more is refused, which pins the limit as inclusive. The
    // same pair of checks follows for packed_x.
    EXPECT_EQ(game.load(entries("masked_reject", 256, mr)).ws_cull_masked_reject.size(), 256u);
    EXPECT_EQ(game.error(entries("masked_reject", 257, mr)),
              "masked_reject supports at most 256 sites");
    EXPECT_EQ(game.load(entries("packed_x", 256, px)).ws_cull_packed_x.size(), 256u);
    EXPECT_EQ(game.error(entries("packed_x", 257, px)), "packed_x supports at most 256 sites");
}

namespace {

// A valid tri fold at base A: ANDs at A, A+4, A+8 (F = 8, mask 9, vertices 2, 3, 4).
Keys tri_keys(uint32_t a) {
    // The third AND has the fold register first and the vertex second, the reverse of the second
    // AND, because both operand orders are valid. The consumer `beq $8, $zero` comes two
    // instructions after the last AND, inside the allowed distance. The register numbers in
    // vertex_regs must match those encoded in the words.
    return {{"kind", "\"tri\""},
            {"vertex_regs", "[2, 3, 4]"},
            {"fold_addresses", fmt::format("[{}, {}, {}]", hex(a), hex(a + 4), hex(a + 8))},
            {"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(8, 2, 9)),
                                          hex(and_word(8, 3, 8)), hex(and_word(8, 8, 4)))},
            {"consumer_address", hex(a + 16)},
            {"consumer_expected", hex(branch_word(4, 8, 0))}};
}

// Produces one array-of-tables entry, so joining several results with + gives a document with
// several sites.
std::string sxy(const Keys& keys) {
    return table("[[widescreen.cull.sxy]]", keys);
}

} // namespace

TEST(ConfigWidescreen, SxyFoldSites) {
    GameTomlFile game;
    const uint32_t a = 0x80020000;
    const Keys tri = tri_keys(a);
    const GameConfig c = game.load(sxy(tri));
    ASSERT_EQ(c.ws_cull_sxy.size(), 1u);
    // The kind is stored as the number of vertices, 3 for a tri, and not as the text from the
    // file.
    EXPECT_EQ(c.ws_cull_sxy[0].kind, 3);
    EXPECT_EQ(c.ws_cull_sxy[0].vertex_regs, (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(c.ws_cull_sxy[0].consumer_address, a + 16);

    // The widest quad that is accepted: the last AND at a + 60 is the sixteenth instruction
    // counted from the first. It also swaps operands where the tri doesn't, with the mask first in
    // the first AND and $zero first in the consuming bne.
    const Keys quad = {{"kind", "\"quad\""},
                       {"vertex_regs", "[2, 3, 4, 5]"},
                       {"fold_addresses", fmt::format("[{}, {}, {}, {}]", hex(a), hex(a + 4),
                                                      hex(a + 8), hex(a + 60))},
                       {"fold_expected", fmt::format("[{}, {}, {}, {}]", hex(and_word(8, 9, 2)),
                                                     hex(and_word(8, 3, 8)), hex(and_word(8, 4, 8)),
                                                     hex(and_word(8, 5, 8)))},
                       {"consumer_address", hex(a + 64)},
                       {"consumer_expected", hex(branch_word(5, 0, 8))}};
    EXPECT_EQ(game.error(sxy(quad)), "(no error)");

    // The changes are laid over the valid tri, so each case departs from a good entry in a single
    // key and the message can be tied to that key.
    struct Case {
        Keys changes;
        std::string detail; // empty: the entry is accepted
    };
    // The consumer distance is counted from the last AND at a + 8: a + 24 is four instructions
    // away and passes, a + 32 is six away and fails. A consumer at a + 8 itself fails because
    // addresses must strictly increase. In the first AND, a mask register of 3 is refused because
    // 3 is also a vertex, and the later ANDs must keep folding into register 8.
    const std::vector<Case> cases = {
        {{{"consumer_address", hex(a + 24)}}, ""},
        {{{"consumer_address", hex(a + 32)}},
         "consumer_address must be within 4 instructions of the last AND"},
        {{{"kind", "\"Tri\""}}, "kind must be \"tri\" or \"quad\""},
        {{{"vertex_regs", "[2, 0, 4]"}}, "vertex_regs: 0 is not a GPR 1..31"},
        {{{"vertex_regs", "[32, 3, 4]"}}, "vertex_regs: 32 is not a GPR 1..31"},
        {{{"fold_addresses",
           fmt::format("[{}, {}, {}, {}]", hex(a), hex(a + 4), hex(a + 8), hex(a + 12))}},
         "tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {{{"vertex_regs", "[2, 2, 3]"}}, "vertex_regs must be distinct"},
        {{{"consumer_address", hex(0xA0020010)}},
         "0xA0020010 must be word-aligned and in the segment of the first AND"},
        {{{"consumer_address", hex(a + 6)}},
         "0x80020006 must be word-aligned and in the segment of the first AND"},
        {{{"consumer_address", hex(a + 8)}}, "0x80020008 must follow 0x80020008"},
        {{{"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(8, 2, 3)),
                                        hex(and_word(8, 3, 8)), hex(and_word(8, 4, 8)))}},
         fmt::format("first AND 0x{:08X} must combine vertex register 2 with a separate mask "
                     "register",
                     and_word(8, 2, 3))},
        {{{"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(0, 2, 9)),
                                        hex(and_word(8, 3, 8)), hex(and_word(8, 4, 8)))}},
         "the AND fold must not write $zero"},
        {{{"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(8, 2, 9)),
                                        hex(and_word(7, 3, 8)), hex(and_word(8, 4, 8)))}},
         fmt::format("fold_expected 0x{:08X} must be `and r, ...` with the same destination as "
                     "the first AND",
                     and_word(7, 3, 8))},
        {{{"vertex_regs", "[2, 8, 4]"}}, "vertex register 8 is the fold register"},
        {{{"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(8, 2, 9)),
                                        hex(and_word(8, 5, 8)), hex(and_word(8, 4, 8)))}},
         fmt::format("fold_expected 0x{:08X} does not read vertex register 3", and_word(8, 5, 8))},
        {{{"fold_expected", fmt::format("[{}, {}, {}]", hex(and_word(8, 2, 9)),
                                        hex(and_word(8, 3, 9)), hex(and_word(8, 4, 8)))}},
         fmt::format("fold_expected 0x{:08X} must combine vertex register 3 with the fold "
                     "register 8",
                     and_word(8, 3, 9))},
        {{{"consumer_expected", hex(branch_word(5, 8, 9))}},
         fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register 8 against "
                     "$zero",
                     branch_word(5, 8, 9))},
    };
    // An empty detail stands for acceptance; otherwise the common prefix with path and table name
    // is added here, so the cases hold just the part that differs.
    for (const Case& tc : cases) {
        const std::string expected =
            tc.detail.empty() ? "(no error)"
                              : game.path_text() + ": [[widescreen.cull.sxy]] " + tc.detail;
        EXPECT_EQ(game.error(sxy(with(tri, tc.changes))), expected) << tc.detail;
    }

    // The span limit: a quad whose ANDs lie 64 bytes apart.
    EXPECT_EQ(game.error(sxy(
                  with(quad, {{"fold_addresses", fmt::format("[{}, {}, {}, {}]", hex(a), hex(a + 4),
                                                             hex(a + 8), hex(a + 64))},
                              {"consumer_address", hex(a + 68)}}))),
              game.path_text() + ": [[widescreen.cull.sxy]] the AND fold spans more than 16 "
                                 "instructions");
    // A later fold claiming the KSEG1 alias of an earlier consumer.
    EXPECT_EQ(game.error(sxy(tri) + sxy(tri_keys(0xA0020010))),
              game.path_text() +
                  ": [[widescreen.cull.sxy]] address 0xA0020010 is already used by another sxy "
                  "site");
}

TEST(ConfigWidescreen, SxySiteLimit) {
    GameTomlFile game;
    std::string text;
    // A step of 0x40 leaves room for a whole fold, which ends at offset 16, so no two sites share
    // an address and the overlap check can't trigger.
    for (uint32_t i = 0; i < 64; ++i)
        text += sxy(tri_keys(0x80020000 + 0x40 * i));
    EXPECT_EQ(game.load(text).ws_cull_sxy.size(), 64u);
    // The extra site continues the same spacing at 0x80021000 and is valid in itself, so the count
    // is the sole reason for the error.
    text += sxy(tri_keys(0x80020000 + 0x40 * 64));
    EXPECT_EQ(game.error(text), game.path_text() + ": [[widescreen.cull.sxy]] supports at most 64 "
                                                   "sites");
}

namespace {

// A complete valid block that the failure cases modify. The three queue lists run in parallel, one
// entry per queue, and the masks 1, 2 and 4 share no bits. The forward_offsets key is left out, so
// the default of 0, 2, 4 applies unless a case sets it.
const Keys kCone = {{"forward_addr", "\"800A0000\""},
                    {"object_type_offset", "4"},
                    {"object_reg", "16"},
                    {"x_reg", "8"},
                    {"z_reg", "9"},
                    {"y_reg", "10"},
                    {"queue_count_addrs", "[\"800B0000\", \"800B0002\", \"800B0004\"]"},
                    {"queue_capacities", "[8, 8, 8]"},
                    {"queue_type_masks", "[\"1\", \"2\", \"4\"]"}};

// SLTI $3, $2, 0x0100
const Keys kSlti = {{"address", "\"80020000\""}, {"expected", "\"28430100\""}};

// The block goes first and the sites follow as an array of tables beneath it. Passing an empty
// list gives a block without sites, which differs from leaving the argument out: that supplies one
// valid SLTI site.
std::string cone(const Keys& block, const std::vector<Keys>& sites = {kSlti}) {
    std::string text = table("[widescreen.cull.aspect_cone]", block);
    for (const Keys& s : sites)
        text += table("[[widescreen.cull.aspect_cone.sites]]", s);
    return text;
}

} // namespace

TEST(ConfigWidescreen, AspectCone) {
    GameTomlFile game;
    GameConfig c = game.load(
        cone(with(kCone, {{"forward_offsets", "[4, 0, 2]"}}), {kSlti,
                                                               {{"address", "\"80020004\""},
                                                                {"expected", "\"0043182A\""},
                                                                {"cosine_threshold", "1023"},
                                                                {"x_reg", "31"},
                                                                {"queue_guard", "\"no\""}}}));
    EXPECT_EQ(c.ws_aspect_cone_forward_offsets, (std::array<uint32_t, 3>{4, 0, 2}));
    EXPECT_EQ(c.ws_aspect_cone_object_reg, 16);
    ASSERT_EQ(c.ws_aspect_cone_sites.size(), 2u);
    // No threshold key is given for this site, so the value comes from the immediate of the SLTI
    // word 28430100, which is 0x100 or 256. The second site is an SLT, which has no immediate and
    // therefore needs the key.
    EXPECT_EQ(c.ws_aspect_cone_sites[0].cosine_threshold, 256);
    EXPECT_EQ(c.ws_aspect_cone_sites[0].x_reg, 8);
    EXPECT_TRUE(c.ws_aspect_cone_sites[0].queue_guard);
    EXPECT_EQ(c.ws_aspect_cone_sites[1].cosine_threshold, 1023);
    // A register given on a site overrides the block's value for that site alone. The z register
    // is not given here, so it is still inherited as 9.
    EXPECT_EQ(c.ws_aspect_cone_sites[1].x_reg, 31);
    EXPECT_EQ(c.ws_aspect_cone_sites[1].z_reg, 9);
    // The string "no" is not a boolean, so it is ignored and the guard stays on rather than
    // causing an error.
    EXPECT_TRUE(c.ws_aspect_cone_sites[1].queue_guard);

    const std::string block = game.path_text() + ": [widescreen.cull.aspect_cone] ";
    const std::string site = game.path_text() + ": [[widescreen.cull.aspect_cone.sites]] ";
    // Each case changes either the block or its single site and leaves the other one valid, so the
    // expected prefix shows which of the two was checked.
    struct Case {
        Keys block_changes;
        Keys site_changes;
        std::string message;
    };
    // 4294967297 is 2^32 + 1 and would become a valid 1 if cut to 32 bits, just as 4294967300
    // would become 4, so ranges have to be tested on the wide value. A reserve of 8 fails against
    // a capacity of 8 because it must be strictly smaller. Mask 3 overlaps both 1 and 2. Word
    // 0043186A has the SLT function code but a non-zero shift field, and 2843FC00 carries -1024 as
    // its signed immediate.
    const std::vector<Case> cases = {
        {{{"object_type_offset", "-1"}}, {}, block + "object_type_offset must be in [0, 65535]"},
        {{{"y_reg", "32"}}, {}, block + "register indices must be in [0, 31]"},
        {{{"queue_reserve", "257"}},
         {},
         block + "hysteresis_pixels and queue_reserve must be "
                 "in [0, 256]"},
        {{{"forward_addr", "\"800A0001\""}}, {}, block + "forward_addr must be halfword-aligned"},
        {{{"forward_offsets", "[0, 2]"}},
         {},
         block + "forward_offsets must contain exactly "
                 "three values"},
        {{{"forward_offsets", "[0, 2, -4]"}},
         {},
         block + "forward_offsets values must be "
                 "non-negative"},
        {{{"forward_offsets", "[0, 2, 2]"}},
         {},
         block + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world "
                 "vertical)"},
        {{{"queue_count_addrs", "[\"800B0000\", \"800B0003\", \"800B0004\"]"}},
         {},
         block + "queue_count_addrs values must be halfword-aligned"},
        {{{"queue_capacities", "[8, 32768, 8]"}},
         {},
         block + "queue_capacities values must be "
                 "in [1, 32767]"},
        // Values beyond 32 bits must not wrap into range.
        {{{"queue_capacities", "[8, 4294967297, 8]"}},
         {},
         block + "queue_capacities values "
                 "must be in [1, 32767]"},
        {{{"forward_offsets", "[0, 2, 4294967300]"}},
         {},
         block + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world "
                 "vertical)"},
        {{{"queue_reserve", "8"}},
         {},
         block + "queue_reserve must be smaller than every queue "
                 "capacity"},
        {{{"queue_type_masks", "[\"1\", \"1\", \"4\"]"}},
         {},
         block + "queue_type_masks must "
                 "not overlap"},
        {{{"queue_type_masks", "[\"1\", \"2\", \"3\"]"}},
         {},
         block + "queue_type_masks must "
                 "not overlap"},
        {{}, {{"expected", "\"0043186A\""}}, site + "expected must be signed SLTI or SLT"},
        {{},
         {{"expected", "\"0043182A\""}},
         site + "cosine_threshold must be in [1, 1023] (and "
                "is required for SLT)"},
        {{},
         {{"expected", "\"2843FC00\""}},
         site + "cosine_threshold must be in [1, 1023] (and "
                "is required for SLT)"},
        {{}, {{"x_reg", "32"}}, site + "x_reg must be in [0, 31]"},
        {{},
         {{"address", "\"80020002\""}},
         game.path_text() + ": aspect-cone address "
                            "0x80020002 is not "
                            "instruction-aligned"},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(game.error(cone(with(kCone, tc.block_changes), {with(kSlti, tc.site_changes)})),
                  tc.message)
            << tc.message;

    EXPECT_EQ(game.error(cone(kCone, {})), block + "requires at least one [[...sites]] entry");
    // 0xA0020000 and 0x80020000 are two views of the same physical address, so the second site is
    // a duplicate even though the texts differ.
    EXPECT_EQ(game.error(cone(kCone, {kSlti, with(kSlti, {{"address", "\"A0020000\""}})})),
              game.path_text() + ": duplicate aspect-cone address 0xA0020000");
}

TEST(ConfigWidescreen, Bg2dBackdropAndDome) {
    GameTomlFile game;
    std::string many;
    // The index wraps at 20, so the 40 entries hold each address twice. The sizes checked below
    // then show that neither list removes duplicates.
    for (int i = 0; i < 40; ++i)
        many += fmt::format("{}\"{:X}\"", i ? ", " : "", 0x80030000 + 4 * (i % 20));
    const GameConfig d = game.load("[widescreen.bg2d]\nlayer_base = \"0\"\nring_cols = 128\n"
                                   "init_func = \"80040000\"\ncap_site = \"80050000\"\n"
                                   "[widescreen.backdrop]\nx_sites = [" +
                                   many + "]\n[widescreen.dome]\ncall_sites = [" + many + "]\n");
    // An explicit "0" replaces the non-zero default, while ring_base, which the document leaves
    // out, keeps its own. Zero therefore can't be used to mean that the key is absent.
    EXPECT_EQ(d.ws_bg2d_layer_base, 0u);
    EXPECT_EQ(d.ws_bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(d.ws_bg2d_ring_cols, 128u);
    EXPECT_EQ(d.ws_bg2d_init_func, 0x80040000u);
    EXPECT_EQ(d.ws_bg2d_cap_site, 0x80050000u);
    EXPECT_EQ(d.ws_backdrop_x_sites.size(), 40u);
    EXPECT_EQ(d.ws_dome_call_sites.size(), 40u);

    const std::string pow2 = "widescreen.bg2d.ring_cols must be a power of two";
    const std::string positive = "widescreen.bg2d.ring_cols must be a positive 32-bit integer";
    // The range is checked before the power of two, so 0 gets the message about a positive
    // integer. 4294967295 fits in 32 bits and fails as no power of two. 4294967296 is a power of
    // two but needs 33 bits, so it must be refused for its size and not be cut down to 0.
    const std::vector<std::pair<std::string, std::string>> cases = {{"48", pow2},
                                                                    {"4294967295", pow2},
                                                                    {"0", positive},
                                                                    {"-1", positive},
                                                                    {"4294967296", positive}};
    for (const auto& [value, message] : cases)
        EXPECT_EQ(game.error("[widescreen.bg2d]\nring_cols = " + value), message) << value;
    // The packet cap shares the positive 32-bit check but not the power-of-two rule, since its
    // default is 1000.
    EXPECT_EQ(game.error("[widescreen.bg2d]\npacket_cap = 0"),
              "widescreen.bg2d.packet_cap must be a positive 32-bit integer");
}
