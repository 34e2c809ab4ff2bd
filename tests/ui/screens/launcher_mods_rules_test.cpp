// The mod pages' rules without a window: the package search, the folder URLs and which
// Enhancements profile the provider's state matches (over the scripted provider).
#include "launcher/launcher_mod_provider.h"
#include "screens/launcher_enhancement_table.h"
#include "screens/launcher_mods_rules.h"
#include "scripted_mods.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Checks the launcher's mod-page rules mostly through tables of cases, where the loop streams the
// input or a reason so that a failing row names itself. The search, URL and table rules are plain
// functions given literal input. The profile and provider tests go through scripted(), which loads
// a script into scripted_mods and then fills a table of callbacks. That script state sits outside
// the provider struct, so loading a new script has to come before the provider that should answer
// from it.
RecompLauncherCModPackage package(const char* name, const char* id, const char* author,
                                  const char* description) {
    RecompLauncherCModPackage p{};
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.id, sizeof p.id, "%s", id);
    std::snprintf(p.author, sizeof p.author, "%s", author);
    std::snprintf(p.description, sizeof p.description, "%s", description);
    return p;
}

// The texts are joined with one blank, so a search may run across fields: "pack pk" matches the
// end of the name and the start of the id, while "alphapack" lacks the blank and fails. "água"
// fails because the two-byte Á is not folded, though the ASCII letters after it would be.
TEST(ModTextMatches, SearchesTheJoinedTextsFoldingAsciiOnly) {
    const RecompLauncherCModPackage p = package("Alpha Pack", "pk.a", "Ana", "Sharper ÁGUA");
    struct Case {
        const char* search;
        bool matches;
    } const cases[] = {
        {"", true},           {"alpha", true},       {"PK.A", true},  {"pack pk", true},
        {"a ana", true},      {"ana sharper", true}, {"água", false}, {"ÁGUA", true},
        {"alphapack", false}, {"beta", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::mod_text_matches(c.search, p), c.matches) << c.search;
    // A null search counts as an empty one and matches.
    EXPECT_TRUE(rui::mod_text_matches(nullptr, p));
}

TEST(DirectoryPathUrl, DrivesNetworkPathsAndEncoding) {
    struct Case {
        const char* path;
        const char* url;
    } const cases[] = {
        {"C:\\Mods\\My Pack", "file:///C:/Mods/My%20Pack"},
        {"\\\\server\\share", "file://server/share"},
        {"//server/share/a b", "file://server/share/a%20b"},
        {"/home/ana/mods", "file:///home/ana/mods"},
        {"/home/ana/./x/../mods", "file:///home/ana/mods"},
        {"/tmp/a:b", "file:///tmp/a%3Ab"},
        {"C:x", "file:///C%3Ax"},
        {"/tmp/100%~_-.", "file:///tmp/100%25~_-."},
        {"/tmp/ção", "file:///tmp/%C3%A7%C3%A3o"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rui::launcher_directory_path_url(c.path), c.url) << c.path;
}

TEST(DirectoryUrl, ExistingMissingAndEmptyFolders) {
    fenwarp_test::TempDir dir{"dirurl"};
    const std::filesystem::path folder = dir / "My Pack";
    std::filesystem::create_directories(folder);
    std::string url, error;
    ASSERT_TRUE(rui::launcher_directory_url(folder.string().c_str(), &url, &error)) << error;
    // The wanted text is made from a path already spelled with %20, so the folder above it must
    // hold no character that needs encoding.
    EXPECT_EQ(url, "file://" + std::filesystem::absolute(dir / "My%20Pack").string());
    EXPECT_TRUE(error.empty());

    // url still holds the earlier result here, so the check that it is empty shows that a failure
    // clears it.
    EXPECT_FALSE(rui::launcher_directory_url((dir / "missing").string().c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_TRUE(url.empty());
    const std::filesystem::path file = dir / "file";
    std::FILE* f = std::fopen(file.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(rui::launcher_directory_url(file.string().c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.") << "a file is not a folder";
    // The cast gives both list elements the type const char*, without which the loop's list type
    // could not be deduced.
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(rui::launcher_directory_url(empty, &url, &error));
        EXPECT_EQ(error, "No folder selected.");
    }
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one.
RecompLauncherCModProvider scripted(const std::string& script) {
    std::string error;
    EXPECT_TRUE(scripted_mods::load_text(script, &error)) << error;
    scripted_mods::set_print(false);
    RecompLauncherCModProvider p{};
    scripted_mods::fill(&p);
    return p;
}

// A profile is held only to the known features the script lists. Widescreen at 16:9 alone suits
// profiles 1 and 2, so 1 wins; adding an internal resolution of 8x rules out 1 and gives 2.
TEST(EnhancementProfiles, WhichProfileTheProviderMatches) {
    // The prefixes end in a blank so that a case can append enabled= and the option lines
    // directly.
    const char* ws = "feature package_id=marrowline.enhancement.widescreen id=widescreen ";
    const char* dd = "feature package_id=marrowline.enhancement.draw-distance id=draw-distance ";
    const char* ir = "feature package_id=psx.enhancement.internal-resolution "
                     "id=internal-resolution ";
    struct Case {
        std::string script;
        int profile;
        const char* why;
    } const cases[] = {
        {"", 0, "no known feature: every profile matches, the first wins"},
        {"feature package_id=zz id=other enabled=1\n", 0, "unknown features do not count"},
        {std::string(ws) + "enabled=0\n" + dd + "enabled=1\noption id=distance value=original\n", 0,
         "Original"},
        {std::string(dd) + "enabled=1\n", rui::kMrCustom, "the wanted option is missing"},
        {std::string(dd) + "enabled=1\noption id=distance value=1.25\n", 1,
         "Recommended by its distance"},
        {std::string(ws) + "enabled=1\noption id=aspect value=16:9\n" + ir +
             "enabled=1\noption id=resolution value=8x\n",
         2, "Maximum by its resolution"},
        {std::string(ws) + "enabled=1\noption id=aspect value=4:3\n", rui::kMrCustom,
         "a value no profile wants"},
        {std::string(ws) + "enabled=1\noption id=aspect value=16:9\n", 1,
         "the first of two matching profiles"},
        {"feature package_id=psx.enhancement.pgxp id=pgxp enabled=0\n"
         "option id=geometry value=true\n",
         0, "an option of a feature wanted off is not looked at"},
    };
    for (const Case& c : cases) {
        const RecompLauncherCModProvider p = scripted(c.script);
        EXPECT_EQ(rui::mr_current_profile(&p), c.profile) << c.why;
    }
}

TEST(EnhancementTable, RowsAndCompanions) {
    EXPECT_NE(rui::mr_row_for("marrowline.enhancement.widescreen", "widescreen"), nullptr);
    EXPECT_EQ(rui::mr_row_for("marrowline.enhancement.widescreen", "wide-sky"), nullptr);
    EXPECT_EQ(rui::mr_row_for("other.widescreen", "widescreen"), nullptr) << "both ids must match";
    EXPECT_TRUE(rui::mr_is_companion("marrowline.enhancement.wide-sky", "wide-sky"));
    EXPECT_FALSE(rui::mr_is_companion("marrowline.enhancement.widescreen", "widescreen"));
    int advanced = 0;
    // Each comparison adds 0 or 1, so the sum is the number of rows in the advanced group.
    for (const rui::MrRow& row : rui::kMrRows)
        advanced += row.group == rui::kMrAdvanced;
    EXPECT_EQ(advanced, 3);
    const char* label = nullptr;
    const char* description = nullptr;
    ASSERT_TRUE(rui::mr_option_text_pt("pgxp", "culling", &label, &description));
    EXPECT_STREQ(label, "Descarte preciso");
    // An option is found under its own feature: "culling" belongs to pgxp, and asking for it under
    // widescreen fails.
    EXPECT_FALSE(rui::mr_option_text_pt("widescreen", "culling", &label, &description));
}

TEST(ScriptedMods, RefusesBadLinesAndReportsCalls) {
    std::string error;
    // The first line is valid, so the 2 in the message shows that lines are counted from 1.
    EXPECT_FALSE(scripted_mods::load_text("feature id=a\noption nonsense\n", &error));
    EXPECT_EQ(error, "mod script line 2: option nonsense");
    RecompLauncherCModProvider p =
        scripted("package id=pk name=\"A Pack\" version=1.0\nfeature package_id=pk id=f\n"
                 "fail feature_enable switch refused\nwithout remove\n");
    EXPECT_EQ(p.remove, nullptr);
    RecompLauncherCModFeature f{};
    // The table stores its callbacks under another type, so each is cast back to its launcher
    // signature before the call.
    ASSERT_EQ(reinterpret_cast<LauncherModFeatureGetFn>(p.feature_get)(p.context, 0, &f), 1);
    EXPECT_STREQ(f.package_name, "A Pack") << "taken from the package line";
    EXPECT_EQ(
        reinterpret_cast<LauncherModFeatureEnableFn>(p.feature_enable)(p.context, "pk", "f", 1), 0);
    EXPECT_STREQ(reinterpret_cast<LauncherModErrorFn>(p.error)(p.context), "switch refused");
    // The log has one entry although feature_get and error were called too, so those two reads are
    // not logged.
    ASSERT_EQ(scripted_mods::calls().size(), 1u);
    EXPECT_EQ(scripted_mods::calls()[0], "mp feature_enable pk f 1");
}

} // namespace
