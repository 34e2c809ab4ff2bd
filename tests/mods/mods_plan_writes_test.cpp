// Patches into guarded writes: value encodings, selection and order of patches, sparse fields,
// and the merge that keeps the first claim of every byte.
#include <gtest/gtest.h>

#include "mods/mod_resolve_stages.h"
#include "mods_test_packages.h"

using namespace mods_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Package "a" with feature "f" (on) and an integer option "o" defaulting to `value`.
ModPackage option_package(const std::string& value, int64_t min = -100, int64_t max = 5000000000) {
    ModPackage p = package("a", "1.0.0", {feature("f", true)});
    p.options.push_back(integer_option("f", "o", value, min, max));
    return p;
}

ModPatch replace_from(ModValueEncoding encoding, int64_t offset, int64_t addend, Bytes expected) {
    ModPatch patch = literal_patch("f", 0x100, std::move(expected), {});
    patch.replace_from_option = "o";
    patch.replace_from_encoding = encoding;
    patch.replace_from_offset = offset;
    patch.replace_from_addend = addend;
    return patch;
}

// Only the plan's lists: its package pointers die with the manager.
ModResolution plan_of(const ModPackage& p, const std::string& stored = "") {
    ModPackageManager manager;
    add(manager, p);
    if (!stored.empty()) manager.selections["a"].features["f"].values["o"] = stored;
    return manager.resolve("game", "", "", false);
}

} // namespace

TEST(PlanWrites, ReplaceFromEncodings) {
    struct Case {
        const char* name;
        std::string value;
        ModPatch patch;
        Bytes replace; // empty: no write
        std::string error;
    };
    const Bytes zeros(8, 0);
    ModPatch omit = replace_from(ModValueEncoding::u8, 0, 0, {5, 0});
    omit.omit_when_default = true;
    const std::vector<Case> cases = {
        {"u16le at offset 2",
         "4660",
         replace_from(ModValueEncoding::u16le, 2, 0, zeros),
         {0, 0, 0x34, 0x12, 0, 0, 0, 0},
         ""},
        {"u32le with addend",
         "-1",
         replace_from(ModValueEncoding::u32le, 0, 2, {0, 0, 0, 0}),
         {1, 0, 0, 0},
         ""},
        {"u8 below zero",
         "12",
         replace_from(ModValueEncoding::u8, 0, -20, {0}),
         {},
         "a/f: could not encode replace_from option o"},
        {"u8 above 255",
         "250",
         replace_from(ModValueEncoding::u8, 0, 10, {0}),
         {},
         "a/f: could not encode replace_from option o"},
        {"u16le above 65535",
         "65536",
         replace_from(ModValueEncoding::u16le, 0, 0, {0, 0}),
         {},
         "a/f: could not encode replace_from option o"},
        {"lui/ori halves",
         "305419896",
         replace_from(ModValueEncoding::mips_lui_ori_u32, 0, 0, {0, 0, 9, 0x3C, 0, 0, 9, 0x35}),
         {0x34, 0x12, 9, 0x3C, 0x78, 0x56, 9, 0x35},
         ""},
        {"reproduces the guard", "5", replace_from(ModValueEncoding::u8, 0, 0, {5, 0}), {}, ""},
        {"omitted at default", "", omit, {}, ""},
        {"non-default reproducing the guard stays", "5", omit, {5, 0}, ""},
    };
    for (const Case& c : cases) {
        const ModPackage base =
            option_package(c.name == std::string("omitted at default") ? "9" : "1");
        ModPackage p = base;
        p.patches.push_back(c.patch);
        const ModResolution plan = plan_of(p, c.value);
        if (!c.error.empty()) {
            EXPECT_EQ(plan.errors, std::vector<std::string>{c.error}) << c.name;
            continue;
        }
        ASSERT_TRUE(plan.errors.empty()) << c.name << ": " << plan.errors.front();
        if (c.replace.empty()) {
            EXPECT_TRUE(plan.writes.empty()) << c.name;
        } else {
            ASSERT_EQ(plan.writes.size(), 1u) << c.name;
            EXPECT_EQ(plan.writes[0].replace, c.replace) << c.name;
            EXPECT_EQ(plan.writes[0].expected, c.patch.expected) << c.name;
        }
    }
}

