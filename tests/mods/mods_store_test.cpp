// The package store: scanning the bundled and installed roots, folder checks, version choice,
// developer-channel stripping, legacy root migration and quick-list visibility.
#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::write_file;

namespace {

// The extra text lands after the [[target]] table, so it has to open with a table header of its
// own; a bare key would be read as part of that target.
std::string manifest(const std::string& id, const std::string& version,
                     const std::string& extra = "") {
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Package " + id + "\"\n[[target]]\ngame_id = \"*\"\n" + extra;
}

// Only "main" is marked quick. The option and the patch both belong to "dev", so a test can tell
// whether removing a feature also removes what it owns.
const std::string kFeatures = R"(
[[feature]]
id = "main"
name = "Main"
quick = true
[[feature]]
id = "dev"
name = "Dev"
channel = "developer"
[[option]]
feature = "dev"
id = "level"
label = "Level"
type = "boolean"
[[patch]]
feature = "dev"
target = "main_exe"
address = 0
expected = "00"
replace = "01"
)";

// GoogleTest builds a new fixture object for each test, so every test starts with its own TempDir
// and packages never leak from one test into the next.
class StoreTest : public ::testing::Test {
  protected:
    // The folder is named from id and version while the text is written as given. A test can
    // therefore store a manifest that disagrees with its own path.
    void add(const char* origin, const std::string& id, const std::string& version,
             const std::string& text) {
        write_file(dir_.path() / origin / id / version / "manifest.toml", text);
    }
    void add(const char* origin, const std::string& id, const std::string& version) {
        add(origin, id, version, manifest(id, version));
    }

    fenwarp_test::TempDir dir_;
};

} // namespace

