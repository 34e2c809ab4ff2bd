// Persistent game options: the file read with its rules, values offered to the guest, the file
// written at exit through a crash-safe replace, and the JSON report.
#include "core/core_test_support.h"
#include "mod_runtime/mod_game_options.h"
#include "psx/core/psx_memory.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test points the options module at a file in a temporary directory and checks what it reads,
// offers, saves and reports. The file has to be in place before configuring; a guest store of a
// default is then answered with the file's value or with that default, and saving takes the
// current values from guest RAM. The module keeps its state between calls, so a later configure
// replaces the earlier slots and path.
constexpr uint32_t kVolume = 0x80010100;
constexpr uint32_t kMode = 0x80010104;
constexpr const char* kHeader =
    "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";

std::string json() {
    std::vector<char> buffer(3072);
    game_options_debug_json(buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

class GameOptions : public testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        path_ = dir_ / "TEST.options";
    }

    void configure() {
        const uint32_t addresses[] = {kVolume, kMode};
        // Sizes are in bytes: volume is a halfword and mode a single byte, which is why the save
        // test sets volume with two byte writes.
        const unsigned char sizes[] = {2, 1};
        const char* names[] = {"volume", "mode"};
        const int32_t mins[] = {0, 1};
        const int32_t maxes[] = {60000, 3};
        game_options_configure(path_.c_str(), addresses, sizes, names, mins, maxes, 2);
    }

    CPUState cpu_{};
    fenwarp_test::TempDir dir_{"game-options"};
    fs::path path_;
};

TEST_F(GameOptions, FileLinesAndTheirRules) {
    struct Case {
        const char* file;
        uint32_t volume; // offered for a default of 7
        uint32_t mode;   // offered for a default of 2
        const char* counts;
    };
    // Numbers follow the C prefixes: 0x10 gives 16 and 010 gives 8, while abc reads as 0 and still
    // counts as matched because 0 is within volume's range. Spaces around the equals sign prevent
    // a match. Mode accepts 1 to 3, so 4 and 0 are both rejected, and 60000 is volume's inclusive
    // maximum. A format_version of 2 discards even the volume=5 that came before it.
    const Case cases[] = {
        {"volume=0x10\nmode=3\n", 16, 3, "\"matched\":2,\"rejected\":0,\"version_rejected\":0"},
        {"volume=abc\n", 0, 2, "\"matched\":1,\"rejected\":0"},
        {"volume = 5\nmode\n# mode=1\n\nunknown=1\n", 7, 2,
         "\"have_file\":0,\"fopen\":1,\"matched\":0"},
        {"mode=4\nmode=0\nvolume=60000\n", 60000, 2, "\"matched\":1,\"rejected\":2"},
        {"volume=5\nformat_version=2\nmode=1\n", 7, 2,
         "\"matched\":0,\"rejected\":0,\"version_rejected\":1"},
        {"format_version=1\nvolume=010\n", 8, 2, "\"matched\":1"},
    };
    for (const Case& c : cases) {
        fenwarp_test::write_file(path_, c.file);
        configure();
        // The mask strips the segment bits, so this also checks that a slot configured as
        // 0x80010100 is found by its physical address.
        EXPECT_EQ(psx_game_option_store(kVolume & 0x1FFFFFFF, 7), c.volume) << c.file;
        EXPECT_EQ(psx_game_option_store(kMode, 2), c.mode) << c.file;
        EXPECT_NE(json().find(c.counts), std::string::npos) << c.file << "\n" << json();
    }
}

TEST_F(GameOptions, SavedAtExitOnlyWhenThereIsSomethingToKeep) {
    configure();
    game_options_save_now();
    EXPECT_FALSE(fs::exists(path_)) << "a fresh game with zero fields writes nothing";
    // Little-endian: 0x73 and 0x74 form 0x7473, which is the 29811 expected in the file.
    psx_host_write_byte(kVolume, 's');
    psx_host_write_byte(kVolume + 1, 't');
    psx_host_write_byte(kMode, 2);
    game_options_save_now();
    EXPECT_EQ(fenwarp_test::read_file(path_), std::string(kHeader) + "volume=29811\nmode=2\n");
    configure(); // the file now exists: zero values are written too
    psx_host_write_byte(kVolume, 0);
    psx_host_write_byte(kVolume + 1, 0);
    psx_host_write_byte(kMode, 0);
    game_options_save_now();
    // Mode's 0 is below its minimum of 1 and is written all the same: the range is not applied
    // when saving.
    EXPECT_EQ(fenwarp_test::read_file(path_), std::string(kHeader) + "volume=0\nmode=0\n");
}

TEST_F(GameOptions, ANewerFileIsLeftAsItIs) {
    const std::string newer = "format_version=2\nvolume=1\n";
    fenwarp_test::write_file(path_, newer);
    configure();
    // A nonzero value gives the save something to keep, so the unchanged file is due to its
    // version and not to empty fields.
    psx_host_write_byte(kMode, 3);
    game_options_save_now();
    EXPECT_EQ(fenwarp_test::read_file(path_), newer);
}

TEST_F(GameOptions, SlotsPathsAndReport) {
    std::vector<uint32_t> addresses(40, kVolume);
    std::vector<const char*> names(40, "n");
    game_options_configure(path_.c_str(), addresses.data(), nullptr, names.data(), nullptr, nullptr,
                           40);
    EXPECT_EQ(game_options_count(), 32);
    const std::string long_path(1024, 'a');
    game_options_configure(long_path.c_str(), addresses.data(), nullptr, nullptr, nullptr, nullptr,
                           1);
    EXPECT_EQ(game_options_count(), 0) << "a path that would be cut is not armed";
    // The name's quote and backslash are escaped in the JSON, whereas a backslash in the path is
    // reported as a forward slash.
    const char* odd[] = {"q\"\\x"};
    const fs::path odd_path = dir_ / "a\\b.options";
    game_options_configure(odd_path.c_str(), addresses.data(), nullptr, odd, nullptr, nullptr, 1);
    const std::string report = json();
    EXPECT_NE(report.find("\"name\":\"q\\\"\\\\x\""), std::string::npos) << report;
    EXPECT_NE(report.find((dir_ / "a/b.options").string()), std::string::npos) << report;
    EXPECT_GT(game_options_debug_json(nullptr, 0), 0);
}

} // namespace
