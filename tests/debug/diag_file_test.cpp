// Diagnostic dump files: which names are taken, the folder they land in, and publishing a file
// whole or not at all.
#include "host_base/diag_file.h"
#include "support/diag_folder.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* label;
    // An owning string, because the length cases are built at run time from 255 and 256 letters.
    std::string name;
    bool ok;
};

TEST(DiagFile, TakesOnlyOnePlainFileName) {
    // The limit is 255 characters. Two dots are refused only as the whole name: ".." fails while
    // "..x" passes.
    const NameCase cases[] = {
        {"plain", "census.csv", true},
        {"longest", std::string(255, 'a'), true},
        {"too long", std::string(256, 'a'), false},
        {"empty", "", false},
        {"dot", ".", false},
        {"dot dot", "..", false},
        {"folder part", "sub/x.csv", false},
        {"parent", "../x.csv", false},
        {"absolute", "/tmp/x.csv", false},
        {"backslash", "a\\b", false},
        {"leading dots", "..x", true},
    };
    // Each name goes through both the check and the creation, which must agree: a name the check
    // refuses must not give a file either.
    for (const NameCase& c : cases) {
        EXPECT_EQ(diag_file_name_ok(c.name.c_str()), c.ok) << c.label;
        const fenwarp_test::DiagFolder diag;
        std::FILE* f = diag_file_create(c.name.c_str());
        EXPECT_EQ(f != nullptr, c.ok) << c.label;
        if (f != nullptr) std::fclose(f);
    }
    // Null stands outside the table because a std::string cannot be built from it.
    EXPECT_FALSE(diag_file_name_ok(nullptr));
}

TEST(DiagFile, DumpsLandInTheSetFolderUntilItIsCleared) {
    {
        const fenwarp_test::TempDir dir("diag-folder");
        diag_file_set_folder(dir.path().c_str());
        EXPECT_EQ(std::string(diag_file_folder()), dir.path().string());
        std::FILE* f = diag_file_create("dump.txt");
        ASSERT_NE(f, nullptr);
        std::fputs("hello\n", f);
        // Closing flushes the stdio buffer; before that the text might not yet be in the file that
        // is read back.
        std::fclose(f);
        EXPECT_EQ(fenwarp_test::read_file(dir / "dump.txt"), "hello\n");
        // The setting is global, so it is cleared while the folder it names is still in scope.
        diag_file_set_folder(nullptr);
    }
    EXPECT_STREQ(diag_file_folder(), "") << "null means the working folder again";
    // A folder is set first so that the empty name has something to clear; otherwise the check
    // below would pass on the state left by the null call.
    diag_file_set_folder("somewhere");
    diag_file_set_folder("");
    EXPECT_STREQ(diag_file_folder(), "") << "so does an empty name";
}

TEST(DiagFile, AMissingFolderGivesNoFile) {
    const fenwarp_test::TempDir dir("diag-missing");
    const std::string missing = (dir / "not-there").string();
    diag_file_set_folder(missing.c_str());
    // The name itself is fine here. Creation fails because the folder is not made on demand.
    EXPECT_EQ(diag_file_create("dump.txt"), nullptr);
    diag_file_set_folder(nullptr);
}

// The writer handed to publish: the context is the text itself and must be zero-terminated. fputs
// returns a negative value on failure, which becomes false.
bool write_text(std::FILE* file, const void* context) {
    return std::fputs(static_cast<const char*>(context), file) >= 0;
}

// Leaves some bytes behind before reporting failure, so that publish has a partial file to
// discard. The context is unused, hence the null passed with it.
bool fail_midway(std::FILE* file, const void*) {
    std::fputs("half", file);
    return false;
}

// Every entry of the folder except the named ones; a publish leaves no temporary behind.
std::vector<std::string> others(const fenwarp_test::DiagFolder& diag, const std::string& keep) {
    // The folder is found as the parent of an entry named "x", which need not exist.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator((diag / "x").parent_path()))
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
}

