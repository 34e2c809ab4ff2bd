// The selection state file: exact writer output, round trips of awkward texts, reader rules and
// the safety of the published file.
#include <gtest/gtest.h>

#include "mods/mod_package_manager.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::read_file;
using fenwarp_test::write_file;

namespace {

// The temporary directory is the manager's root, so manifests, state file and temporary file share
// one place. manager_ knows the catalog from the scan; the tests also create managers on the same
// directory that have not scanned, to load or save without one.
class StateTest : public ::testing::Test {
  protected:
    // "old" has no feature table and is switched as a package. "new" has two features, with "main"
    // on by default and "extra" off. The writer treats the two kinds differently.
    void SetUp() override {
        write_file(dir_.path() / "installed" / "old" / "1.0.0" / "manifest.toml",
                   "format_version = 1\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\n"
                   "[[target]]\ngame_id = \"*\"\n");
        write_file(dir_.path() / "installed" / "new" / "1.0.0" / "manifest.toml",
                   "format_version = 1\nid = \"new\"\nversion = \"1.0.0\"\nname = \"New\"\n"
                   "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                   "default_enabled = true\n[[feature]]\nid = \"extra\"\nname = \"Extra\"\n");
        // The scan fills the catalog that decides which fields are written for a package. If it
        // fails, GoogleTest skips the test body, so no test runs against an empty catalog.
        ASSERT_TRUE(manager_.scan(nullptr));
    }

    std::filesystem::path state_path() const { return dir_.path() / "state.toml"; }

    // Declared before manager_, whose initializer reads the path.
    fenwarp_test::TempDir dir_;
    ModPackageManager manager_{dir_.path()};
};

} // namespace

TEST_F(StateTest, WritesTheKnownLayout) {
    manager_.quick_mods["new/main"] = true;
    manager_.sources["disc"] = "/games/disc.cue";
    ModFeatureSelection& extra = manager_.selections["new"].features["extra"];
    extra.enabled = true;
    extra.enabled_set = true;
    extra.values["speed"] = "3";
    extra.resources["pack"] = "/data/pack";
    // This selection holds no choice by the user. The file still gets "enabled = true" for it,
    // which matches default_enabled in the manifest.
    manager_.selections["new"].features["main"] = ModFeatureSelection{};
    manager_.selections["new"].enabled = true; // not written: feature-style package
    ModSelection& old = manager_.selections["old"];
    old.version = "1.0.0";
    old.enabled = true;
    old.values["x"] = "1";
    manager_.selections["zzz"].enabled = true; // not in the catalog: enabled and values dropped
    manager_.selections["zzz"].values["y"] = "2";

    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    // The whole text is compared, so order counts too: entries come sorted by key and the package
    // tables stand before the feature tables. Only "old" gets a version line, because the other
    // two selections have none set.
    EXPECT_EQ(read_file(state_path()), R"(format_version = 2

[quick_mods]
"new/main" = true

[sources]
"disc" = "/games/disc.cue"

[[package]]
id = "new"

[[package]]
id = "old"
version = "1.0.0"
enabled = true
[package.values]
"x" = "1"

[[package]]
id = "zzz"

[[feature]]
package_id = "new"
id = "extra"
enabled = true
[feature.values]
"speed" = "3"
[feature.resources]
"pack" = "/data/pack"

[[feature]]
package_id = "new"
id = "main"
enabled = true
)");
    // The text goes to a temporary file first; after a successful save nothing of it may remain.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "state.toml.tmp"));

    // This manager has not scanned, so it shows that loading does not need the catalog.
    ModPackageManager reread(dir_.path());
    ASSERT_TRUE(reread.load_state(&error)) << error;
    // Saving turned the default of "main" into an explicit value, so after loading it counts as a
    // set choice.
    EXPECT_TRUE(reread.selections["new"].features["main"].enabled_set);
    EXPECT_TRUE(reread.selections["new"].features["main"].enabled);
    EXPECT_EQ(reread.selections["new"].features["extra"].resources["pack"], "/data/pack");
    EXPECT_EQ(reread.sources["disc"], std::filesystem::path("/games/disc.cue"));
    EXPECT_EQ(reread.selections["old"].values["x"], "1");
    EXPECT_TRUE(reread.quick_mods["new/main"]);
}

// Sections without entries are left out entirely, including their headers.
TEST_F(StateTest, EmptyStateHasNoTableHeaders) {
    ASSERT_TRUE(manager_.save_state(nullptr));
    EXPECT_EQ(read_file(state_path()), "format_version = 2\n");
}

