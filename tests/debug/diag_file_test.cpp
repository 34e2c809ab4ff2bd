// Diagnostic dump files: which names are taken, and the folder they land in.
#include "debug/diag_file.h"
#include "support/diag_folder.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct NameCase {
    const char* label;
    std::string name;
    bool ok;
};

TEST(DiagFile, TakesOnlyOnePlainFileName) {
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
    for (const NameCase& c : cases) {
        EXPECT_EQ(diag_file_name_ok(c.name.c_str()), c.ok) << c.label;
        const fenwarp_test::DiagFolder diag;
        std::FILE* f = diag_file_create(c.name.c_str());
        EXPECT_EQ(f != nullptr, c.ok) << c.label;
        if (f != nullptr) std::fclose(f);
    }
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
        std::fclose(f);
        EXPECT_EQ(fenwarp_test::read_file(dir / "dump.txt"), "hello\n");
        diag_file_set_folder(nullptr);
    }
    EXPECT_STREQ(diag_file_folder(), "") << "null means the working folder again";
    diag_file_set_folder("somewhere");
    diag_file_set_folder("");
    EXPECT_STREQ(diag_file_folder(), "") << "so does an empty name";
}

TEST(DiagFile, AMissingFolderGivesNoFile) {
    const fenwarp_test::TempDir dir("diag-missing");
    const std::string missing = (dir / "not-there").string();
    diag_file_set_folder(missing.c_str());
    EXPECT_EQ(diag_file_create("dump.txt"), nullptr);
    diag_file_set_folder(nullptr);
}

} // namespace
