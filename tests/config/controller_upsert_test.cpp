// Pad mode words and the in-place edit of game.toml's [controller] table.
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_controller_upsert.h"
#include "config/config_pad_mode.h"
#include "support/test_support_files.h"

using namespace FenwarpV4;
using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;
namespace fs = std::filesystem;

// Checks two pad mode word parsers and the function that sets one boolean key in the [controller]
// table of a TOML file. The edit tests write a file into their own temporary folder, call
// upsert_game_toml_controller_bool and compare the whole text afterwards, so a change outside the
// edited line fails too. The last test covers the inputs for which the call returns false instead
// of editing. In the parser checks mode 1 is analog and mode 2 is digital.
TEST(PadMode, Words) {
    for (const char* word : {"Digital", "DIGITAL", "digital"}) {
        EXPECT_EQ(pad_mode_from_string(word, 1), 2) << word;
        EXPECT_EQ(pad_mode_from_settings_string(word, 1), 2) << word;
    }
    // The second argument is the fallback for an unknown word. "analogue" is not known, so 7 comes
    // back, and since neither "Analog" nor "Digital" yields 7, it cannot be mistaken for a parsed
    // mode.
    EXPECT_EQ(pad_mode_from_string("Analog", 7), 1);
    EXPECT_EQ(pad_mode_from_string("analogue", 7), 7);
    // "Hybrid" is where the two parsers part: the settings one reads it as analog, the other
    // throws instead of returning the fallback.
    EXPECT_EQ(pad_mode_from_settings_string("Hybrid", 7), 1);
    EXPECT_THROW(pad_mode_from_string("Hybrid", 1), std::runtime_error);
    for (int mode : {0, 1, 3})
        EXPECT_STREQ(pad_mode_to_string(mode), "analog");
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
}

TEST(ControllerUpsert, EditsInPlace) {
    struct Case {
        const char* name;
        std::string before, after;
    };
    // The key's line is replaced whole, so its indentation and trailing comment go. A new table is
    // set off by a blank line, and a [controller] header that ends the file without a line feed
    // leaves the result without one as well.
    const Case cases[] = {
        {"replace one line (CR LF becomes LF)",
         "[game]\r\nname = \"x\"\r\n\r\n[controller]\r\nmultitap = true\r\nmultitap_analog = "
         "false\r\n"
         "\r\n[audio]\r\nspu_hq = true\r\n",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap = true\nmultitap_analog = "
         "true\n\n[audio]\n"
         "spu_hq = true\n"},
        {"insert after the last non-blank line", "[controller]\nmultitap = true\n\n\n[audio]\n",
         "[controller]\nmultitap = true\nmultitap_analog = true\n\n\n[audio]\n"},
        {"indented line with a comment", "[controller]\n  multitap_analog=false # old\n",
         "[controller]\nmultitap_analog = true\n"},
        {"comment mentioning the key", "[controller]\n# multitap_analog = false\n",
         "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
        {"no table and no final line feed", "[game]\nname = \"x\"",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"key only in another table", "[audio]\nmultitap_analog = false\n",
         "[audio]\nmultitap_analog = false\n\n[controller]\nmultitap_analog = true\n"},
        {"empty controller table at the end", "[controller]",
         "[controller]\nmultitap_analog = true"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "game.toml", c.before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", true))
            << c.name;
        EXPECT_EQ(read_file(dir / "game.toml"), c.after) << c.name;
    }
}

TEST(ControllerUpsert, OneLineChangesInAnLfFile) {
    TempDir dir;
    std::string before = "[game]\nname = \"m\"\n";
    // Twenty filler keys, k0 to k19, make a rewrite that reorders or drops unrelated lines show
    // up.
    for (int i = 0; i < 20; ++i)
        before += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    before += "\n[controller]\np1_mode = \"analog\"\nmultitap_analog = true\nlock_mode = false\n";
    write_file(dir / "game.toml", before);
    ASSERT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "multitap_analog", false));
    std::string expected = before;
    // 22 is the length of "multitap_analog = true": 15 for the key, 3 for " = " and 4 for the
    // value.
    expected.replace(expected.find("multitap_analog = true"), 22, "multitap_analog = false");
    EXPECT_EQ(read_file(dir / "game.toml"), expected);
}

TEST(ControllerUpsert, RefusalsLeaveTheFileAlone) {
    TempDir dir;
    // Nothing at the path: the file is created.
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "new.toml", "multitap", false));
    // The text starts with a line feed because the blank line before a new table is written even
    // when nothing precedes it.
    EXPECT_EQ(read_file(dir / "new.toml"), "\n[controller]\nmultitap = false\n");

    write_file(dir / "game.toml", "[controller]\nmultitap = true\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", "", true));
    // A null key has to be refused before anything reads through the pointer.
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", nullptr, true));

    // A table written in another form would gain a second [controller] table.
    write_file(dir / "spaced.toml", "[ controller ]\nmultitap = true\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "spaced.toml", "multitap", false));
    EXPECT_EQ(read_file(dir / "spaced.toml"), "[ controller ]\nmultitap = true\n");

    // A key written with two blanks would be set twice.
    write_file(dir / "wide.toml", "[controller]\nmultitap  = true\n");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "wide.toml", "multitap", false));

    // An existing file that cannot be read is not replaced by a lone [controller] table.
    fs::create_directories(dir / "folder.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "folder.toml", "multitap", true));
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));
    // Root ignores permission bits, so mode 0 would not stop the read and the refusal could not be
    // seen.
    if (geteuid() != 0) {
        write_file(dir / "locked.toml", "[controller]\nmultitap = true\n");
        chmod((dir / "locked.toml").c_str(), 0);
        EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "locked.toml", "multitap", false));
        // Access has to come back before the test itself can read the file.
        chmod((dir / "locked.toml").c_str(), 0600);
        EXPECT_EQ(read_file(dir / "locked.toml"), "[controller]\nmultitap = true\n");
    }
}
