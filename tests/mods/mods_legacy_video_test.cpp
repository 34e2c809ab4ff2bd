// Legacy [video] and [audio] settings carried over into selections of the built-in enhancement
// packages.
#include <gtest/gtest.h>

#include "mods/mod_legacy_video.h"
#include "mods_test_packages.h"
#include "support/test_support_files.h"

using namespace mods_test;
namespace fs = std::filesystem;

namespace {

// Option values are kept as text, so a boolean is "true" or "false", the spelling the migrated
// selections must use.
ModOption boolean_option(const std::string& feature_id, const std::string& id) {
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.label = id;
    o.type = ModOptionType::boolean;
    o.default_value = "false";
    return o;
}

// The built-in packages with the options the migration writes.
void add_builtins(ModPackageManager& m) {
    // The choices listed here limit what can be carried over. texture_filtering has no "linear",
    // which is why that old value selects nothing in the table below.
    ModPackage filtering =
        package("psx.enhancement.image-filtering", "1.0.0", {feature("image-filtering")});
    filtering.options = {
        choice_option("image-filtering", "texture_filtering", "nearest", {"nearest", "xbr"}),
        choice_option("image-filtering", "fmv_filtering", "off", {"off", "smooth"}),
        choice_option("image-filtering", "dithering", "native", {"native", "fine", "off"}),
        choice_option("image-filtering", "smoothing", "sharp", {"smooth", "sharp"})};
    add(m, filtering);
    ModPackage crt = package("psx.enhancement.crt-filter", "1.0.0", {feature("crt-filter")});
    // The integer range matters to the migration: a strength of 0 has no place in 1 to 100.
    crt.options = {choice_option("crt-filter", "screen_model", "pvm", {"pvm", "tv"}),
                   choice_option("crt-filter", "scanlines", "on", {"on", "off"}),
                   integer_option("crt-filter", "scanline_strength", "40", 1, 100)};
    add(m, crt);
    ModPackage resolution =
        package("psx.enhancement.internal-resolution", "1.0.0", {feature("internal-resolution")});
    resolution.options = {
        choice_option("internal-resolution", "resolution", "1x", {"1x", "2x", "1080p"}),
        choice_option("internal-resolution", "dynamic_resolution", "off", {"on", "off"})};
    add(m, resolution);
    ModPackage pgxp = package("psx.enhancement.pgxp", "1.0.0", {feature("pgxp")});
    // The two old correction keys share this one feature, so setting either of them writes both
    // options.
    pgxp.options = {boolean_option("pgxp", "geometry"), boolean_option("pgxp", "perspective")};
    add(m, pgxp);
    ModPackage rewind = package("psx.feature.rewind", "1.0.0", {feature("rewind")});
    rewind.options = {integer_option("rewind", "buffer", "60", 1, 1000),
                      integer_option("rewind", "interval", "1", 1, 60)};
    add(m, rewind);
    // This package has no options, so its old key can change the feature's switch alone.
    add(m, package("psx.enhancement.enhanced-audio", "1.0.0", {feature("enhanced-audio")}));
}

// The selection one package should end up with. The values are compared as a whole map, so an
// option written without need fails the test as well as a missing one.
struct Expect {
    std::string package;
    std::string feature;
    bool enabled;
    std::map<std::string, std::string> values;
};

// The settings file lies beside the manager's root "mods", so a state.toml below that root can
// come from a save alone.
class LegacyVideoTest : public ::testing::Test {
  protected:
    // Members are initialized before this body runs, so manager_ is ready for the packages.
    LegacyVideoTest() { add_builtins(manager_); }

    // Replaces the settings file on each call but keeps the manager's selections, so calling it
    // twice shows how a later run treats what an earlier one stored.
    bool migrate(const std::string& settings, std::string* error = nullptr) {
        fenwarp_test::write_file(dir_ / "settings.toml", settings);
        return migrate_legacy_video_settings(manager_, dir_ / "settings.toml", error);
    }

    fenwarp_test::TempDir dir_{"legacy-video"};
    ModPackageManager manager_{dir_ / "mods"};
};

} // namespace

