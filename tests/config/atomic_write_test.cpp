// psx::atomic_write_file on top of the platform's crash-safe replace.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_atomic_write.h"
#include "support/test_support_files.h"

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
namespace fs = std::filesystem;

// The error string starts with a marker text, so the later check can show that successful writes
// leave it untouched.
TEST(AtomicWrite, ReplacesAndReportsFailures) {
    TempDir dir;
    std::string error = "untouched";
    EXPECT_TRUE(psx::atomic_write_file(dir / "out.dat", "abc", &error));
    EXPECT_EQ(read_file(dir / "out.dat"), "abc");
    // Empty content is still a full replace: the file goes from three bytes to zero.
    EXPECT_TRUE(psx::atomic_write_file(dir / "out.dat", "", &error));
    EXPECT_EQ(read_file(dir / "out.dat"), "");
    EXPECT_EQ(error, "untouched");

    // Joining "" leaves a trailing separator, so the path has no filename part.
    EXPECT_FALSE(psx::atomic_write_file(dir.path() / "", "x", &error));
    EXPECT_EQ(error, "destination has no filename");
    EXPECT_FALSE(psx::atomic_write_file(dir / "missing" / "out.dat", "x", &error));
    EXPECT_EQ(error, "temporary write failed");
    // A failed write must not create the absent parent folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(psx::atomic_write_file(dir / "out.dat", "x", nullptr));

    // Nothing but the destination remains in the folder: no temporary file is left behind.
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir.path()))
        entries.push_back(e.path());
    EXPECT_EQ(entries, std::vector<fs::path>{dir / "out.dat"});
}

TEST(AtomicWrite, NonEmptyFolderIsNotReplaced) {
    TempDir dir;
    fs::create_directories(dir / "target" / "inside");
    std::string error;
    // The parent folder is writable here, so failure comes at the replace step, with its own
    // message.
    EXPECT_FALSE(psx::atomic_write_file(dir / "target", "x", &error));
    EXPECT_EQ(error, "atomic replace failed");
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir.path()))
        entries.push_back(e.path());
    // Even after the failed replace, no temporary file may sit beside the folder.
    EXPECT_EQ(entries, std::vector<fs::path>{dir / "target"});
}