TEST_F(StateTest, AwkwardTextsRoundTrip) {
    // The zero character is added as a single char because a string built from a literal would end
    // there. The text mixes quotes, backslashes, line breaks, control characters and a non-ASCII
    // letter.
    const std::string awkward = std::string("q\"b\\l\nr\rt\tc\x01\x1f\x7f") + '\0' + "z é";
    ModFeatureSelection& feature = manager_.selections["new"].features["main"];
    feature.enabled_set = true;
    // An unquoted key with dots means nested tables in TOML, so this one comes back whole only if
    // the writer quotes it.
    feature.values["opt.with.dots"] = awkward;
    feature.resources["res"] = "/path/with \"quote\"\\and\nbreak";
    manager_.sources["disc"] = "C:\\games\\disc.cue";
    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    const std::string text = read_file(state_path());
    EXPECT_NE(text.find("\\u0001"), std::string::npos);
    EXPECT_NE(text.find("\\u007F"), std::string::npos);
    EXPECT_NE(text.find("\\u0000"), std::string::npos);
    // The carriage return is written as the escape \r, the "t" after it is the plain letter from
    // the input, and the tab stays a raw tab, which TOML allows in a quoted string.
    EXPECT_NE(text.find("r\\rt\tc"), std::string::npos);

    ModPackageManager reread(dir_.path());
    ASSERT_TRUE(reread.load_state(&error)) << error;
    EXPECT_EQ(reread.selections["new"].features["main"].values["opt.with.dots"], awkward);
    EXPECT_EQ(reread.selections["new"].features["main"].resources["res"],
              "/path/with \"quote\"\\and\nbreak");
    EXPECT_EQ(reread.sources["disc"].string(), "C:\\games\\disc.cue");
}

TEST_F(StateTest, InvalidUtf8IsRefusedAndTheOldFileStays) {
    write_file(state_path(), "format_version = 2\n");
    // The samples are malformed in different ways: a byte that UTF-8 does not use, an overlong
    // form, an encoded surrogate and a sequence that is cut short.
    const std::string bad[] = {"\xff", "\xc0\x80", "\xed\xa0\x80", "abc\xe2\x82"};
    for (const std::string& text : bad) {
        // A new manager for each sample, so a refusal can only come from the current text.
        ModPackageManager manager(dir_.path());
        manager.selections["new"].features["main"].resources["res"] = text;
        std::string error;
        EXPECT_FALSE(manager.save_state(&error));
        EXPECT_FALSE(error.empty());
        // The check has to come before the file is replaced: the old content is still there and no
        // temporary file is left over.
        EXPECT_EQ(read_file(state_path()), "format_version = 2\n");
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "state.toml.tmp"));
    }
    ModPackageManager manager(dir_.path());
    // Keys are checked as well as values.
    manager.quick_mods["\xff/main"] = true;
    EXPECT_FALSE(manager.save_state(nullptr));
}

TEST_F(StateTest, ReaderRules) {
    // The messages are listed without the file name, which the loader puts in front and the loop
    // adds back. An upper-case id is refused for packages, sources and resources alike, and so is
    // a feature id that starts with a dot.
    const struct {
        std::string text;
        std::string message; // empty: loads
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[[package]]\nid = \"a\"\n[package.values]\nx = 1.5\n",
         "state option values must be scalar"},
        {"format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
        {"format_version = 2\n[sources]\nDisc = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\ndisc = 5\n", "invalid shared source binding"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \".b\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "[feature.values]\nv = [1]\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "[feature.resources]\nR = \"/x\"\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\nenabled = true\n"
         "[feature.resources]\nr = 1\n",
         "state feature resource paths must be strings"},
    };
    for (const auto& c : cases) {
        write_file(state_path(), c.text);
        ModPackageManager manager(dir_.path());
        std::string error;
        EXPECT_FALSE(manager.load_state(&error)) << c.text;
        EXPECT_EQ(error, state_path().string() + ": " + c.message);
    }

    // A feature table must say whether it is enabled. Only the start of the message is compared,
    // as rfind with position 0 finds a match at the beginning or not at all.
    write_file(state_path(), "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"b\"\n");
    ModPackageManager missing_enabled(dir_.path());
    std::string error;
    EXPECT_FALSE(missing_enabled.load_state(&error));
    EXPECT_EQ(error.rfind(state_path().string() + ": ", 0), 0u);
}

