// Resolution: the active set, validation errors, dependency order, the identity text and its
// fingerprint, and the built-in resolver stage.
#include <gtest/gtest.h>

#include <functional>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_stages.h"
#include "mods/mod_values.h"
#include "mods_test_packages.h"

using namespace mods_test;

namespace {

class ResolveTest : public ::testing::Test {
  protected:
    void SetUp() override { mod_clear_builtin_resolvers_for_tests(); }
    void TearDown() override { mod_clear_builtin_resolvers_for_tests(); }

    ModResolution resolve() const { return manager_.resolve("game", "exe", "disc", false); }
    std::vector<std::string> ids(const ModResolution& plan) const {
        std::vector<std::string> out;
        for (const ModPackage* p : plan.packages)
            out.push_back(p->id);
        return out;
    }

    ModPackageManager manager_;
};

ModPackage on_package(const std::string& id, const std::string& version = "1.0.0") {
    return package(id, version, {feature("main", true)});
}

} // namespace

TEST_F(ResolveTest, EmptyCatalogIsTheSourceDiscLine) {
    const ModResolution plan = manager_.resolve("game", "", "", false);
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.errors.empty());
    EXPECT_EQ(plan.fingerprint, "21030b12b8aebc0d759d56d37deff28f08b576762138d3cd6e28de73cd65c87b");
    EXPECT_EQ(plan_identity_text(plan, ""), "source_disc=\n");
}

TEST_F(ResolveTest, DependenciesComeFirstThenAscendingIds) {
    ModPackage x = on_package("x");
    x.dependencies.push_back({"z", "*"});
    add(manager_, x);
    add(manager_, on_package("y"));
    add(manager_, on_package("z"));
    const ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"z", "x", "y"}));
}

