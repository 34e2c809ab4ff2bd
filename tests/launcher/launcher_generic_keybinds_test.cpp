// The generic keyboard binds file: its path, defaults, reading (sections, aliases, cut lines),
// writing and the pad word.
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_generic_keybinds.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Reads the bytes untranslated, because the tests compare the file's exact size and text.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The binds table lives in the module and not in the fixture, so it is forgotten on both sides of
// a test. Clearing the read fault covers a test that ends with it still set.
struct GenericKeybinds : ::testing::Test {
    void SetUp() override { recompui_keybinds_forget_for_test(); }
    void TearDown() override {
        recompui_keybinds_forget_for_test();
        launcher_file_read_set_fault(0);
    }
    TempDir dir{"generic-keybinds"};
    std::string ini = (dir / "keybinds.ini").string();
    // A path in the test's folder: init keeps its folder.
    std::string anchor = (dir / "anything.cfg").string();
};

TEST_F(GenericKeybinds, MissingFileIsWrittenWithTheDefaults) {
    ASSERT_EQ(recompui_keybinds_init(anchor.c_str()), 1);
    const std::string text = read_file(ini);
    // The size pins the whole default text, and the searches below pin its key parts. The test for
    // unsaved changes uses the same number.
    EXPECT_EQ(text.size(), 1108u);
    EXPECT_NE(text.find("\n\n[player1]\na       = X\nb       = Z\n"), std::string::npos);
    EXPECT_NE(text.find("select  = Right Shift\nup      = Up\n"), std::string::npos);
    EXPECT_NE(text.find("l3      = None\nr3      = None\n\n[player2]\n"), std::string::npos);
    EXPECT_EQ(recompui_keybinds_button_count(), 16);
    // There are 16 buttons, so 15 is the last, and 16 must give the placeholder name and not read
    // past the table.
    EXPECT_STREQ(recompui_keybinds_button_name(15), "r3");
    EXPECT_STREQ(recompui_keybinds_button_name(16), "?");
}

