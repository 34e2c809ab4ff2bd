// The launcher's mod records and provider getters: text cuts, out-of-range stored values, the
// side a diagnostic shows, version order, refused arguments and the lobby view's feature list.
#include "launcher/launcher_mod_provider.h"
#include "mod_runtime/mod_launcher_records.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mods/api/mod_launcher_provider.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods_runtime_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace FenwarpV4;
using mods_runtime_test::ModsRoot;

// The first tests fill launcher records straight from package, option, feature and diagnostic
// structures. The Provider tests go through the function table handed to the launcher, whose
// untyped slots are cast to their signatures before each call, with an installed package q in two
// versions to report on. A preset last_error and zeroed records act as markers that a refused call
// must leave alone. The lobby-view flag and the netplay profile outlive a test, so teardown resets
// both.
constexpr size_t kLicenseBytes = 64;

const RecompLauncherCModProvider& provider() {
    return *static_cast<const RecompLauncherCModProvider*>(mod_runtime_launcher_provider());
}

// Nothing checks Fn against the slot. The caller has to name the function type that belongs to the
// field it reads, since a wrong one would still compile and make the call undefined behaviour.
template <typename Fn> Fn slot(LauncherModProviderSlot s) {
    return reinterpret_cast<Fn>(const_cast<void*>(s));
}

TEST(LauncherRecords, TextsAreCutToTheirField) {
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{kLicenseBytes - 1, kLicenseBytes - 1}, {kLicenseBytes, kLicenseBytes - 1}};
    // A 64-byte field holds 63 characters and the terminator, so 63 letters survive whole and 64
    // lose the last one.
    for (const auto& c : cases) {
        ModPackage p;
        p.license = std::string(c.length, 'L');
        RecompLauncherCModPackage out{};
        // An empty manager is enough here because the licence text comes from the package itself.
        fill_launcher_package(ModPackageManager{}, p, &out);
        EXPECT_EQ(std::string(out.license), std::string(c.kept, 'L')) << c.length;
    }
}

TEST(LauncherRecords, StoredValuesOutOfRangeReadAsDefaults) {
    ModOption option;
    // The cast produces a number outside the known types. The record falls back to the integer
    // type and does not pass the 7 on; the channel value 3 below becomes 0 in the same way.
    option.type = static_cast<ModOptionType>(7);
    RecompLauncherCModOption o{};
    fill_launcher_option(option, "", false, &o);
    EXPECT_EQ(o.type, kLauncherModOptionInteger);
    ModPackage p;
    ModFeature f;
    f.channel = static_cast<ModChannel>(3);
    RecompLauncherCModFeature r{};
    fill_launcher_feature(ModPackageManager{}, p, f, nullptr, &r);
    EXPECT_EQ(r.channel, 0u);
}

TEST(LauncherRecords, ADiagnosticShowsTheSideNotAskedAbout) {
    const ModResolution::Diagnostic d{"m", "requirement:b/t", "a", "f", "b", "t"};
    const struct {
        const char* package;
        const char* feature;
        const char* other_package;
        const char* other_feature;
    } cases[] = {{"b", "t", "a", "f"}, {"a", "f", "b", "t"}};
    // One diagnostic is read from both ends: asked about b/t it names a/f, and asked about a/f it
    // names b/t. The severity is 2 either way.
    for (const auto& c : cases) {
        RecompLauncherCModDiagnostic out{};
        fill_launcher_diagnostic(d, c.package, c.feature, &out);
        EXPECT_STREQ(out.other_package, c.other_package);
        EXPECT_STREQ(out.other_feature, c.other_feature);
        EXPECT_EQ(out.severity, 2u);
    }
}