TEST(DiagFilePublish, ReplacesTheFileOnlyWhenEveryStepSucceeded) {
    const fenwarp_test::DiagFolder diag;
    fenwarp_test::write_file(diag / "shot.png", "old");
    // The old file must exist before this call, or there would be nothing to show that a failed
    // write left it alone.
    EXPECT_EQ(diag_file_publish("shot.png", fail_midway, nullptr), DiagPublish::write_failed);
    EXPECT_EQ(fenwarp_test::read_file(diag / "shot.png"), "old")
        << "a failed write keeps the old file";
    EXPECT_EQ(diag_file_publish("shot.png", write_text, "new"), DiagPublish::ok);
    EXPECT_EQ(fenwarp_test::read_file(diag / "shot.png"), "new");
    // Checked after both calls, so a temporary left by the failed publish would be caught as well
    // as one left by the good one.
    EXPECT_TRUE(others(diag, "shot.png").empty());
}

TEST(DiagFilePublish, RefusesFolderPartsAndReplacesALinkInsteadOfFollowingIt) {
    const fenwarp_test::DiagFolder diag;
    for (const char* name : {"../x.png", "/tmp/x.png", "", "..", "a\\b"})
        EXPECT_EQ(diag_file_publish(name, write_text, "x"), DiagPublish::refused) << name;
    const fenwarp_test::TempDir outside("diag-outside");
    fenwarp_test::write_file(outside / "target.png", "outside");
    // Writing through the link would change target.png. The checks below want the outside file
    // untouched and the link's own entry turned into a regular file.
    std::filesystem::create_symlink(outside / "target.png", diag / "link.png");
    EXPECT_EQ(diag_file_publish("link.png", write_text, "picture"), DiagPublish::ok);
    EXPECT_EQ(fenwarp_test::read_file(outside / "target.png"), "outside");
    EXPECT_FALSE(std::filesystem::is_symlink(diag / "link.png"));
    EXPECT_EQ(fenwarp_test::read_file(diag / "link.png"), "picture");
    EXPECT_TRUE(others(diag, "link.png").empty());
}

TEST(DiagFilePublish, AMissingFolderCannotCreate) {
    const fenwarp_test::TempDir dir("diag-missing-publish");
    const std::string missing = (dir / "not-there").string();
    diag_file_set_folder(missing.c_str());
    // A well-formed name in a missing folder is cannot_create, which keeps it apart from the
    // refused result for bad names.
    EXPECT_EQ(diag_file_publish("x.png", write_text, "x"), DiagPublish::cannot_create);
    diag_file_set_folder(nullptr);
}

// Publishing into a folder of the diagnostics folder: the folder must be a bare name and a folder
// itself, never a link to one elsewhere.
TEST(DiagFilePublish, IntoABareFolderThatIsNoLink) {
    const fenwarp_test::DiagFolder diag;
    std::filesystem::create_directory(diag / "pairs");
    EXPECT_EQ(diag_file_publish_in("pairs", "p.png", write_text, "pair"), DiagPublish::ok);
    EXPECT_EQ(fenwarp_test::read_file(diag / "pairs" / "p.png"), "pair");
    const fenwarp_test::TempDir outside("diag-outside-folder");
    std::filesystem::create_directory_symlink(outside.path(), diag / "link");
    // A folder or file name of the wrong form is refused; a well-formed folder name that is a link
    // or does not exist is cannot_create.
    const struct {
        const char* folder;
        const char* name;
        DiagPublish result;
    } cases[] = {
        {"../pairs", "p.png", DiagPublish::refused},
        {"pairs", "../p.png", DiagPublish::refused},
        {"", "p.png", DiagPublish::refused},
        {"link", "p.png", DiagPublish::cannot_create},
        {"missing", "p.png", DiagPublish::cannot_create},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag_file_publish_in(c.folder, c.name, write_text, "x"), c.result)
            << c.folder << " " << c.name;
    // Had the link been followed, p.png would now lie in the outside folder.
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    // The failed publish must not have made the folder either.
    EXPECT_FALSE(std::filesystem::exists(diag / "missing"));
}

} // namespace