// An old value with no counterpart, such as dithering "ordered", or of the wrong type, such as
// spu_hq = "yes", is skipped and the migration still succeeds. Where two old keys aim at the same
// option, internal_resolution wins over supersampling. An option key such as rewind_depth also
// switches its feature on.
TEST_F(LegacyVideoTest, KeysBecomeFeatureSelections) {
    struct Case {
        std::string settings;
        std::vector<Expect> selected; // nothing else is selected
    };
    const std::string crt = "psx.enhancement.crt-filter";
    const std::string filtering = "psx.enhancement.image-filtering";
    const std::string resolution = "psx.enhancement.internal-resolution";
    const std::string pgxp = "psx.enhancement.pgxp";
    const std::string rewind = "psx.feature.rewind";
    // The strength is a fraction turned into a percentage: 0.5 becomes 50 and 1 becomes 100. 0.004
    // would be 0.4 and is raised to the minimum of 1. Values outside 0 to 1, here 1.5 and -0.1,
    // are ignored. A strength of 0 means no scanlines, so it stores "off" with strength 1 even
    // though scanlines = true is set beside it.
    const std::vector<Case> cases = {
        {"[video]\nscanlines = true\nscanline_strength = 0.5\n",
         {{crt, "crt-filter", true, {{"scanlines", "on"}, {"scanline_strength", "50"}}}}},
        {"[video]\nscanline_strength = 0.004\n",
         {{crt, "crt-filter", true, {{"scanline_strength", "1"}}}}},
        {"[video]\nscanline_strength = 1.5\n", {}},
        {"[video]\nscanline_strength = -0.1\n", {}},
        {"[video]\nscanlines = true\nscanline_strength = 0\n",
         {{crt, "crt-filter", true, {{"scanlines", "off"}, {"scanline_strength", "1"}}}}},
        {"[video]\nscanline_strength = 1\ncrt_filter = \"tv\"\n",
         {{crt, "crt-filter", true, {{"scanline_strength", "100"}, {"screen_model", "tv"}}}}},
        {"[video]\ndithering = \"scaled\"\n",
         {{filtering, "image-filtering", true, {{"dithering", "native"}}}}},
        {"[video]\ndithering = \"ordered\"\n", {}},
        {"[video]\nantialiasing = true\n",
         {{filtering, "image-filtering", true, {{"smoothing", "smooth"}}}}},
        {"[video]\ntexture_filtering = \"linear\"\n", {}},
        {"[video]\ntexture_filtering = \"linear\"\nfmv_filter = \"smooth\"\n",
         {{filtering, "image-filtering", true, {{"fmv_filtering", "smooth"}}}}},
        {"[video]\nsupersampling = 2\n",
         {{resolution, "internal-resolution", true, {{"resolution", "2x"}}}}},
        {"[video]\nsupersampling = 2\ninternal_resolution = \"1080p\"\ndynamic_resolution = "
         "true\n",
         {{resolution,
           "internal-resolution",
           true,
           {{"resolution", "1080p"}, {"dynamic_resolution", "on"}}}}},
        {"[video]\ngeometry_correction = false\n",
         {{pgxp, "pgxp", false, {{"geometry", "false"}, {"perspective", "false"}}}}},
        {"[video]\nperspective_texturing = true\n",
         {{pgxp, "pgxp", true, {{"geometry", "false"}, {"perspective", "true"}}}}},
        {"[video]\nrewind = false\n", {{rewind, "rewind", false, {}}}},
        {"[video]\nrewind_depth = 100\n", {{rewind, "rewind", true, {{"buffer", "100"}}}}},
        {"[audio]\nspu_hq = false\n",
         {{"psx.enhancement.enhanced-audio", "enhanced-audio", false, {}}}},
        {"video = 3\n[audio]\nspu_hq = \"yes\"\n", {}},
    };
    for (const Case& c : cases) {
        // The cases share one manager. Selections left from the previous case would count as the
        // player's choice and block the migration, and an old state.toml would spoil the check for
        // a save.
        manager_.selections.clear();
        fs::remove_all(dir_ / "mods");
        std::string error;
        ASSERT_TRUE(migrate(c.settings, &error)) << c.settings << error;
        // Together with the lookups below, the equal count shows that no other package was
        // selected.
        EXPECT_EQ(manager_.selections.size(), c.selected.size()) << c.settings;
        for (const Expect& e : c.selected) {
            ASSERT_TRUE(manager_.selections.count(e.package)) << c.settings;
            const ModFeatureSelection& f = manager_.selections.at(e.package).features.at(e.feature);
            // A feature that is switched off must be stored as an explicit choice too, so that it
            // differs from one nobody has touched.
            EXPECT_TRUE(f.enabled_set) << c.settings;
            EXPECT_EQ(f.enabled, e.enabled) << c.settings;
            EXPECT_EQ(f.values, e.values) << c.settings;
        }
        // Saved only when something changed.
        EXPECT_EQ(fs::exists(dir_ / "mods" / "state.toml"), !c.selected.empty()) << c.settings;
    }
}