TEST_F(StateTest, ReaderKeepsWhatTheFileSays) {
    ModPackageManager manager(dir_.path());
    ASSERT_TRUE(manager.load_state(nullptr)); // no file: no selections

    // A file of format 1 still loads, but its feature table is ignored, so the feature list stays
    // empty. Integer and boolean option values are kept as text, 5 as "5" and false as "false".
    write_file(state_path(), "format_version = 1\n[[package]]\nid = \"a\"\nenabled = true\n"
                             "[package.values]\nn = 5\nb = false\n"
                             "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n");
    ASSERT_TRUE(manager.load_state(nullptr));
    EXPECT_TRUE(manager.selections["a"].enabled);
    EXPECT_EQ(manager.selections["a"].values["n"], "5");
    EXPECT_EQ(manager.selections["a"].values["b"], "false");
    EXPECT_TRUE(manager.selections["a"].features.empty());

    // Some wrong types are tolerated here: the quick entry with the number 3 is dropped, and a
    // numeric version is read as empty. The feature of "b" loads without a package table for "b",
    // and its "enabled = false" still counts as a set choice.
    write_file(state_path(), "format_version = 2\n[quick_mods]\n\"a/f\" = true\n\"a/g\" = 3\n"
                             "[[package]]\nid = \"a\"\nversion = 7\n"
                             "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = false\n");
    ASSERT_TRUE(manager.load_state(nullptr));
    EXPECT_EQ(manager.quick_mods.size(), 1u);
    EXPECT_EQ(manager.selections["a"].version, "");
    EXPECT_FALSE(manager.selections["b"].enabled);
    EXPECT_TRUE(manager.selections["b"].features["f"].enabled_set);
}

TEST_F(StateTest, FailedLoadIsKeptAsideBeforeTheNextSave) {
    // The first package is valid and the second has a number as its id, so loading fails after
    // "new" has already been taken in.
    const std::string broken =
        "format_version = 2\n[[package]]\nid = \"new\"\n[[package]]\nid = 5\n";
    write_file(state_path(), broken);
    std::string error;
    ASSERT_FALSE(manager_.load_state(&error));
    EXPECT_EQ(manager_.selections.count("new"), 1u); // the partial set stays in memory
    // Saving now would replace the user's file with the partial set, so the unreadable text is
    // first kept in state.toml.bad.
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    EXPECT_EQ(read_file(dir_.path() / "state.toml.bad"), broken);
    const std::string saved = read_file(state_path());
    // By now state.toml holds a good file. Keeping it aside again would overwrite the broken text,
    // the only copy of what the user had.
    ASSERT_TRUE(manager_.save_state(&error));
    EXPECT_EQ(read_file(dir_.path() / "state.toml.bad"), broken); // only once
    EXPECT_EQ(read_file(state_path()), saved);
}

TEST_F(StateTest, WriterFailures) {
    // A regular file stands where a parent directory is needed, so the directory cannot be
    // created. The message ends in text from the system, hence the comparison of its start only.
    write_file(dir_.path() / "blocker", "file");
    ModPackageManager manager(dir_.path() / "blocker" / "mods");
    std::string error;
    EXPECT_FALSE(manager.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

    // A directory under the temporary name makes opening that file for writing fail.
    std::filesystem::create_directories(dir_.path() / "state.toml.tmp");
    EXPECT_FALSE(manager_.save_state(&error));
    EXPECT_EQ(error, "cannot write " + (dir_.path() / "state.toml.tmp").string());
}

TEST_F(StateTest, QuickListSetter) {
    std::string error;
    // The feature is looked up before the map is touched, so an unknown one leaves no entry.
    EXPECT_FALSE(manager_.set_quick_visible("new", "ghost", true, &error));
    EXPECT_EQ(error, "unknown feature: new/ghost");
    EXPECT_TRUE(manager_.quick_mods.empty());

    // The setter saves by itself, as the file has the new line without a call to save_state.
    // Hiding is stored as an explicit false, not by removing the entry.
    ASSERT_TRUE(manager_.set_quick_visible("new", "main", false, &error)) << error;
    EXPECT_FALSE(manager_.quick_visible("new", "main"));
    EXPECT_NE(read_file(state_path()).find("\"new/main\" = false"), std::string::npos);

    std::filesystem::remove(state_path());
    std::filesystem::create_directories(dir_.path() / "state.toml.tmp");
    EXPECT_FALSE(manager_.set_quick_visible("new", "extra", true, &error));
    // When the save fails the new entry is taken back, so memory does not claim a change that was
    // not stored.
    EXPECT_EQ(manager_.quick_mods.count("new/extra"), 0u);
}