class Provider : public testing::Test {
  protected:
    void SetUp() override {
        // These two versions are chosen because they sort one way as text and the other way as
        // numbers.
        for (const char* version : {"1.9.0", "1.10.0"}) {
            const std::filesystem::path dir = root_.root() / "installed" / "q" / version;
            fenwarp_test::write_file(
                dir / "manifest.toml",
                std::string("format_version = 13\nid = \"q\"\nversion = \"") + version +
                    "\"\nname = \"Q\"\n[[target]]\ngame_id = \"*\"\n"
                    "[[feature]]\nid = \"g\"\nname = \"G\"\n"
                    "[[option]]\nfeature = \"g\"\nid = \"o\"\nlabel = \"O\"\n"
                    "type = \"choice\"\ndefault = \"a\"\n"
                    "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                    "[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\n");
        }
        ASSERT_TRUE(root_.initialize());
        // Set after initialisation, so a different text later on must come from a call made by the
        // test.
        runtime_mods().last_error = "kept";
    }
    void TearDown() override {
        mod_runtime_set_netplay_lobby_view(false);
        psx_mod_netplay_forget_profile_for_tests();
    }
    ModsRoot root_{"launcher-provider"};
};

TEST_F(Provider, VersionsInByteOrder) {
    const auto get = slot<LauncherModVersionGetFn>(provider().version_get);
    RecompLauncherCModVersion v{};
    // After the common "1." the byte '1' sorts below '9', so 1.10.0 takes index 0 although it is
    // the higher version number.
    ASSERT_EQ(get(nullptr, "q", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");
    // The fixture picks no version itself, and 1.10.0, the higher number, is reported as the
    // selected one.
    EXPECT_EQ(v.selected, 1u);
    ASSERT_EQ(get(nullptr, "q", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(v.selected, 0u);
}

TEST_F(Provider, RefusedArgumentsChangeNothing) {
    const RecompLauncherCModProvider& p = provider();
    RecompLauncherCModPackage package{};
    RecompLauncherCModVersion version{};
    RecompLauncherCModFeature feature{};
    RecompLauncherCModOption option{};
    RecompLauncherCModChoice choice{};
    RecompLauncherCModDiagnostic diagnostic{};
    RecompLauncherCModResource resource{};
    // The two counts also serve below as the first index past the end of their lists.
    const int features = slot<LauncherModFeatureCountFn>(p.feature_count)(nullptr);
    const int packages = slot<LauncherModPackageCountFn>(p.package_count)(nullptr);
    ASSERT_EQ(features, 1);
    ASSERT_EQ(packages, 1);
    // Each row is one call with a bad argument: a null output or name, an index of -1, or an index
    // equal to the count. The manifest has one option, one choice and one resource, and there are
    // two versions, so 1, or 2 for versions, is already out of range. There is no diagnostic for
    // q/g, so index 0 is refused there.
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"package null", slot<LauncherModPackageGetFn>(p.package_get)(nullptr, 0, nullptr)},
        {"package -1", slot<LauncherModPackageGetFn>(p.package_get)(nullptr, -1, &package)},
        {"package count",
         slot<LauncherModPackageGetFn>(p.package_get)(nullptr, packages, &package)},
        {"option null", slot<LauncherModOptionGetFn>(p.option_get)(nullptr, "q", 0, nullptr)},
        {"option -1", slot<LauncherModOptionGetFn>(p.option_get)(nullptr, "q", -1, &option)},
        {"option count", slot<LauncherModOptionGetFn>(p.option_get)(nullptr, "q", 1, &option)},
        {"option no package",
         slot<LauncherModOptionGetFn>(p.option_get)(nullptr, nullptr, 0, &option)},
        {"choice count", slot<LauncherModChoiceGetFn>(p.choice_get)(nullptr, "q", "o", 1, &choice)},
        {"choice -1", slot<LauncherModChoiceGetFn>(p.choice_get)(nullptr, "q", "o", -1, &choice)},
        {"version null", slot<LauncherModVersionGetFn>(p.version_get)(nullptr, "q", 0, nullptr)},
        {"version count", slot<LauncherModVersionGetFn>(p.version_get)(nullptr, "q", 2, &version)},
        {"feature -1", slot<LauncherModFeatureGetFn>(p.feature_get)(nullptr, -1, &feature)},
        {"feature count",
         slot<LauncherModFeatureGetFn>(p.feature_get)(nullptr, features, &feature)},
        {"foption count",
         slot<LauncherModFeatureOptionGetFn>(p.feature_option_get)(nullptr, "q", "g", 1, &option)},
        {"foption null", slot<LauncherModFeatureOptionGetFn>(p.feature_option_get)(
                             nullptr, "q", nullptr, 0, &option)},
        {"fchoice count", slot<LauncherModFeatureChoiceGetFn>(p.feature_choice_get)(
                              nullptr, "q", "g", "o", 1, &choice)},
        {"diag count",
         slot<LauncherModDiagnosticGetFn>(p.diagnostic_get)(nullptr, "q", "g", 0, &diagnostic)},
        {"resource count",
         slot<LauncherModResourceGetFn>(p.feature_resource_get)(nullptr, "q", "g", 1, &resource)},
        {"resource null",
         slot<LauncherModResourceGetFn>(p.feature_resource_get)(nullptr, "q", "g", 0, nullptr)},
        {"enable null", slot<LauncherModEnableFn>(p.enable)(nullptr, nullptr, 1)},
        {"fenable null",
         slot<LauncherModFeatureEnableFn>(p.feature_enable)(nullptr, "q", nullptr, 1)},
    };
    // The calls were all made while the array was being built, so last_error has its final value
    // by now. If one of them changed it, every row would fail and the row's name would not
    // identify the call.
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, 0) << c.name;
        EXPECT_EQ(runtime_mods().last_error, "kept") << c.name;
    }
    // The records started zeroed, so a nonzero first byte would mean that a refused call had
    // filled one in.
    for (const auto* record :
         {static_cast<const void*>(&package), static_cast<const void*>(&option),
          static_cast<const void*>(&resource)}) {
        const auto* bytes = static_cast<const unsigned char*>(record);
        EXPECT_EQ(bytes[0], 0) << "records untouched";
    }
}

TEST_F(Provider, TheLobbyViewListsOnlyTheLoadingFeature) {
    const struct {
        const char* feature;
        int count;
    } cases[] = {{"g", 1}, {"missing", 0}};
    // Feature g exists in package q and is listed. "missing" does not, and the lobby view is then
    // empty instead of falling back to the full list.
    for (const auto& c : cases) {
        // Drops the previous pass's registration before the static record behind it is rewritten.
        psx_mod_netplay_forget_profile_for_tests();
        // Static storage keeps the record valid for as long as the registration lasts, which on
        // the last pass is until TearDown.
        static PSXModNetplayProfile profile{};
        // The static initialiser runs once only, so this reset keeps values of one pass out of the
        // next.
        profile = PSXModNetplayProfile{};
        profile.plugin_id = "test.sim";
        profile.version = "1.0";
        profile.loading_package_id = "q";
        profile.loading_feature_id = c.feature;
        profile.loading_plugin_id = "test.loader";
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        const auto count = slot<LauncherModFeatureCountFn>(provider().feature_count);
        // Switched off explicitly because the previous pass ended with the lobby view on.
        mod_runtime_set_netplay_lobby_view(false);
        EXPECT_EQ(count(nullptr), 1) << "outside the lobby view";
        mod_runtime_set_netplay_lobby_view(true);
        EXPECT_EQ(count(nullptr), c.count) << c.feature;
    }
}

} // namespace