TEST_F(LegacyVideoTest, ThePlayersChoiceWinsAndRunsAreIdempotent) {
    std::string error;
    ASSERT_TRUE(
        manager_.set_feature_enabled("psx.enhancement.crt-filter", "crt-filter", false, &error));
    // A copy, so the comparison below sees what the migration changed.
    const auto before = manager_.selections;
    ASSERT_TRUE(migrate("[video]\nscanlines = true\n", &error)) << error;
    // The player has already decided about this feature, so neither its switch nor its scanlines
    // option is taken from the old file.
    EXPECT_EQ(manager_.selections.at("psx.enhancement.crt-filter").features.at("crt-filter").values,
              before.at("psx.enhancement.crt-filter").features.at("crt-filter").values);
    // Changing the switch does not save by itself, and a migration that changes nothing does not
    // save either.
    EXPECT_FALSE(fs::exists(dir_ / "mods" / "state.toml"));

    ASSERT_TRUE(migrate("[video]\nrewind_depth = 100\n", &error)) << error;
    // A second manager on the same root has no selections of its own, so what it reports below
    // must have come from the saved state.
    ModPackageManager reloaded(dir_ / "mods");
    add_builtins(reloaded);
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_TRUE(reloaded.feature_enabled("psx.feature.rewind", "rewind"));
    EXPECT_EQ(reloaded.feature_option_value("psx.feature.rewind", "rewind", "buffer"), "100");
    // Stands for a player who changes the migrated value later.
    ASSERT_TRUE(manager_.set_feature_option("psx.feature.rewind", "rewind", "buffer", "5", &error));
    ASSERT_TRUE(migrate("[video]\nrewind_depth = 100\n", &error)) << error;
    // The old file still says 100. Running the migration on each start is harmless because a
    // feature with a stored choice is left alone.
    EXPECT_EQ(manager_.feature_option_value("psx.feature.rewind", "rewind", "buffer"), "5");
}

TEST_F(LegacyVideoTest, FailuresKeepTheSelections) {
    // No settings file means nothing to carry over, which counts as success. The error pointer may
    // be null here.
    EXPECT_TRUE(migrate_legacy_video_settings(manager_, dir_ / "absent.toml", nullptr));
    // One selection exists beforehand, so the size check below can tell that the failures neither
    // add nor drop one.
    manager_.selections["psx.feature.rewind"].enabled = true;
    const auto before = manager_.selections;
    // The first text is not valid TOML. The second parses, but its strength is a string, which is
    // an error and not a skipped value. The valid antialiasing key in front of it shows that the
    // keys are applied together or not at all.
    const std::string broken[] = {"[video\nscanlines = true\n",
                                  "[video]\nantialiasing = true\nscanline_strength = \"abc\"\n"};
    for (const std::string& settings : broken) {
        std::string error;
        EXPECT_FALSE(migrate(settings, &error));
        EXPECT_EQ(error.rfind("legacy video settings: ", 0), 0u) << error;
        // Some detail must follow the prefix, so that the message says what went wrong.
        EXPECT_GT(error.size(), std::string("legacy video settings: ").size());
        EXPECT_EQ(manager_.selections.size(), before.size());
        // antialiasing alone would have selected this package, so its absence shows that nothing
        // was applied before the failure.
        EXPECT_EQ(manager_.selections.count("psx.enhancement.image-filtering"), 0u);
    }
}