TEST(PlanWrites, SparseFieldsKeepOnlyChangedBytes) {
    ModPackage p = option_package("1");
    ModPatch sparse = literal_patch("f", 0x80010000, {0x11, 0x22, 0, 0, 0x33, 0x44, 0, 0}, {});
    sparse.fields.push_back({0, {0x11, 0x22}, "", ModValueEncoding::u8, 0});
    sparse.fields.push_back({4, {}, "o", ModValueEncoding::u16le, 0});
    p.patches.push_back(sparse);
    ModResolution plan = plan_of(p, "258");
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 1u);
    EXPECT_EQ(plan.writes[0].fields[0].offset, 4u);
    EXPECT_EQ(plan.writes[0].fields[0].bytes, (Bytes{2, 1}));
    EXPECT_TRUE(plan.writes[0].replace.empty());

    // Every field equal to its guard: no write and no error.
    plan = plan_of(p, std::to_string(0x4433));
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.writes.empty());

    plan = plan_of(p, "-1");
    EXPECT_EQ(plan.errors, std::vector<std::string>{"a/f: could not encode sparse field option o"});

    // A LUI/ORI field whose high half equals the guard owns only the low half.
    ModPackage lui = option_package("1");
    ModPatch pair = literal_patch("f", 0x80010000, {0x34, 0x12, 9, 0x3C, 0, 0, 9, 0x35}, {});
    pair.fields.push_back({0, {}, "o", ModValueEncoding::mips_lui_ori_u32, 0});
    lui.patches.push_back(pair);
    plan = plan_of(lui, "305419896");
    ASSERT_EQ(plan.writes.size(), 1u);
    ASSERT_EQ(plan.writes[0].fields.size(), 1u);
    EXPECT_EQ(plan.writes[0].fields[0].offset, 4u);
    EXPECT_EQ(plan.writes[0].fields[0].bytes, (Bytes{0x78, 0x56}));
}

TEST(PlanWrites, SparseIdentityLine) {
    ModPackage p = option_package("1");
    ModPatch sparse = literal_patch("f", 0x80010000, Bytes(8, 0), {});
    sparse.fields.push_back({0, {0xAB, 0xCD}, "", ModValueEncoding::u8, 0});
    sparse.fields.push_back({4, {}, "o", ModValueEncoding::u16le, 0});
    p.patches.push_back(sparse);
    ModPackageManager manager; // the plan points into its catalog
    add(manager, p);
    manager.selections["a"].features["f"].values["o"] = "4660";
    const ModResolution plan = manager.resolve("game", "", "", false);
    ASSERT_TRUE(plan.ok);
    const std::string text = plan_identity_text(plan, "");
    EXPECT_NE(text.find("\nsparse_main_exe@80010000:guard=0000000000000000:owned=0=abcd,4=3412,:a:"
                        "f\n"),
              std::string::npos)
        << text;
}

TEST(PlanWrites, SelectionConditionsAndOrder) {
    ModPackage p = option_package("3");
    p.options.push_back(choice_option("f", "mode", "x", {"x", "y"}));
    ModPatch late = literal_patch("f", 0x10, {0}, {5});
    late.order = 5;
    ModPatch early = literal_patch("f", 0x20, {0}, {6});
    early.order = -1;
    ModPatch late_too = literal_patch("f", 0x30, {0}, {7});
    late_too.order = 5;
    ModPatch only_y = literal_patch("f", 0x40, {0}, {8});
    only_y.conditions["mode"] = "y";
    ModPatch when_big = literal_patch("f", 0x50, {0}, {9});
    when_big.has_when_integer = true;
    when_big.when_integer_option = "o";
    when_big.when_integer_op = ModIntegerPredicateOp::ge;
    when_big.when_integer_value = 3;
    ModPatch same_bytes = literal_patch("f", 0x60, {1}, {1}); // a literal equal to its guard stays
    p.patches = {late, early, late_too, only_y, when_big, same_bytes};
    const auto offsets = [](const ModResolution& plan) {
        std::vector<uint64_t> out;
        for (const auto& w : plan.writes)
            out.push_back(w.offset);
        return out;
    };
    EXPECT_EQ(offsets(plan_of(p)), (std::vector<uint64_t>{0x20, 0x50, 0x60, 0x10, 0x30}));
    EXPECT_EQ(offsets(plan_of(p, "2")), (std::vector<uint64_t>{0x20, 0x60, 0x10, 0x30}));
    // A value that is no canonical integer drops the predicate's patch silently.
    ModPackage loose = p;
    loose.options[0].type = ModOptionType::choice;
    loose.options[0].choices = {{"03", "03"}};
    loose.options[0].default_value = "03";
    EXPECT_EQ(offsets(plan_of(loose)), (std::vector<uint64_t>{0x20, 0x60, 0x10, 0x30}));
}