// Three cases are covered: "a" has the same version in both roots and the installed copy wins; "b"
// has different versions, so both stay and 2.0.0 still counts as an override; "c" has no bundled
// counterpart and is not flagged.
TEST_F(StoreTest, InstalledOverridesBundled) {
    add("bundled", "a", "1.0.0");
    add("installed", "a", "1.0.0");
    add("bundled", "b", "1.0.0");
    add("installed", "b", "2.0.0");
    add("installed", "c", "1.0.0");
    ModPackageManager manager(dir_.path());
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
    EXPECT_TRUE(manager.warnings.empty());
    // Indexing the catalog adds a missing id as an empty entry, so a package that was not found
    // shows up here as size 0.
    ASSERT_EQ(manager.catalog["a"].size(), 1u);
    EXPECT_EQ(manager.catalog["a"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_TRUE(manager.catalog["a"]["1.0.0"].overrides_bundled);
    EXPECT_EQ(manager.catalog["b"]["1.0.0"].origin, ModPackageOrigin::bundled);
    EXPECT_TRUE(manager.catalog["b"]["2.0.0"].overrides_bundled);
    EXPECT_FALSE(manager.catalog["c"]["1.0.0"].overrides_bundled);
    EXPECT_EQ(manager.installed_root(), dir_.path() / "installed");
    EXPECT_EQ(manager.bundled_root(), dir_.path() / "bundled");
}

// A bad package costs a warning, not the scan. The stray file, the folder without a version level
// and the empty version folder are passed over silently, which is why exactly two warnings are
// expected from five odd entries.
TEST_F(StoreTest, MisplacedAndBrokenManifestsBecomeWarnings) {
    add("installed", "a", "1.0.0", manifest("a", "1.0.1"));
    std::string broken = manifest("b", "1.0.0");
    // Swaps the first line only, up to but not including its newline, so the version number is the
    // sole thing wrong with this manifest.
    broken.replace(0, broken.find('\n'), "format_version = 0");
    add("installed", "b", "1.0.0", broken);
    write_file(dir_.path() / "installed" / "loose.txt", "x");
    write_file(dir_.path() / "installed" / "c" / "notes.txt", "x");
    std::filesystem::create_directories(dir_.path() / "installed" / "d" / "1.0.0");
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_TRUE(manager.catalog.empty());
    ASSERT_EQ(manager.warnings.size(), 2u);
    const auto manifest_a = (dir_.path() / "installed" / "a" / "1.0.0" / "manifest.toml").string();
    EXPECT_EQ(manager.warnings[0],
              manifest_a + ": package path does not match manifest id/version");
    const auto manifest_b = (dir_.path() / "installed" / "b" / "1.0.0" / "manifest.toml").string();
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // wording after the path is checked separately.
    EXPECT_EQ(manager.warnings[1].rfind(manifest_b + ": ", 0), 0u);
    EXPECT_NE(manager.warnings[1].find("unsupported format_version"), std::string::npos);
}

// As plain text "1.10.0" sorts before "1.9.0", so a string comparison would pick the wrong package
// here.
TEST_F(StoreTest, NewestVersionIsChosenSemantically) {
    add("installed", "a", "1.9.0");
    add("installed", "a", "1.10.0");
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    ASSERT_NE(manager.selected_package("a"), nullptr);
    EXPECT_EQ(manager.selected_package("a")->version, "1.10.0");
    manager.selections["a"].version = "1.9.0";
    EXPECT_EQ(manager.selected_package("a")->version, "1.9.0");
    // A chosen version that is not in the catalog gives null instead of falling back to the newest
    // one, so callers must check the result.
    manager.selections["a"].version = "3.0.0";
    EXPECT_EQ(manager.selected_package("a"), nullptr);
    EXPECT_EQ(manager.selected_package("zz"), nullptr);
}

// The first scan runs with the flag at its default and keeps both features. Stripping happens
// while scanning, so a changed flag needs another scan to take effect.
TEST_F(StoreTest, DeveloperFeaturesAreStrippedOnlyWhenAsked) {
    add("installed", "a", "1.0.0", manifest("a", "1.0.0", kFeatures));
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_EQ(manager.catalog["a"]["1.0.0"].features.size(), 2u);

    manager.developer_features = false;
    ASSERT_TRUE(manager.scan(nullptr));
    const ModPackage& package = manager.catalog["a"]["1.0.0"];
    ASSERT_EQ(package.features.size(), 1u);
    EXPECT_EQ(package.features[0].id, "main");
    // "main" owns no option or patch, so both lists must be empty once the records of "dev" are
    // gone with it.
    EXPECT_TRUE(package.options.empty());
    EXPECT_TRUE(package.patches.empty());
}

// The ids have to be set before the scan. Skipping is silent: an ignored package is neither
// catalogued nor reported.
TEST_F(StoreTest, IgnoredIdsAreSkipped) {
    add("installed", "a", "1.0.0");
    ModPackageManager manager(dir_.path());
    manager.ignored_ids = {"a"};
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_TRUE(manager.catalog.empty());
    EXPECT_TRUE(manager.warnings.empty());
}

TEST_F(StoreTest, UnlistableRootFailsTheScan) {
    // A plain file in place of the bundled folder makes listing that root fail. Unlike a bad
    // manifest this fails the whole scan, and the valid installed "a" does not reach the catalog
    // either.
    write_file(dir_.path() / "bundled", "not a folder");
    add("installed", "a", "1.0.0");
    ModPackageManager manager(dir_.path());
    std::string error;
    EXPECT_FALSE(manager.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_TRUE(manager.catalog.empty());
}

// The scan itself moves the old "packages" root. "b" ends up under installed, while "c", already
// bundled in the same version, is dropped instead of moved, so it does not turn into an override.
TEST_F(StoreTest, LegacyRootMigration) {
    add("packages", "b", "1.0.0");
    add("packages", "c", "1.0.0");
    add("bundled", "c", "1.0.0");
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_TRUE(manager.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "packages"));
    EXPECT_TRUE(
        std::filesystem::exists(dir_.path() / "installed" / "b" / "1.0.0" / "manifest.toml"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "installed" / "c"));
    EXPECT_EQ(manager.catalog["b"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(manager.catalog["c"]["1.0.0"].origin, ModPackageOrigin::bundled);
}

TEST_F(StoreTest, QuickVisibility) {
    add("installed", "a", "1.0.0", manifest("a", "1.0.0", kFeatures));
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_TRUE(manager.quick_visible("a", "main"));
    EXPECT_FALSE(manager.quick_visible("a", "dev"));
    EXPECT_FALSE(manager.quick_visible("a", "ghost"));
    // The key is package id, slash, feature id. A stored entry wins over the quick flag in the
    // manifest.
    manager.quick_mods["a/main"] = false;
    EXPECT_FALSE(manager.quick_visible("a", "main"));
}

TEST_F(StoreTest, SetRootForgetsCatalogAndSelections) {
    add("installed", "a", "1.0.0");
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    manager.selections["a"].enabled = true;
    manager.quick_mods["a/legacy"] = true;
    manager.sources["disc"] = "/x";
    // Changing the root clears what was tied to the old folder, but the quick-list choices
    // survive, as the size check below shows.
    manager.set_root(dir_.path() / "other");
    EXPECT_TRUE(manager.catalog.empty());
    EXPECT_TRUE(manager.selections.empty());
    EXPECT_TRUE(manager.sources.empty());
    EXPECT_EQ(manager.quick_mods.size(), 1u);
    EXPECT_EQ(manager.root, dir_.path() / "other");
}

TEST_F(StoreTest, ManifestFolderIsAnUnreadableManifest) {
    // A folder with the manifest's name is still picked up as a manifest and fails only on
    // opening, so it yields a warning, unlike a version folder with nothing in it.
    std::filesystem::create_directories(dir_.path() / "installed" / "a" / "1.0.0" /
                                        "manifest.toml");
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.scan(nullptr));
    EXPECT_TRUE(manager.catalog.empty());
    ASSERT_EQ(manager.warnings.size(), 1u);
    EXPECT_NE(manager.warnings[0].find("file open error"), std::string::npos);
}
