// Selections: version requirements, the canonical integer rule, in-package requirements with
// their cascade, constraint checks on every change, and cross-package effective selections.
#include <gtest/gtest.h>

#include <functional>

#include "mods/mod_option_value.h"
#include "mods/mod_selection.h"
#include "mods_test_packages.h"

using namespace mods_test;

// Shows which requirement forms are understood and what happens to the rest: text that is no known
// form does not raise an error, it just gives true or false.
TEST(VersionSatisfies, Table) {
    struct Case {
        const char* version;
        const char* requirement;
        bool satisfied;
    };
    // A caret keeps the major number: ^1.2.0 takes 1.9.0 but not 2.0.0 or 1.1.0. Major zero gets
    // no stricter rule, so ^0.1.0 takes 0.9.0. A pre-release sorts before its release. A bare
    // version must match exactly, so "1.2" is not "1.2.0". With ">= 2.0.0" the operand starts with
    // a space, which is a smaller byte than '1', so 1.2.0 passes.
    const Case cases[] = {
        {"0.0.1", "", true},           {"9.9.9", "*", true},
        {"1.0.0", ">=1.0.0", true},    {"0.9.9", ">=1.0.0", false},
        {"1.0.0", "<=1.0.0", true},    {"1.0.1", "<=1.0.0", false},
        {"1.0.1", ">1.0.0", true},     {"1.0.0", ">1.0.0", false},
        {"1.0.0-rc1", "<1.0.0", true}, {"1.0.0", "<1.0.0", false},
        {"1.9.0", "^1.2.0", true},     {"2.0.0", "^1.2.0", false},
        {"1.1.0", "^1.2.0", false},    {"0.9.0", "^0.1.0", true},
        {"1.2.0", "^1.x", false},      {"1.2.0", "1.2.0", true},
        {"1.2", "1.2.0", false},       {"1.2.0", "=1.2.0", false},
        {"1.2.0", ">= 1.0.0", true}, // " 1.0.0" is no version: the comparison goes byte-wise
        {"1.2.0", ">= 2.0.0", true},   {"1.2.0", "1.0.0 - 2.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_satisfies(c.version, c.requirement), c.satisfied)
            << c.version << " against " << c.requirement;
}

// A number is canonical when it is spelled just as it would be printed. Each value then has a
// single text, and stored option texts can be compared as strings.
TEST(CanonicalInt64, Table) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Both ends of the 64-bit range are accepted, and 9223372036854775808, one above the maximum,
    // is refused instead of wrapping. "+7", "07" and "-0" name valid numbers but would be printed
    // differently, so they are refused as well.
    const Case cases[] = {
        {"7", true, 7},
        {"-3", true, -3},
        {"0", true, 0},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"+7", false, 0},
        {"07", false, 0},
        {"0x7", false, 0},
        {" 7", false, 0},
        {"7 ", false, 0},
        {"-0", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(parse_canonical_int64(c.text, value), c.ok) << '"' << c.text << '"';
        // The output is compared only on success; what a refused text leaves in it is not part of
        // the contract tested here.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

namespace {

// Feature "hd" requires "base" with its mode "sharp"; "base" owns an ordered pair lo <= hi.
ModPackage constrained_package() {
    // The defaults matter to the tests. "mode" starts as "soft", so enabling "hd" really has to
    // change it. "lo" and "hi" start as 1 and 5 within 0 to 10, so lo = 6 is a valid value by
    // itself and breaks only the ordering.
    ModPackage p = package("p", "1.0.0", {feature("hd"), feature("base"), feature("extra")});
    p.options.push_back(choice_option("base", "mode", "soft", {"soft", "sharp"}));
    p.options.push_back(integer_option("base", "lo", "1", 0, 10));
    p.options.push_back(integer_option("base", "hi", "5", 0, 10));
    // Naming an option and a value makes the requirement stricter: "base" must be enabled and its
    // "mode" must be "sharp". With both left empty, as in the mutual requirement test, only the
    // feature itself is needed.
    ModConstraint needs;
    needs.feature = "hd";
    needs.kind = ModConstraintKind::requires_feature;
    needs.requires_feature = "base";
    needs.requires_option = "mode";
    needs.requires_value = "sharp";
    p.constraints.push_back(needs);
    ModConstraint ordered;
    ordered.feature = "base";
    ordered.kind = ModConstraintKind::ordered_integer;
    // The order of this list is the rule: the value of the first option may not exceed that of the
    // second.
    ordered.options = {"lo", "hi"};
    p.constraints.push_back(ordered);
    return p;
}

} // namespace

TEST(Selections, RequiredFeatureComesOnWithItsValueAndCascadesOff) {
    ModPackageManager manager;
    add(manager, constrained_package());
    std::string error;
    // One call changes three things: "hd" goes on, "base" goes on with it, and "mode" moves from
    // its default "soft" to "sharp".
    ASSERT_TRUE(manager.set_feature_enabled("p", "hd", true, &error)) << error;
    EXPECT_TRUE(manager.feature_enabled("p", "hd"));
    EXPECT_TRUE(manager.feature_enabled("p", "base"));
    EXPECT_EQ(manager.feature_option_value("p", "base", "mode"), "sharp");

    // The cascade runs the other way here. Leaving "hd" on would store a selection that breaks its
    // own requirement, so the change is accepted and "hd" goes off instead of the call being
    // refused.
    ASSERT_TRUE(manager.set_feature_enabled("p", "base", false, &error)) << error;
    EXPECT_FALSE(manager.feature_enabled("p", "base"));
    EXPECT_FALSE(manager.feature_enabled("p", "hd"));

    // Turning the option away from the required value switches the requiring feature off too.
    ASSERT_TRUE(manager.set_feature_enabled("p", "hd", true, &error)) << error;
    ASSERT_TRUE(manager.set_feature_option("p", "base", "mode", "soft", &error)) << error;
    EXPECT_FALSE(manager.feature_enabled("p", "hd"));
    // Only the feature that needed "sharp" is switched off. "base" has no requirement on "hd" and
    // remains enabled with its new value.
    EXPECT_TRUE(manager.feature_enabled("p", "base"));
}

TEST(Selections, RefusedChangesLeaveTheStoredSelection) {
    ModPackageManager manager;
    add(manager, constrained_package());
    std::string error;
    // Enabling "base" first also creates the stored entries that the loop reads with at(), which
    // throws when a key is missing.
    ASSERT_TRUE(manager.set_feature_enabled("p", "base", true, &error));
    const auto before = manager.selections;
    struct Case {
        std::string option;
        std::string value;
        std::string message;
    };
    // Each refusal comes from a different check. For "lo", 6 is in range but above the default 5
    // of "hi", 11 is outside 0 to 10, and "07" is not a canonical integer. "nope" fails before a
    // value is looked at, because no such option exists.
    const Case cases[] = {
        {"lo", "6", "p/base: Option lo must be less than or equal to Option hi"},
        {"lo", "11", "invalid feature option value"},
        {"lo", "07", "invalid feature option value"},
        {"nope", "1", "unknown feature option"},
    };
    for (const Case& c : cases) {
        // The text is shared by the loop, so it is cleared to keep a message from the previous
        // case from passing for a new one.
        error.clear();
        EXPECT_FALSE(manager.set_feature_option("p", "base", c.option, c.value, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(manager.selections.at("p").features.at("base").values,
                  before.at("p").features.at("base").values);
    }
    // "legacy" is the name under which packages without features keep their options. It is not a
    // feature of this package, so the call treats it like an unknown id.
    EXPECT_FALSE(manager.set_feature_enabled("p", "legacy", true, &error));
    EXPECT_EQ(error, "unknown package feature");
}

// Enabling "a" pulls in "b", which asks for "a" again. Following requirements without noticing
// what is already on would never end, so the test passes only if the change settles.
TEST(Selections, MutualRequirementsTerminate) {
    ModPackage p = package("p", "1.0.0", {feature("a"), feature("b")});
    for (const auto& [from, to] : {std::pair{"a", "b"}, std::pair{"b", "a"}}) {
        ModConstraint c;
        c.feature = from;
        c.kind = ModConstraintKind::requires_feature;
        c.requires_feature = to;
        p.constraints.push_back(c);
    }
    ModPackageManager manager;
    add(manager, p);
    std::string error;
    ASSERT_TRUE(manager.set_feature_enabled("p", "a", true, &error)) << error;
    EXPECT_TRUE(manager.feature_enabled("p", "b"));
}

TEST(Selections, PackageLevelOperations) {
    ModPackageManager manager;
    // A package without features carries its options under the feature name "legacy" and is
    // switched as a whole. "feat" has a feature and must be changed through it, so the two
    // packages take different calls below.
    ModPackage legacy = package("old", "1.0.0");
    legacy.options.push_back(integer_option("legacy", "n", "1", 0, 3));
    add(manager, legacy);
    add(manager, package("feat", "1.0.0", {feature("only")}));
    add(manager, package("feat", "2.0.0", {feature("only")}));
    struct Case {
        // Wrapping the calls lets operations with different arguments share one table. The lambdas
        // hold the manager by reference, so it has to be declared before the table and outlive it.
        std::function<bool(std::string*)> change;
        std::string message;
    };
    // An empty version is refused like an unknown one; it is not a way to ask for the newest. The
    // last case passes 4 to an option limited to 0 to 3, so the name is found and only the value
    // fails.
    const std::vector<Case> cases = {
        {[&](std::string* e) { return manager.set_enabled("feat", true, e); },
         "feature-style packages must be enabled per feature"},
        {[&](std::string* e) { return manager.set_enabled("absent", true, e); },
         "package is not installed"},
        {[&](std::string* e) { return manager.select_version("feat", "3.0.0", e); },
         "package version is not installed"},
        {[&](std::string* e) { return manager.select_version("feat", "", e); },
         "package version is not installed"},
        {[&](std::string* e) { return manager.set_option("feat", "n", "1", e); },
         "feature-style package options must name a feature"},
        {[&](std::string* e) { return manager.set_option("old", "m", "1", e); },
         "unknown package option"},
        {[&](std::string* e) { return manager.set_option("old", "n", "4", e); },
         "invalid option value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.change(&error));
        EXPECT_EQ(error, c.message);
    }
    // No refusal may leave a selection behind, not even an empty one for the package that was
    // named.
    EXPECT_TRUE(manager.selections.empty());
    std::string error;
    EXPECT_TRUE(manager.set_enabled("old", true, &error));
    EXPECT_TRUE(manager.set_option("old", "n", "3", &error));
    EXPECT_TRUE(manager.select_version("feat", "1.0.0", &error));
    EXPECT_EQ(manager.selections.at("old").values.at("n"), "3");
    // Version 2.0.0 is in the catalog too, so this shows that the chosen version is used instead
    // of the higher one.
    EXPECT_EQ(manager.selected_package("feat")->version, "1.0.0");
    // "gone" has a selection but no catalog entry, which makes it dormant. "old" and "feat" also
    // have selections by now and must not be listed.
    manager.selections["gone"].enabled = true;
    EXPECT_EQ(manager.dormant_selections(), std::vector<std::string>{"gone"});
}

namespace {

// Builds a requirement from a feature of the declaring package to a feature of another one. The
// default "*" puts no condition on the version.
ModFeatureRequirement requirement(const std::string& feature, const std::string& package,
                                  const std::string& target, const std::string& version = "*") {
    ModFeatureRequirement r;
    r.feature = feature;
    r.package = package;
    r.requires_feature = target;
    r.version = version;
    return r;
}

} // namespace

TEST(EffectiveSelections, ImplicitFeatureOverridesTheUsersOff) {
    ModPackage a = package("a", "1.0.0", {feature("f", true)});
    a.requirements.push_back(requirement("f", "b", "t"));
    ModPackageManager manager;
    add(manager, a);
    add(manager, package("b", "1.0.0", {feature("t")}));
    std::string error;
    // An explicit off, not just a missing choice, so the requirement of a/f has to win over what
    // the user stored.
    ASSERT_TRUE(manager.set_feature_enabled("b", "t", false, &error));
    // Asked twice because the computed result must not leak into the stored selections. If it did,
    // b/t would count as enabled by the user on the second call and drop out of the implicit list.
    for (int call = 0; call < 2; ++call) {
        std::vector<ModResolution::ImplicitFeature> implicit;
        std::vector<ModResolution::Diagnostic> diagnostics;
        const auto effective = manager.effective_selections(&implicit, &diagnostics);
        ASSERT_EQ(implicit.size(), 1u);
        EXPECT_EQ(implicit[0].package, "b");
        EXPECT_EQ(implicit[0].feature, "t");
        EXPECT_EQ(implicit[0].required_by_package, "a");
        EXPECT_EQ(implicit[0].required_by_feature, "f");
        EXPECT_TRUE(diagnostics.empty());
        EXPECT_TRUE(effective.at("b").features.at("t").enabled);
    }
    // The stored choice is still off, while the implicit query reports the computed state. a/f is
    // on by its own default and not through a requirement, so it is not implicit.
    EXPECT_FALSE(manager.feature_enabled("b", "t"));
    EXPECT_TRUE(manager.feature_implicitly_enabled("b", "t"));
    EXPECT_FALSE(manager.feature_implicitly_enabled("a", "f"));
}

TEST(EffectiveSelections, UnmetRequirementsAreDiagnosedOnce) {
    struct Case {
        ModFeatureRequirement requirement;
        std::string reason;
    };
    // The reasons follow the lookup step that fails: the package, then its version, then the
    // feature. The last case names a feature that "b" does have but that is marked legacy; it is
    // reported as if it did not exist.
    const Case cases[] = {
        {requirement("f", "missing", "t"), "package missing is not in this build's mod catalog"},
        {requirement("f", "b", "t", ">=2.0.0"), "b 1.0.0 does not satisfy >=2.0.0"},
        {requirement("f", "b", "nope"), "b 1.0.0 has no feature nope"},
        {requirement("f", "b", "legacy"), "b 1.0.0 has no feature legacy"},
    };
    for (const Case& c : cases) {
        ModPackage a = package("a", "1.0.0", {feature("f", true)});
        // The same requirement is listed twice, yet the test expects a single diagnostic and a
        // single message.
        a.requirements = {c.requirement, c.requirement};
        ModPackageManager manager;
        add(manager, a);
        ModPackage b = package("b", "1.0.0", {feature("t")});
        b.features.push_back(feature("legacy"));
        b.features.back().legacy = true;
        add(manager, b);
        std::vector<ModResolution::Diagnostic> diagnostics;
        std::vector<std::string> messages;
        // The first argument is null, so a caller that needs only the diagnostics can leave out
        // the implicit list.
        manager.effective_selections(nullptr, &diagnostics, &messages);
        // For the version case the key is "b/t" and the full message reads "a/f requires b/t, but
        // b 1.0.0 does not satisfy >=2.0.0". The diagnostic's resource is then "requirement:b/t".
        const std::string key = c.requirement.package + "/" + c.requirement.requires_feature;
        const std::string message = "a/f requires " + key + ", but " + c.reason;
        ASSERT_EQ(diagnostics.size(), 1u) << message;
        EXPECT_EQ(diagnostics[0].message, message);
        EXPECT_EQ(diagnostics[0].resource, "requirement:" + key);
        EXPECT_EQ(diagnostics[0].package, "a");
        EXPECT_EQ(diagnostics[0].feature, "f");
        EXPECT_EQ(diagnostics[0].other_package, c.requirement.package);
        EXPECT_EQ(diagnostics[0].other_feature, c.requirement.requires_feature);
        EXPECT_EQ(messages, std::vector<std::string>{message});
    }
}

TEST(EffectiveSelections, PinnedMissingVersionAndUnmatchedConditions) {
    ModPackage a = package("a", "1.0.0", {feature("f", true)});
    a.options.push_back(choice_option("f", "mode", "x", {"x", "y"}));
    ModFeatureRequirement only_y = requirement("f", "b", "t");
    // The option has its default "x", so this condition does not hold and the requirement is
    // passed over. It neither enables b/t nor produces a message, although "b" is installed.
    only_y.conditions["mode"] = "y";
    a.requirements.push_back(only_y);
    a.requirements.push_back(requirement("f", "c", "t"));
    ModPackageManager manager;
    add(manager, a);
    add(manager, package("b", "1.0.0", {feature("t")}));
    add(manager, package("c", "1.0.0", {feature("t")}));
    // The selection asks for a version that the catalog lacks. The installed 1.0.0 is not used in
    // its place, so the requirement stays unmet and c/t is not enabled.
    manager.selections["c"].version = "9.0.0";
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<std::string> messages;
    manager.effective_selections(&implicit, nullptr, &messages);
    EXPECT_TRUE(implicit.empty());
    EXPECT_EQ(messages, std::vector<std::string>{
                            "a/f requires c/t, but the selected version of c is not installed"});
}
