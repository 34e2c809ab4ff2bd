// The overlay code-generation configuration hash and the canonical orders of the hashed lists.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_codegen_hash.h"
#include "config/config_list_orders.h"
#include "game_toml_fixture.h"

using namespace FenwarpV4;
using config_test::GameTomlFile;

namespace {

// The hash of a game.toml with `rest` after [recompiler] and `rec` inside it.
uint32_t hash_of(const GameTomlFile& game, const std::string& rest, const std::string& rec = "") {
    return overlay_codegen_config_hash(game.load(rest, rec));
}

// A byte-stream FNV-1a, written out separately so the test does not lean on ConfigHash.
struct Stream {
    std::vector<uint8_t> bytes;
    // The closing zero byte marks where the label ends, so a label cannot run into the data after
    // it and give the same bytes as another pair.
    void label(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    // Words go in lowest byte first, whatever the host's byte order: 320 is 0x140 and becomes 40
    // 01 00 00.
    void word(uint32_t v) {
        bytes.push_back(v & 0xFF);
        bytes.push_back((v >> 8) & 0xFF);
        bytes.push_back((v >> 16) & 0xFF);
        bytes.push_back(v >> 24);
    }
    // The xor comes before the multiply, and the product wraps at 32 bits. The start value has to
    // equal the one ConfigHash begins with, because the tests compare the two results directly.
    uint32_t fnv() const {
        uint32_t h = 0x8FA669A6u;
        for (uint8_t b : bytes) {
            h ^= b;
            h *= 0x01000193u;
        }
        return h;
    }
};

} // namespace

// Spells out the whole byte stream for a game with no optional settings. Labels, counts and their
// order are all part of the hash, so a step added, moved or renamed in the real function makes
// this test fail and changes the hash of existing games.
TEST(ConfigHash, MinimalGameMatchesHandComputation) {
    Stream s;
    s.label("sprite_tag_funcs");
    s.word(0);
    s.label("mod_function_entry_funcs");
    s.word(0);
    // An empty list in this group still adds its label and a zero count. The bgez list is absent
    // on purpose: when empty it adds nothing at all.
    for (const char* empty :
         {"cull_bias", "cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower",
          "cull_bltz", "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx",
          "cull_xclip_load", "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"}) {
        s.label(empty);
        s.word(0);
    }
    // The game text names no widths or heights, yet both lists carry two default values each, so
    // the defaults are hashed like written ones.
    s.label("cull_w_imms");
    s.word(2);
    s.word(320);
    s.word(321);
    s.label("cull_h_imms");
    s.word(2);
    s.word(224);
    s.word(241);
    s.label("backdrop_x");
    s.word(0);
    s.label("backdrop_unsquash");
    s.word(0);
    s.label("flags");
    for (int i = 0; i < 5; ++i)
        s.word(0);
    for (const char* empty : {"signed_x_bounds", "cull_keep", "cull_angle", "aspect_cone"}) {
        s.label(empty);
        s.word(0);
    }
    // These words follow the aspect_cone count directly, with no label of their own. They are
    // present even when no cone is configured.
    for (int i = 0; i < 17; ++i) // forward address and the sixteen block words
        s.word(0);
    s.label("instruction_patches");
    s.word(0);
    s.label("load_charge_batch");
    s.word(0);
    s.word(0);

    GameTomlFile game;
    EXPECT_EQ(hash_of(game, ""), s.fnv());
}

TEST(ConfigHash, WordListStep) {
    ConfigHash a;
    // The input has four entries but the count mixed is 3: the list is sorted and the repeated 3
    // dropped before counting, giving 1, 2, 3.
    a.words("x", {3, 1, 3, 2});
    Stream s;
    s.label("x");
    s.word(3);
    s.word(1);
    s.word(2);
    s.word(3);
    EXPECT_EQ(a.value(), s.fnv());
}

// Each case loads two game texts and says whether their hashes must agree. Pairs marked true
// differ only in ways the hash must ignore; pairs marked false guard a value or an order that has
// to count.
TEST(ConfigHash, OrderAliasesAndHashedValues) {
    struct Case {
        const char* name;
        std::string rest_a, rec_a, rest_b, rec_b;
        bool same;
    };
    const std::string mr1 = "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\n"
                            "expected = \"14400003\"\nreject_mask = \"1\"\n";
    const std::string mr2 = "[[widescreen.cull.masked_reject]]\naddress = \"80010008\"\n"
                            "expected = \"04400003\"\nreject_mask = \"2\"\n";
    // The same site as mr1 through another segment: 80010000 and A0010000 share the physical
    // address 00010000, so the two must hash alike.
    const std::string mr1_kseg1 = "[[widescreen.cull.masked_reject]]\naddress = \"A0010000\"\n"
                                  "expected = \"14400003\"\nreject_mask = \"1\"\n";
    // This and the helpers below each return one complete table with its header, so blocks can be
    // joined in either order to test sorting.
    auto px = [](const char* addr, const char* word = "0043082B") {
        return std::string("[[widescreen.cull.packed_x]]\naddress = \"") + addr +
               "\"\nexpected = \"" + word + "\"\n";
    };
    auto keep = [](const char* addr, int result) {
        return std::string("[[widescreen.cull.keep]]\naddress = \"") + addr +
               "\"\nexpected = \"2C410010\"\nresult = " + std::to_string(result) + "\n";
    };
    auto scale = [](const char* addr) {
        return std::string("[[widescreen.cull.scale]]\naddress = \"") + addr +
               "\"\nexpected = \"0043082A\"\noperand = \"rs\"\nhalf_extent = 8\n";
    };
    auto angle = [](const char* addr) {
        return std::string("[[widescreen.cull.angle]]\naddress = \"") + addr +
               "\"\nexpected = \"24010040\"\n";
    };
    // Unlike packed_x, this list keeps the segment bits: 80010000 and 00010000 are different sites
    // here and must give different hashes.
    auto sxb = [](const char* addr) {
        return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + addr +
               "\"\nexpected = \"3C01FFC0\"\n";
    };
    // The id is only a name and stays out of the hash, and the address counts by its physical
    // part. The replacement word does count, since it changes the generated code.
    auto patch = [](const char* id, const char* addr, const char* replacement = "00000000") {
        return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + addr +
               "\"\nexpected = \"24420001\"\nreplacement = \"" + replacement + "\"\n";
    };
    auto imm = [](const char* addr, const char* word) {
        return std::string("[[mod_immediate.sites]]\naddress = \"") + addr + "\"\nexpected = \"" +
               word + "\"\ngroup = 1\nvalues = [1, -2]\n";
    };
    // Derives four consecutive word addresses from one start: 80010000 gives folds at 80010000,
    // 80010004 and 80010008 and the consumer at 8001000C. The finished text is well under the
    // buffer's 512 bytes.
    auto sxy = [](uint32_t a) {
        char buf[512];
        std::snprintf(buf, sizeof buf,
                      "[[widescreen.cull.sxy]]\nkind = \"tri\"\nvertex_regs = [2, 3, 4]\n"
                      "fold_addresses = [\"%08X\", \"%08X\", \"%08X\"]\n"
                      "fold_expected = [\"00494024\", \"00684024\", \"00884024\"]\n"
                      "consumer_address = \"%08X\"\nconsumer_expected = \"11000005\"\n",
                      a, a + 4, a + 8, a + 12);
        return std::string(buf);
    };
    // Ends with the aspect_cone table still open, so a forward_offsets line can be added after it.
    // That line must come before any site block, because a site header would claim it.
    const std::string cone_block =
        "[widescreen.cull.aspect_cone]\nforward_addr = \"800A0000\"\nobject_type_offset = 4\n"
        "object_reg = 16\nx_reg = 8\nz_reg = 9\ny_reg = 10\n"
        "queue_count_addrs = [\"800B0000\", \"800B0002\", \"800B0004\"]\n"
        "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n";
    auto cone_site = [](const char* addr) {
        return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + addr +
               "\"\nexpected = \"28430100\"\n";
    };
    // Leaves [widescreen.cull] open so that a width key can follow in the same table.
    const std::string clip = "[widescreen.cull]\nclip_edge_x_load_sites = [\"80010000\"]\n";

    // Some lists are deliberately unlike others. Repeats vanish from sprite_tag_funcs but count in
    // load_charge_batch_funcs, although both ignore order. Forward offsets keep their order, as
    // swapping 0 and 2 pairs them differently. Width order matters only with clip sites, because
    // the first width then becomes the clip width: "141" first gives 321, "140" first gives 320.
    const std::vector<Case> cases = {
        {"plain list order", "[widescreen.cull]\nbias_sites = [\"80010000\", \"80020000\"]", "",
         "[widescreen.cull]\nbias_sites = [\"80020000\", \"80010000\"]", "", true},
        {"word list repeat",
         "[widescreen]\nsprite_tag_funcs = [\"80010000\", \"80010000\"]\n"
         "sprite_anchor_addr = \"1\"",
         "", "[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"1\"", "",
         true},
        {"masked_reject order", mr1 + mr2, "", mr2 + mr1, "", true},
        {"masked_reject alias", mr1, "", mr1_kseg1, "", true},
        {"packed_x order", px("80010000") + px("00010004"), "", px("00010004") + px("80010000"), "",
         true},
        {"packed_x physical part", px("80010000"), "", px("80010004"), "", false},
        {"packed_x alias", px("80010000"), "", px("00010000"), "", true},
        {"keep order", keep("80010000", 1) + keep("80010004", 0), "",
         keep("80010004", 0) + keep("80010000", 1), "", true},
        {"keep result", keep("80010000", 1), "", keep("80010000", 0), "", false},
        {"scale order", scale("80010000") + scale("80010004"), "",
         scale("80010004") + scale("80010000"), "", true},
        {"angle order", angle("80010000") + angle("A0010004"), "",
         angle("A0010004") + angle("80010000"), "", true},
        {"signed_x_bound order", sxb("80010000") + sxb("00010004"), "",
         sxb("00010004") + sxb("80010000"), "", true},
        {"signed_x_bound segment", sxb("80010000"), "", sxb("00010000"), "", false},
        {"sxy order", sxy(0x80020000) + sxy(0x80010000), "", sxy(0x80010000) + sxy(0x80020000), "",
         true},
        {"aspect cone site order", cone_block + cone_site("80020000") + cone_site("80020004"), "",
         cone_block + cone_site("80020004") + cone_site("80020000"), "", true},
        {"forward offsets default written",
         cone_block + "forward_offsets = [0, 2, 4]\n" + cone_site("80020000"), "",
         cone_block + cone_site("80020000"), "", true},
        {"forward offsets permuted",
         cone_block + "forward_offsets = [2, 0, 4]\n" + cone_site("80020000"), "",
         cone_block + cone_site("80020000"), "", false},
        {"patch order", "", patch("a", "80010000") + patch("b", "80010004"), "",
         patch("b", "80010004") + patch("a", "80010000"), true},
        {"patch alias and id", "", patch("a", "80010000"), "", patch("renamed", "00010000"), true},
        {"patch replacement", "", patch("a", "80010000"), "", patch("a", "80010000", "00000001"),
         false},
        {"mod immediate order", imm("80010000", "24420010") + imm("80010000", "24420004"), "",
         imm("80010000", "24420004") + imm("80010000", "24420010"), "", true},
        {"load_charge_batch", "", "load_charge_batch = true", "", "", false},
        {"load_charge_batch_funcs repeat", "",
         "load_charge_batch_funcs = [\"80010000\", \"80010000\"]", "",
         "load_charge_batch_funcs = [\"80010000\"]", false},
        {"load_charge_batch_funcs order", "",
         "load_charge_batch_funcs = [\"80010004\", \"80010000\"]", "",
         "load_charge_batch_funcs = [\"80010000\", \"80010004\"]", true},
        {"video change", "[video]\nvsync = \"vsync\"\ntexture_filtering = \"xbr\"", "", "", "",
         true},
        {"width list order without clip sites",
         "[widescreen.cull]\nscreen_w_imms = [\"141\", \"140\"]", "",
         "[widescreen.cull]\nscreen_w_imms = [\"140\", \"141\"]", "", true},
        {"first width mixed with clip sites", clip + "screen_w_imms = [\"141\", \"140\"]", "",
         clip + "screen_w_imms = [\"140\", \"141\"]", "", false},
        {"explicit clip width equal to first width", clip + "clip_edge_width = 320", "", clip, "",
         true},
        {"empty bgez list mixes nothing", "[widescreen.cull]\nbgez_sites = []", "", "", "", true},
        {"empty range list mixes its label", "[widescreen.cull]\nrange_sites = []", "", "", "",
         true},
    };
    GameTomlFile game;
    for (const Case& c : cases) {
        const uint32_t a = hash_of(game, c.rest_a, c.rec_a);
        const uint32_t b = hash_of(game, c.rest_b, c.rec_b);
        // Comparing the equality with the flag lets one loop check both kinds of case; the name
        // tells which one failed.
        EXPECT_EQ(a == b, c.same) << c.name;
    }
}

TEST(ConfigHash, SkippedAndAlwaysMixedSteps) {
    // Skipped steps (empty bgez list) are covered by the hand computation; a filled one counts.
    GameConfig plain;
    // Sets the fields directly, without TOML, so only the hash function is under test.
    GameConfig bgez;
    bgez.ws_cull_bgez_sites = {0x80010000};
    EXPECT_NE(overlay_codegen_config_hash(bgez), overlay_codegen_config_hash(plain));

    // The clip-edge width falls back to the first stored width, then to 320.
    GameConfig clip;
    clip.ws_cull_clip_edge_x_load_sites = {0x80010000};
    // With no explicit clip width the first stored entry, 321, is used, even though the smaller
    // 320 would come first once sorted.
    clip.ws_cull_screen_w_imms = {321, 320};
    GameConfig explicit_321 = clip;
    explicit_321.ws_cull_clip_edge_width = 321;
    EXPECT_EQ(overlay_codegen_config_hash(clip), overlay_codegen_config_hash(explicit_321));
    clip.ws_cull_screen_w_imms.clear();
    // The copy is taken after the clear. An earlier copy would still hold the two widths, which
    // are hashed themselves, and the comparison would fail for that reason.
    GameConfig explicit_320 = clip;
    explicit_320.ws_cull_clip_edge_width = 320;
    EXPECT_EQ(overlay_codegen_config_hash(clip), overlay_codegen_config_hash(explicit_320));
}

TEST(ConfigListOrders, CanonicalOrders) {
    // KSEG0 site with a higher physical address than a KSEG1 site.
    const uint32_t kseg1 = 0xA0001000, kseg0 = 0x80002000;
    const auto sxb =
        canonical_sorted(std::vector<WidescreenSignedBoundSite>{{kseg1, 1}, {kseg0, 1}});
    // Sorted by full address: 0x80002000 is below 0xA0001000, so the KSEG0 site comes first.
    EXPECT_EQ(sxb[0].address, kseg0);
    const auto px = canonical_sorted(std::vector<WidescreenPackedXSite>{{kseg0, 1}, {kseg1, 1}});
    // Sorted by physical address: 0x1000 is below 0x2000, so the same two addresses come out the
    // other way round.
    EXPECT_EQ(px[0].address, kseg1);

    const auto imm = canonical_sorted(std::vector<ModImmediateSite>{
        {0x80010000, 0x24420010, 0, {}}, {0x80010000, 0x24420004, 0, {}}});
    // Both sites share an address, so the expected word breaks the tie. Without that, two orders
    // of the same list could hash differently.
    EXPECT_EQ(imm[0].expected, 0x24420004u);

    const std::vector<RecompilerPatch> patches = {{"a", 0x80010008, 0, 0, ""},
                                                  {"b", 0x80010000, 0, 0, "note"}};
    const auto sorted_patches = canonical_sorted(patches);
    EXPECT_EQ(sorted_patches[0].id, "b");
    EXPECT_EQ(patches[0].id, "a"); // the source list keeps its order

    // The consumer addresses run against the fold addresses, so the result shows that the folds
    // are compared first.
    WidescreenSxyCullSite low, high;
    low.fold_addresses = {0x80010000};
    low.consumer_address = 0x8FFFFFFF;
    high.fold_addresses = {0x80020000};
    high.consumer_address = 0x80020010;
    EXPECT_TRUE(canonical_less(low, high));
    EXPECT_FALSE(canonical_less(high, low));

    EXPECT_TRUE(canonical_sorted(std::vector<WidescreenCullKeepSite>{}).empty());
    // Keys are compared as address, expected word, then result. The three entries sort to (1, 1),
    // (2, 0), (2, 1) by word and result.
    const auto keep = canonical_sorted(std::vector<WidescreenCullKeepSite>{
        {0x80010000, 2, 1}, {0x80010000, 2, 0}, {0x80010000, 1, 1}});
    EXPECT_EQ(keep[0].expected, 1u);
    EXPECT_EQ(keep[1].result, 0);
}