TEST_F(GenericKeybinds, LinesReadIntoTheTable) {
    // Key 27 is the default for a, so rows that expect it are lines to skip, such as one outside a
    // section or under [Player1]: section names need exact case, key names do not. Rows that
    // expect 0 are lines that count but name no usable key. "X, Z" is looked up as one name, so it
    // gives 0 and not X. With two lines for a, the later one wins.
    const struct {
        const char* text;
        int player;
        int button;
        int32_t code;
    } cases[] = {
        {"[player1]\na = K", 1, 0, 14},
        {"[player1]\n  A   =   Space  ", 1, 0, 44},
        {"[player1]\na = enter", 1, 0, 40},
        {"[player1]\na = ESC", 1, 0, 41},
        {"[player1]\na = rshift", 1, 0, 229},
        {"[player1]\na = X, Z", 1, 0, 0},
        {"[player1]\na =", 1, 0, 0},
        {"[player1]\na = None", 1, 0, 0},
        {"[player1]\na = Mouse1", 1, 0, 0},
        {"a = K", 1, 0, 27},
        {"[Player1]\na = K", 1, 0, 27},
        {"[player3]\na = K", 1, 0, 27},
        {"[player1]\n# a = K\n; a = K", 1, 0, 27},
        {"[player1]\nzz = K\na K", 1, 0, 27},
        {"[player2]\nb = K", 2, 1, 14},
        {"[player2]\nb = K", 1, 1, 29},
        {"[player1]\na = K\na = L", 1, 0, 15},
    };
    for (const auto& c : cases) {
        // Without this, a row that expects the default could see a key left by the row before.
        recompui_keybinds_forget_for_test();
        write_file(ini, c.text);
        ASSERT_EQ(recompui_keybinds_init(anchor.c_str()), 1) << c.text;
        EXPECT_EQ(recompui_keybinds_get_button(c.player, c.button), c.code) << c.text;
        EXPECT_EQ(read_file(ini), c.text) << "not rewritten: " << c.text;
    }
    // A line longer than 255 characters is cut, and its rest is not a line of its own.
    recompui_keybinds_forget_for_test();
    // The b line is cut inside its run of spaces, so b reads as empty and becomes 0. The dropped
    // rest holds a = K, which must not change a from 27. The next real line still counts and sets
    // x to 15.
    write_file(ini, "[player1]\nb = " + std::string(300, ' ') + "a = K\nx = L\n");
    recompui_keybinds_init(anchor.c_str());
    EXPECT_EQ(recompui_keybinds_get_button(1, 0), 27);
    EXPECT_EQ(recompui_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(recompui_keybinds_get_button(1, 2), 15);
}

TEST_F(GenericKeybinds, ChangesAreWrittenOnlyBySaveAndResetsPickARow) {
    ASSERT_EQ(recompui_keybinds_init(anchor.c_str()), 1);
    recompui_keybinds_set_button(1, 1, 513); // a mouse button has no name here
    recompui_keybinds_set_button(2, 0, 14);
    recompui_keybinds_set_button(1, 16, 14); // past the last button: nothing
    // The calls above change the table in memory, so the file keeps its default size until the
    // save.
    EXPECT_EQ(read_file(ini).size(), 1108u);
    ASSERT_EQ(recompui_keybinds_save(), 1);
    const std::string text = read_file(ini);
    EXPECT_NE(text.find("[player1]\na       = X\nb       = None\n"), std::string::npos);
    EXPECT_NE(text.find("[player2]\na       = K\n"), std::string::npos);
    // Forgetting first makes the next values come from the saved file: None reads back as 0 and K
    // as 14.
    recompui_keybinds_forget_for_test();
    recompui_keybinds_init(anchor.c_str());
    EXPECT_EQ(recompui_keybinds_get_button(1, 1), 0);
    EXPECT_EQ(recompui_keybinds_get_button(2, 0), 14);
    EXPECT_EQ(recompui_keybinds_get_button(3, 0), 27); // any other player reads the first row
    recompui_keybinds_set_button(1, 0, 14);
    // Player 0 falls to the first row, so a goes from 14 back to 27.
    recompui_keybinds_reset_player(0);
    EXPECT_EQ(recompui_keybinds_get_button(1, 0), 27);
    recompui_keybinds_reset_player(2);
    EXPECT_EQ(recompui_keybinds_get_button(2, 0), 27);

    // An unreadable file is left alone; the table keeps what it held.
    write_file(ini, "[player1]\na = K\n");
    launcher_file_read_set_fault(EACCES);
    // A failed load returns 0 and must not clear the table: a stays at 27, where the file's K
    // would have given 14.
    EXPECT_EQ(recompui_keybinds_init(anchor.c_str()), 0);
    EXPECT_EQ(read_file(ini), "[player1]\na = K\n");
    EXPECT_EQ(recompui_keybinds_get_button(1, 0), 27);
}

TEST_F(GenericKeybinds, PadWordFollowsTheHeldKeys) {
    // One entry per key code, nonzero while held. Without a key state the word is 0.
    std::vector<uint8_t> keys(512, 0);
    EXPECT_EQ(recompui_keybinds_read_player(nullptr, 1), 0);
    keys[27] = keys[25] = 1; // a and r
    // a is bit 0 and r is bit 3, so the word is 1 + 8 = 9.
    EXPECT_EQ(recompui_keybinds_read_player(keys.data(), 1), 9);
    keys[20] = 1;  // l2 is not in the word
    keys[229] = 1; // select
    // Player 2 has the same default keys, so the word keeps its 9. Key 20 adds nothing, and select
    // adds bit 9: 9 + 512 = 521.
    EXPECT_EQ(recompui_keybinds_read_player(keys.data(), 2), 9 | (1 << 9));
}

} // namespace