TEST(PlanWrites, MergeTable) {
    struct Case {
        const char* name;
        ModResolution::Write first;
        ModResolution::Write second;
        size_t kept;
        std::string error; // the diagnostic's message too
        std::string resource;
    };
    const auto write = [](const char* pkg, uint64_t offset, Bytes expected, Bytes replace,
                          std::vector<ModResolution::Write::Field> fields = {}) {
        return ModResolution::Write{ModPatchTarget::main_exe,
                                    offset,
                                    std::move(expected),
                                    std::move(replace),
                                    std::move(fields),
                                    pkg,
                                    std::string(pkg) == "a" ? "f" : "g"};
    };
    const uint64_t at = 0x80010000;
    const std::vector<Case> cases = {
        {"same bytes under the same guard", write("a", at, {1, 2}, {3, 4}),
         write("b", at, {1, 2}, {3, 4}), 1, "", ""},
        {"guards disagree", write("a", at, {1, 2}, {3, 4}), write("b", at, {9, 2}, {3, 4}), 1,
         "b/g has an incompatible guard at main_exe:0x80010000-0x80010001 with a/f",
         "main_exe:0x80010000-0x80010001"},
        {"replacement differs", write("a", at, {1, 2}, {3, 4}), write("b", at, {1, 2}, {3, 5}), 1,
         "b/g collides at main_exe:0x80010001-0x80010002 with a/f",
         "main_exe:0x80010001-0x80010002"},
        {"overlapping guards, disjoint owned bytes", write("a", at, {1, 2, 0, 0}, {}, {{0, {7}}}),
         write("b", at, {1, 2, 0, 0}, {}, {{2, {8}}}), 2, "", ""},
        {"other target", write("a", at, {1}, {2}),
         ModResolution::Write{ModPatchTarget::disc_raw, at, {9}, {2}, {}, "b", "g"}, 2, "", ""},
        {"empty guard", write("a", at, {1}, {2}), write("b", at + 8, {}, {}), 1,
         "b/g: resolver emitted invalid write", ""},
        {"fields out of order", write("a", at, {1}, {2}),
         write("b", at + 8, {0, 0, 0, 0}, {}, {{2, {1}}, {0, {1}}}), 1,
         "b/g: resolver emitted invalid write", ""},
        {"field past the guard", write("a", at, {1}, {2}),
         write("b", at + 8, {0, 0}, {}, {{1, {1, 1}}}), 1, "b/g: resolver emitted invalid write",
         ""},
        {"empty field", write("a", at, {1}, {2}), write("b", at + 8, {0, 0}, {}, {{0, {}}}), 1,
         "b/g: resolver emitted invalid write", ""},
    };
    for (const Case& c : cases) {
        ModResolution plan;
        plan.writes = {c.first, c.second};
        merge_writes(plan);
        EXPECT_EQ(plan.writes.size(), c.kept) << c.name;
        EXPECT_EQ(plan.writes[0].package, "a") << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(plan.errors.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.error}) << c.name;
        if (c.resource.empty()) {
            EXPECT_TRUE(plan.diagnostics.empty()) << c.name;
        } else {
            ASSERT_EQ(plan.diagnostics.size(), 1u) << c.name;
            const auto& d = plan.diagnostics[0];
            EXPECT_EQ(d.message, c.error);
            EXPECT_EQ(d.resource, c.resource);
            EXPECT_EQ(d.package + d.feature + d.other_package + d.other_feature, "bgaf");
        }
    }
}

TEST(PlanWrites, ByteResourceNames) {
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_user, 0x930), "disc_user:0x930-0x931");
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0), "disc_raw:0x0-0x1");
    EXPECT_EQ(byte_resource(static_cast<ModPatchTarget>(7), 15), "disc_user:0xf-0x10");
}
