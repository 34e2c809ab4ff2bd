// game_options.toml: the [[option]] entries of guest-RAM options.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_game_options.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

namespace {

// Returns the message of the std::exception the load throws. The "(no error)" text stands for a
// load that succeeded, so a missing failure shows up as an ordinary string mismatch and the
// remaining cases still run.
std::string error_of(const std::filesystem::path& file) {
    try {
        load_game_options(file);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// An empty path, a path with no file behind it and a file lacking the option key all give an empty
// list, not an exception.
TEST(ConfigGameOptions, MissingFileOrKeyGivesNoOptions) {
    TempDir dir;
    EXPECT_TRUE(load_game_options("").options.empty());
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").options.empty());
    write_file(dir / "game_options.toml", "title = \"x\"\n");
    EXPECT_TRUE(load_game_options(dir / "game_options.toml").options.empty());
}

TEST(ConfigGameOptions, Entries) {
    TempDir dir;
    const auto file = dir / "game_options.toml";
    write_file(file, "[[option]]\nname = \"speed\"\naddr = \"0x800A0000\"\nsize = 4294967297\n"
                     "min = 5\n"
                     "[[option]]\nname = \"music\"\naddr = \"800A0000\"\nsize = 2\nmax = 3\n"
                     "init_store_pc = \"80012340\"\n"
                     "[[option]]\nname = \"both\"\naddr = \"1\"\nsize = 1\nmin = -4\nmax = -4\n");
    const std::vector<GameOption> o = load_game_options(file).options;
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].name, "speed");
    EXPECT_EQ(o[0].address, 0x800A0000u);
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1, the size expected here.
    EXPECT_EQ(o[0].size, 1);
    // A min without a max sets no range: the 5 is dropped and min stays 0. In the second entry max
    // alone does set one, from 0 to 3.
    EXPECT_FALSE(o[0].has_range);
    EXPECT_EQ(o[0].min, 0);
    // Two options may share one address, and the hex text reads the same with or without 0x.
    EXPECT_EQ(o[1].address, o[0].address);
    EXPECT_EQ(o[1].init_store_pc, 0x80012340u);
    EXPECT_TRUE(o[1].has_range);
    EXPECT_EQ(o[1].min, 0);
    EXPECT_EQ(o[1].max, 3);
    // A range of a single value is accepted, and its bounds may be negative.
    EXPECT_EQ(o[2].min, -4);
    EXPECT_EQ(o[2].max, -4);
}

TEST(ConfigGameOptions, Failures) {
    TempDir dir;
    const auto file = dir / "game_options.toml";
    struct Case {
        const char* toml;
        const char* message; // empty: the TOML library's own error
    };
    // One bad entry fails the whole load, even after a valid one, as entry 'b' shows. The range
    // case writes max before min, so the check must not depend on key order.
    const std::vector<Case> cases = {
        {"[[option]]\nname = \"a\"\naddr = \"1\"\nsize = 4\n",
         "game_options [[option]] 'a' size must be 1 or 2: 4"},
        {"[[option]]\nname = \"a\"\naddr = \"1\"\nsize = 1\nmax = 3\nmin = 5\n",
         "game_options 'a' max (3) < min (5)"},
        {"[[option]]\nname = \"a\"\naddr = \"1\"\nsize = 1\n"
         "[[option]]\nname = \"b\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"q\"\n",
         "config field 'game_options 'b' init_store_pc': expected hex string, got 'q' (stoul)"},
        {"[[option]]\nname = \"a\"\naddr = \"g\"\nsize = 1\n",
         "config field 'game_options [[option]] 'a' addr': expected hex string, got 'g' (stoul)"},
        {"[[option]]\nname = \"a\"\nsize = 1\n", ""},
        {"option = 3\n", ""},
        {"option = [3]\n", ""},
        {"[[option]\n", ""},
    };
    for (const Case& c : cases) {
        write_file(file, c.toml);
        const std::string error = error_of(file);
        if (*c.message)
            EXPECT_EQ(error, c.message) << c.toml;
        else
            EXPECT_NE(error, "(no error)") << c.toml;
    }
}