TEST_F(ResolveTest, CycleIsOneError) {
    ModPackage x = on_package("x");
    x.dependencies.push_back({"y", "*"});
    ModPackage y = on_package("y");
    y.dependencies.push_back({"x", "*"});
    add(manager_, x);
    add(manager_, y);
    const ModResolution plan = resolve();
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes x"});
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

TEST_F(ResolveTest, ValidationErrors) {
    struct Case {
        std::function<void(ModPackageManager&)> setup;
        std::string error;
    };
    const auto with = [](ModPackage p) { return [p](ModPackageManager& m) { add(m, p); }; };
    ModPackage other_game = on_package("p");
    other_game.targets = {{"other", "", ""}, {"**", "", ""}, {"game", "exe2", ""}};
    ModPackage conflicts = on_package("x");
    conflicts.conflicts = {"y", "absent"};
    ModPackage needs_enabled = on_package("x");
    needs_enabled.dependencies.push_back({"y", "*"});
    ModPackage needs_version = on_package("x");
    needs_version.dependencies.push_back({"y", ">=2.0.0"});
    ModPackage builtin = on_package("p");
    builtin.resolver = "builtin:";
    ModPackage unknown_builtin = on_package("p");
    unknown_builtin.resolver = "builtin:nope";
    ModPackage bad_value = on_package("p");
    bad_value.options.push_back(integer_option("main", "n", "1", 0, 3));
    const std::vector<Case> cases = {
        {with(other_game), "package does not target this game/image: p"},
        {[&](ModPackageManager& m) {
             add(m, conflicts);
             add(m, on_package("y"));
         },
         "x conflicts with y"},
        {[&](ModPackageManager& m) {
             add(m, needs_enabled);
             add(m, package("y", "1.0.0", {feature("main")}));
         },
         "x requires enabled package y"},
        {[&](ModPackageManager& m) {
             add(m, needs_version);
             add(m, on_package("y", "1.9.0"));
         },
         "x requires y >=2.0.0"},
        {with(builtin), "p: built-in resolver is unavailable: "},
        {with(unknown_builtin), "p: built-in resolver is unavailable: nope"},
        {[&](ModPackageManager& m) {
             add(m, bad_value);
             m.selections["p"].features["main"].values["n"] = "9";
         },
         "p/main: invalid value for n"},
        {[&](ModPackageManager& m) {
             add(m, on_package("p"));
             m.selections["p"].version = "2.0.0";
         },
         "selected package/version is not installed: p"},
    };
    for (const Case& c : cases) {
        ModPackageManager manager;
        c.setup(manager);
        const ModResolution plan = manager.resolve("game", "exe", "disc", false);
        EXPECT_FALSE(plan.ok) << c.error;
        EXPECT_EQ(plan.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(plan.packages.empty());
    }
}

TEST_F(ResolveTest, TargetsAndActivity) {
    ModPackage star = on_package("a");
    star.targets = {{"*", "", "disc"}};
    ModPackage two_stars = on_package("b");
    two_stars.targets = {{"**", "", ""}};
    ModPackage legacy_off = package("c", "1.0.0");
    ModPackage defaults_off = package("d", "1.0.0", {feature("main")});
    add(manager_, star);
    add(manager_, legacy_off);
    add(manager_, defaults_off);
    ModResolution plan = resolve();
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(ids(plan), std::vector<std::string>{"a"});

    manager_.selections["c"].enabled = true;
    add(manager_, two_stars);
    plan = manager_.resolve("**", "", "disc", false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    EXPECT_EQ(ids(plan), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ResolveTest, IdentityTextListsFeaturesOptionsAndSkipsHostOnly) {
    ModPackage p = package("p", "1.2.0", {feature("on", true), feature("off"), feature("host")});
    p.features[2].host_only = true;
    p.features[2].default_enabled = true;
    p.options.push_back(integer_option("on", "n", "1", 0, 3));
    p.options.push_back(integer_option("off", "m", "2", 0, 3));
    add(manager_, p);
    ModPackage only_host = package("q", "1.0.0", {feature("h", true)});
    only_host.features[0].host_only = true;
    add(manager_, only_host);
    // A stored value of a disabled feature is not validated but is written as stored.
    manager_.selections["p"].features["off"].values["m"] = "99";
    const ModResolution plan = manager_.resolve("game", "", "abc", false);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    const std::string text = plan_identity_text(plan, "abc");
    EXPECT_EQ(text, "source_disc=abc\n"
                    "p@1.2.0\n"
                    "feature:on=enabled\n"
                    "feature:on:n=1\n"
                    "feature:off=disabled\n"
                    "feature:off:m=99\n");
    EXPECT_EQ(plan.fingerprint, fingerprint_text(text));
    EXPECT_EQ(manager_.feature_option_value(plan, "p", "off", "m"), "99");
    EXPECT_EQ(manager_.feature_option_value(plan, "p", "on", "n"), "1");
    EXPECT_EQ(manager_.feature_option_value(plan, "absent", "on", "n"), "");

    // Host-only features do not change the fingerprint.
    manager_.selections["p"].features["host"] = {false, true, {}, {}};
    manager_.selections["q"].features["h"] = {false, true, {}, {}};
    manager_.selections["r"];
    const ModResolution other = manager_.resolve("game", "", "abc", false);
    EXPECT_EQ(other.fingerprint, plan.fingerprint);
}

TEST_F(ResolveTest, BuiltinResolverWritesAndFailures) {
    ModPackage p = on_package("p");
    p.resolver = "builtin:w";
    add(manager_, p);
    struct Case {
        ModBuiltinResolverFn resolver;
        std::vector<std::string> errors;
    };
    const ModResolution::Write good{
        ModPatchTarget::main_exe, 0x10, {1, 2}, {3, 4}, {}, "p", "main"};
    ModResolution::Write uneven = good;
    uneven.replace = {3};
    const std::vector<Case> cases = {
        {[&](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext& context,
             std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
             EXPECT_EQ(context.packages->count("p"), 1u);
             EXPECT_NE(context.selections, nullptr);
             writes.push_back(good);
             return true;
         },
         {}},
        {[](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
            std::vector<ModResolution::Write>&, std::vector<std::string>&) { return false; },
         {"p: built-in resolver failed"}},
        {[](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
            std::vector<ModResolution::Write>&, std::vector<std::string>& errors) {
             errors.push_back("own words");
             return false;
         },
         {"own words"}},
        {[&](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
             std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
             writes.push_back(uneven);
             return true;
         },
         {"p/main: resolver emitted invalid write"}},
    };
    for (const Case& c : cases) {
        mod_clear_builtin_resolvers_for_tests();
        ASSERT_TRUE(mod_register_builtin_resolver("w", c.resolver));
        const ModResolution plan = resolve();
        EXPECT_EQ(plan.errors, c.errors);
        EXPECT_EQ(plan.ok, c.errors.empty());
        if (plan.ok) {
            ASSERT_EQ(plan.writes.size(), 1u);
            EXPECT_EQ(plan_identity_text(plan, "disc"),
                      "source_disc=disc\np@1.0.0\nfeature:main=enabled\nmain_exe@10:0102>0304:p:"
                      "main\n");
        }
    }
}

TEST(PlanRecord, CopiesAreDeepButShareResourceData) {
    ModResolution plan;
    plan.writes.push_back({ModPatchTarget::main_exe, 0, {1}, {}, {{0, {2}}}, "p", "f"});
    plan.overlays.push_back({ModPatchTarget::disc_user, 0, {7, 8}, "", "", "p", "f"});
    plan.resources.push_back(
        {"p", "f", "r", "x", "file", "", std::make_shared<const std::vector<uint8_t>>(3, 9)});
    ModResolution copy = plan;
    copy.writes[0].fields[0].bytes[0] = 5;
    copy.overlays[0].payload[0] = 5;
    EXPECT_EQ(plan.writes[0].fields[0].bytes[0], 2);
    EXPECT_EQ(plan.overlays[0].payload[0], 7);
    EXPECT_EQ(copy.resources[0].data.get(), plan.resources[0].data.get());
    EXPECT_FALSE(ModResolution{}.ok);
}
