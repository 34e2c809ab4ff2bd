// The launcher's binding files: keybinds.ini, input.ini's gamepad profiles and config.ini's
// hotkeys as the facade edits them, the key-name rule the game shares, and the launcher's own
// gamepads against a simulated platform.
#include "host/host_vpad.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_binds.h"
#include "platform/platform_key_names.h"
#include "platform/platform_sdl3.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fenwarp_test::read_file;
using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// The last eight digits, 00007601, reappear in the fallback name the launcher builds for a pad
// without a usable name.
constexpr char kGuid[] = "ff0047df506164204100000000007601";
constexpr char kGuidB[] = "0300000000000000000000000000beef";

// Pins a whole generated file in one comparison, so a change to any byte of its text needs a new
// digest in the test. hex holds 64 digits and the terminator.
std::string sha256(const std::string& bytes) {
    uint8_t digest[32];
    recompui_sha256_compute(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
    char hex[65];
    launcher_hex_lower(digest, sizeof digest, hex);
    return hex;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Builds a model without loading a file, for tests that choose their own paths. players is the
// game's player count; the keyboard and pad labels are filled by the later load.
std::unique_ptr<LauncherModel> psx_model(int players) {
    RecompLauncherCGameInfo g{};
    g.console_name = "PLAYSTATION";
    g.pad_mode_per_player = 1;
    g.offer_window_size = 1;
    g.player_count = players;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

// Describes a connected pad as a poll would report it. Longer names and GUIDs are cut to their
// fields, and the remaining fields are zero.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
    LauncherPadInfo p{};
    p.id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// Gives each test its own folder and empty binding stores. The stores live in the process and not
// in the model, so without the clearing on both sides one test's binds could answer another's
// questions.
class LauncherBinds : public testing::Test {
  protected:
    static void SetUpTestSuite() { SDL_InitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override { forget(); }
    void TearDown() override { forget(); }

    // Empties what the binding modules remember and ends a simulated read error. Tests also call
    // it halfway through to stand for a launcher started anew, since opening another model does
    // not by itself clear the stores.
    static void forget() {
        rui_psx_binds_forget_for_test();
        rui_pad_binds_forget_for_test();
        launcher_binds_forget_for_test();
        launcher_file_read_set_fault(0);
    }

    std::string path(const char* name) const { return (dir / name).string(); }
    std::string file(const char* name) const { return read_file(dir / name); }

    // The launcher's start: the model for the PS1 and its files loaded from the folder.
    std::unique_ptr<LauncherModel> open(int players = 2) {
        auto m = psx_model(players);
        // The paths are kept in the fixture so that the pointers passed to the load outlive this
        // function, and so that tests can ask the engine about the same file afterwards.
        config = path("config.ini");
        keybinds = path("keybinds.ini");
        launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
        return m;
    }

    TempDir dir{"binds"};
    std::string config;
    std::string keybinds;
};

// ---- keybinds.ini ----

TEST_F(LauncherBinds, DefaultKeybindsFileIsWrittenWhenMissing) {
    // Opening in an empty folder creates keybinds.ini and input.ini but leaves config.ini absent,
    // as checked below; that file appears with the first hotkey written.
    auto m = open();
    const std::string kb = file("keybinds.ini");
    EXPECT_EQ(kb.size(), 2286u);
    EXPECT_EQ(sha256(kb), "2dfe79b481ef11238c200a966bd9524c667439e5917cce985ff73c7d7a089a27");
    EXPECT_TRUE(kb.starts_with("# Fenwarp Keyboard Keybinds (keyboard -> DualShock).\n"));
    EXPECT_TRUE(contains(kb, "select    = Right Shift\n"));
    EXPECT_TRUE(contains(kb, "rs_right  = None\n"));
    const std::string in = file("input.ini");
    EXPECT_EQ(in.size(), 730u);
    EXPECT_EQ(sha256(in), "c44751a921f4d65e420b39879c83911124f800f0869c1f8ca86d23894f468a02");
    // The line feed in front limits the search to a real header line; the same word inside a
    // comment line would not count.
    EXPECT_FALSE(contains(in, "\n[gamepads]\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config.ini"));
    // The label tables count players from 0 and use the file's input order, in which 6 is cross.
    // The same 6 is used for keyboard and pad labels.
    EXPECT_STREQ(m->key_label[0][6], "X");
    EXPECT_STREQ(m->key_label_alt[0][6], "(unbound)");
    EXPECT_STREQ(m->pad_label[0][6], "a");
    EXPECT_STREQ(m->key_label[5][6], "(unbound)"); // players 6 to 8 have no keyboard binds
}

TEST_F(LauncherBinds, KeybindsLoadingTable) {
    // The 8 characters of the key part and 292 of the value make a line of exactly 300.
    const std::string long_line = "cross = " + std::string(292, 'x');
    struct Case {
        const char* what;
        std::string text;
        bool rewritten;
        int player, input;
        int32_t primary, second;
    };
    // A missing line keeps its default, so cross stays 27 (X) when just circle is listed, whereas
    // None, an empty value or an unknown name gives 0. Lines under no header, or under a header
    // that is not an exact player section, are ignored. A file with only comments, or with just
    // d-pad and start lines, is replaced by the defaults: up = W is lost and reads as 82, the Up
    // key.
    const Case cases[] = {
        {"only comments", "# a\n; b\n", true, 0, 6, 27, 0},
        {"only d-pad and start", "[player1]\nup = W\nstart = Space\n", true, 0, 0, 82, 0},
        {"two keys", "[player2]\nCROSS=x, Mouse1\n", false, 1, 6, 27, 513},
        {"alias enter", "[player1]\ncross = X\nstart = enter\n", false, 0, 14, 40, 0},
        {"None", "[player1]\ncross = X\nsquare = None\n", false, 0, 7, 0, 0},
        {"empty value", "[player1]\ncross = X\nsquare =\n", false, 0, 7, 0, 0},
        {"lines before a header", "cross = K\n[player1]\ncircle = C\n", false, 0, 6, 27, 0},
        {"player 7", "[player7]\ncross = K\n[player1]\ncircle = C\n", false, 0, 6, 27, 0},
        {"capital Player", "[Player1]\ncross = K\n[player2]\ncircle = C\n", false, 0, 6, 27, 0},
        {"mouse x1 the game reads", "[player1]\ncross = mouse x1\n", false, 0, 6, 516, 0},
        {"a line of 300 characters", "[player1]\n" + long_line + "\ncircle = C\n", false, 0, 6, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row uses the same path, so the stores are emptied first and the row's text is what
        // a new launcher would meet.
        forget();
        write_file(dir / "keybinds.ini", c.text);
        const std::string kb = path("keybinds.ini");
        rui_psx_binds_init(kb.c_str());
        // A load that keeps the file must leave each byte alone, including odd spelling such as
        // CROSS=x; hence the comparison with the raw text.
        EXPECT_EQ(read_file(dir / "keybinds.ini") != c.text, c.rewritten);
        EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), c.player, c.input, 0), c.primary);
        // Slot 1 is the second key after the comma. Mouse buttons share the number space with keys
        // as 512 plus the button, so Mouse1 reads as 513.
        EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), c.player, c.input, 1), c.second);
    }
}

// Player 1 has no first key in any line, and is treated as if it had no binds: the first keys
// return to the defaults. One usable key is enough to avoid this, as player 2 shows.
TEST_F(LauncherBinds, PlayerWhoseLinesAllGiveZeroGetsTheDefaults) {
    std::string text = "[player1]\n";
    // The rs_ lines are left out on purpose of the list; the player still counts as having no
    // first key.
    for (const char* key : {"up",     "down",   "left",  "right",   "triangle", "circle",  "cross",
                            "square", "l1",     "l2",    "r1",      "r2",       "l3",      "r3",
                            "start",  "select", "ls_up", "ls_down", "ls_left",  "ls_right"})
        text += std::string(key) + " = None, Z\n";
    text += "[player2]\ncross = K\n";
    write_file(dir / "keybinds.ini", text);
    const std::string kb = path("keybinds.ini");
    rui_psx_binds_init(kb.c_str());
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 0), 27);
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 0, 6, 1), 29); // second keys stay as read
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 1, 6, 0), 14);
    // Player 2 lists just cross, so square is filled from the defaults with 29 (Z).
    EXPECT_EQ(rui_psx_binds_get_slot(kb.c_str(), 1, 7, 0), 29);
    // The defaults are put in place in memory; the file keeps its None lines.
    EXPECT_EQ(file("keybinds.ini"), text);
}

// Loading turns aliases into the standard labels on screen but leaves the file as typed. Saving is
// what rewrites it in full, with standard names and with the inputs the user had not listed.
TEST_F(LauncherBinds, KeyboardEditsThroughTheFacade) {
    write_file(dir / "keybinds.ini",
               "[player2]\nCROSS=x, Mouse1\nstart = enter\nsquare = mouse left\n");
    auto m = open();
    EXPECT_STREQ(m->key_label[1][6], "X");
    EXPECT_STREQ(m->key_label_alt[1][6], "Mouse1");
    EXPECT_STREQ(m->key_label[1][7], "Mouse1");
    EXPECT_STREQ(m->key_label[1][14], "Return");
    EXPECT_EQ(file("keybinds.ini"),
              "[player2]\nCROSS=x, Mouse1\nstart = enter\nsquare = mouse left\n");
    // The facade numbers players from 1, so 2 here is the player that the label tables call index
    // 1.
    launcher_binds_save_psx_keyboard(m.get(), 2);
    const std::string kb = file("keybinds.ini");
    EXPECT_EQ(kb.size(), 2299u);
    EXPECT_EQ(sha256(kb), "d9b329c872d21b5c46f93d3d321054bd54f0da6d2d07abf33c01d3669c289295");
    EXPECT_TRUE(contains(kb, "[player2]\nup        = Up\n"));
    EXPECT_TRUE(contains(kb, "cross     = X, Mouse1\nsquare    = Mouse1\n"));
    EXPECT_TRUE(contains(kb, "start     = Return\n"));
}

// One key cannot sit in both slots of an input. X is cross's first key by default, so putting it
// in the second slot empties the first.
TEST_F(LauncherBinds, SlotsClearTheirTwinAndOtherPlayersStayAlone) {
    auto m = open();
    launcher_binds_set_button_slot(m.get(), 1, 6, 1, 27);
    std::string kb = file("keybinds.ini");
    // The file grows from 2286 to 2292 bytes: X becoming None, X adds six characters and nothing
    // else changes.
    EXPECT_EQ(kb.size(), 2292u);
    EXPECT_TRUE(contains(kb, "[player1]\n") && contains(kb, "cross     = None, X\n"));
    EXPECT_STREQ(m->key_label[0][6], "(unbound)");
    EXPECT_STREQ(m->key_label_alt[0][6], "X");

    // Both the memory and the file must go to start from the defaults again. With the file left in
    // place, the next load would read back None, X.
    forget();
    std::filesystem::remove(dir / "keybinds.ini");
    m = open();
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, 14);
    kb = file("keybinds.ini");
    EXPECT_EQ(sha256(kb), "fe11e92cc85e2dd597cadf52014a84dd4801a2725e809d72751680861762b9f8");
    EXPECT_TRUE(contains(kb, "cross     = K\n"));

    // Player 6 has no keyboard binds: nothing changes or is written.
    const std::string before = kb;
    // Player number 6 is index 5, the first without keyboard binds.
    launcher_binds_set_button_slot(m.get(), 6, 6, 0, 14);
    EXPECT_EQ(file("keybinds.ini"), before);
    for (const auto& label : m->key_label[5])
        EXPECT_STREQ(label, "(unbound)");

    // Resetting player 3 leaves the others as they are.
    launcher_binds_set_button_slot(m.get(), 3, 6, 0, 15);
    // The engine calls below count from 0: index 2 is the player just reset, back on 27 (X), and
    // index 0 is player 1, still on the 14 (K) set earlier.
    launcher_binds_reset_player(m.get(), 3);
    EXPECT_EQ(rui_psx_binds_get_slot(keybinds.c_str(), 2, 6, 0), 27);
    EXPECT_EQ(rui_psx_binds_get_slot(keybinds.c_str(), 0, 6, 0), 14);
}

// Names are matched whole and without regard to case, aliases included. Something unknown, mouse6
// or a name with extra characters after a valid beginning gives 0, the same code as none, so a
// caller cannot tell a misspelt key from an unbound one.
TEST_F(LauncherBinds, NameRule) {
    const std::pair<const char*, int32_t> names[] = {
        {"x", 27},
        {"RETURN", 40},
        {"Right Shift", 229},
        {"enter", 40},
        {"ESC", 41},
        {"lctrl", 224},
        {"mouse1", 513},
        {"MOUSE5", 517},
        {"mouse6", 0},
        {"mouse left", 513},
        {"mouse x1", 516},
        {"lmb", 513},
        {"rmb", 515},
        {"none", 0},
        {"", 0},
        {"nonsense", 0},
        {"backspaceXXXXXXXXXXXXXXXXXXXXXXXXXXXX", 0},
    };
    for (const auto& [name, code] : names)
        EXPECT_EQ(psx_kb_name_to_scancode(name), code) << name;
    // The name functions write file text and the label function writes screen text, so code 0 is
    // None in one and (unbound) in the other. A code outside both the keys and the mouse buttons,
    // such as 600, also turns into None.
    EXPECT_STREQ(psx_kb_scancode_to_name(0), "None");
    EXPECT_STREQ(psx_kb_scancode_to_name(517), "Mouse5");
    EXPECT_STREQ(psx_kb_scancode_to_name(27), "X");
    EXPECT_STREQ(psx_kb_scancode_to_name(600), "None");
    EXPECT_STREQ(scancode_label(0), "(unbound)");
    EXPECT_STREQ(scancode_label(513), "Mouse1");
    EXPECT_STREQ(scancode_label(62), "F5");
}

// ---- input.ini ----

TEST_F(LauncherBinds, PadProfilesLoadingHealsAndRewrites) {
    // want holds pieces of text that must be in the file after a write, and absent those that must
    // be gone.
    struct Case {
        const char* what;
        const char* text;
        std::vector<const char*> want;
        std::vector<const char*> absent;
    };
    // In the first row up and down both name dpdown, and up is repaired to dpup. Comments survive
    // outside [mapping] and are dropped inside it, and blank lines disappear. A device listed
    // under [gamepads] gets its GUID in lower case and a mapping section of its own.
    const Case cases[] = {
        {"no ls_/rs_ lines keep [controller]",
         "[controller]\nenabled = true\ndevice = 0\ndeadzone = 4000\n[mapping]\nup = dpdown\n"
         "down = dpdown\ncross = a, b\nsquare = Disabled\n",
         {"[controller]\nenabled = true\ndevice = 0\ndeadzone = 4000\n[mapping]\nup        = "
          "dpup\n",
          "cross     = a\nsquare    = none\n"},
         {}},
        {"comments and blank lines",
         "; top\n\n[other]\n# kept\n\nk = v\n[mapping]\n# gone\n\nls_up = lefty-\n",
         {"; top\n[other]\n# kept\nk = v\n[mapping]\n"},
         {"# gone"}},
        {"none, disabled and empty",
         "[mapping]\nls_up = NONE\nls_down = disabled\nls_left =\n",
         {"ls_up     = none\nls_down   = none\nls_left   = none\n"},
         {}},
        {"gamepads names",
         "[mapping]\nls_up = lefty-\n[gamepads]\nABCDEF0123456789 = My Pad\n",
         {"[gamepads]\nabcdef0123456789 = My Pad\n", "[mapping.abcdef0123456789]\n"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        write_file(dir / "input.ini", c.text);
        rui_psx_pad_binds_init(path("input.ini").c_str());
        // Remembering a new device makes the store write its file, so the rewritten text can be
        // examined even where the load by itself leaves the file alone.
        rui_psx_pad_binds_remember(path("input.ini").c_str(), "x1", "", -1); // a write

        const std::string in = file("input.ini");
        for (const char* w : c.want)
            EXPECT_TRUE(contains(in, w)) << w << "\n--\n" << in;
        for (const char* a : c.absent)
            EXPECT_FALSE(contains(in, a)) << a;
    }
    // The first row's text again, this time without the extra device: here the load alone has to
    // rewrite the file, and the whole result is pinned.
    forget();
    write_file(dir / "input.ini",
               "[controller]\nenabled = true\ndevice = 0\ndeadzone = 4000\n[mapping]\nup = dpdown\n"
               "down = dpdown\ncross = a, b\nsquare = Disabled\n");
    rui_psx_pad_binds_init(path("input.ini").c_str());
    const std::string in = file("input.ini");
    EXPECT_EQ(in.size(), 536u);
    EXPECT_EQ(sha256(in), "ad7bc70ecbc9fc05ec450d548d5724d7e0b44e7a67515214f9da598b8cc40a0f");

    // A file that already holds stick lines and needs no healing is left alone.
    forget();
    // The list lefty-, x stays as typed here. Compare the first row above, where a, b came back as
    // a single source.
    write_file(dir / "input.ini", "[mapping]\nls_up = lefty-, x\n");
    rui_psx_pad_binds_init(path("input.ini").c_str());
    EXPECT_EQ(file("input.ini"), "[mapping]\nls_up = lefty-, x\n");
}

// One device is taken through its whole life: remembered, renamed, saved, remapped, reset and
// deleted. The steps build on each other, so their order matters, and the profile is addressed by
// GUID throughout.
TEST_F(LauncherBinds, PadProfileEngineOperations) {
    const std::string in = path("input.ini");
    const char* p = in.c_str();
    char buf[64];
    char guid[40];

    // Gamepad is a placeholder and not a name worth storing. The label is made from the GUID
    // instead, and no [gamepads] section is written for it.
    rui_psx_pad_binds_remember(p, kGuid, "Gamepad", 30);
    ASSERT_EQ(rui_psx_pad_binds_known_count(p), 1);
    ASSERT_EQ(rui_psx_pad_binds_known_at(p, 0, guid, sizeof guid, buf, sizeof buf), 1);
    EXPECT_STREQ(guid, kGuid);
    // The literal is split because a hexadecimal escape takes in all hex digits that follow it;
    // joined, the zeros of the GUID would become part of \xA6. The three bytes are the UTF-8
    // ellipsis.
    EXPECT_STREQ(buf, "Controller \xE2\x80\xA6"
                      "00007601");
    EXPECT_EQ(rui_psx_pad_binds_deadzone(p, kGuid), 30);
    EXPECT_FALSE(contains(file("input.ini"), "\n[gamepads]\n"));

    rui_psx_pad_binds_rename(p, kGuid, "Mine");
    rui_psx_pad_binds_remember(p, kGuid, "Pad A", -1); // a chosen name stays
    rui_psx_pad_binds_name(p, kGuid, buf, sizeof buf);
    EXPECT_STREQ(buf, "Mine");
    EXPECT_EQ(rui_psx_pad_binds_name_is_custom(p, kGuid), 1);

    // A dead zone of -1 selects the default 20 in place of the stored 30, and 250 is limited to
    // 100. The empty name leaves Mine as it was, as the check after the reset confirms.
    rui_psx_pad_binds_save_profile(p, kGuid, "", 0, -1);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(p, kGuid), 20);
    rui_psx_pad_binds_save_profile(p, kGuid, "", 0, 250);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(p, kGuid), 100);
    EXPECT_EQ(rui_psx_pad_binds_deadzone(p, "unknown"), 20);

    // Kind 1 is a button and kind 2 an axis with a direction; kind 0 gives no source at all.
    struct SetCase {
        int input, kind, which, direction;
        const char* label;
    };
    // Axis 9 has no name and is labelled axis+, while button 30 yields no source, so circle shows
    // its base button b. Triangle, cleared with kind 0, shows y in the same way.
    const SetCase sets[] = {
        {6, 1, 1, 0, "b"},      {7, 2, 4, -1, "lefttrigger-"},
        {16, 2, 9, 1, "axis+"}, {5, 1, 30, 0, "b"},
        {4, 0, 0, 0, "y"},
    };
    for (const SetCase& s : sets) {
        // The label is read straight after its own change, so a row does not depend on the ones
        // after it.
        rui_psx_pad_binds_set(p, kGuid, s.input, s.kind, s.which, s.direction);
        rui_psx_pad_binds_label(p, kGuid, s.input, buf, sizeof buf);
        EXPECT_STREQ(buf, s.label) << s.input; // empty sources fall back to the base
    }
    rui_psx_pad_binds_label(p, kGuid, 24, buf, sizeof buf);
    EXPECT_STREQ(buf, "(unbound)");
    // Five bytes are exactly enough for dpup and its terminator.
    rui_psx_pad_binds_label(p, kGuid, 0, buf, 5);
    EXPECT_STREQ(buf, "dpup");

    rui_psx_pad_binds_reset(p, kGuid);
    rui_psx_pad_binds_label(p, kGuid, 6, buf, sizeof buf);
    EXPECT_STREQ(buf, "a");
    rui_psx_pad_binds_name(p, kGuid, buf, sizeof buf);
    EXPECT_STREQ(buf, "Mine"); // reset keeps the name

    // Deleting removes the name as well as the map: the GUID must not be left anywhere in the
    // file, or a later load would find the device again.
    rui_psx_pad_binds_delete(p, kGuid);
    EXPECT_EQ(rui_psx_pad_binds_known_count(p), 0);
    EXPECT_FALSE(contains(file("input.ini"), kGuid));

    // The folder is what precedes the last forward slash. A backslash is an ordinary character, so
    // a\keybinds.ini has no folder and gives the bare file name. An empty file name gives an empty
    // path even when there is a folder.
    char sib[32];
    rui_pad_binds_sibling_path("a/b\\c/keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "a/b\\c/input.ini");
    rui_pad_binds_sibling_path("a\\keybinds.ini", "input.ini", sib, sizeof sib);
    EXPECT_STREQ(sib, "input.ini");
    rui_pad_binds_sibling_path("a/k", "", sib, sizeof sib);
    EXPECT_STREQ(sib, "");
}

TEST_F(LauncherBinds, NewDeviceCopiesTheBaseAndSixteenDevicesAtMost) {
    // The base map differs from the defaults in cross = x, which lets the test tell a copied map
    // from a default one. The stick line keeps the load from rewriting the file.
    write_file(dir / "input.ini", "[mapping]\nls_up = lefty-\ncross = x\n");
    const std::string in = path("input.ini");
    // The names run from guid0 to guid16, so the seventeenth device is the one that finds no room;
    // it is neither counted nor written.
    for (int i = 0; i < 17; ++i)
        rui_psx_pad_binds_remember(in.c_str(), ("guid" + std::to_string(i)).c_str(), "Pad", -1);
    EXPECT_EQ(rui_psx_pad_binds_known_count(in.c_str()), 16);
    EXPECT_FALSE(contains(file("input.ini"), "guid16"));
    char buf[32];
    rui_psx_pad_binds_label(in.c_str(), "guid3", 6, buf, sizeof buf);
    EXPECT_STREQ(buf, "x");
}

TEST_F(LauncherBinds, FifthPadSpecFindsNoStore) {
    static const char* const keys[] = {"k"};
    // The specs are equal in content and are told apart by address alone. Being static, they still
    // exist when TearDown empties the stores after the test body has ended.
    static const RuiPadSpec specs[5] = {{keys, nullptr, 1, 0, 20, 0, "", nullptr, 0},
                                        {keys, nullptr, 1, 0, 20, 0, "", nullptr, 0},
                                        {keys, nullptr, 1, 0, 20, 0, "", nullptr, 0},
                                        {keys, nullptr, 1, 0, 20, 0, "", nullptr, 0},
                                        {keys, nullptr, 1, 0, 20, 0, "", nullptr, 0}};
    // Four specs take four stores although they share one path, so it is the spec and not the file
    // that uses up a place.
    for (int i = 0; i < 4; ++i)
        rui_pad_binds_init(&specs[i], path("spec.ini").c_str());
    // Capturing starts after the four successful calls, so the text compared below comes from the
    // fifth spec alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(rui_pad_binds_known_count(&specs[4], path("spec.ini").c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    char want[128];
    // The expected line contains the spec's address, which differs from run to run and so has to
    // be formatted here.
    std::snprintf(want, sizeof want,
                  "[pad_binds] no free store for spec %p \xE2\x80\x94 raise RUI_PAD_MAX_STORES\n",
                  static_cast<const void*>(&specs[4]));
    EXPECT_EQ(err, want);
    // A spec without a fixed key width pads to 11.
    rui_pad_binds_remember(&specs[0], path("spec.ini").c_str(), "g", "", -1);
    EXPECT_TRUE(contains(file("spec.ini"), "[mapping]\nk           = none\n"));
}

// ---- config.ini and hotkeys ----

TEST_F(LauncherBinds, IniKeyWriterTable) {
    // Each row writes the value F2 under the given section and key. A null in means that the file
    // does not exist, which is different from an empty one.
    struct Case {
        const char* what;
        const char* in; // null: no file
        const char* section;
        const char* key;
        const char* out;
    };
    // Sections and keys match without regard to case; an existing header keeps its spelling, while
    // the key is written as the caller spells it. A commented-out key is taken over in place, and
    // Turbo must not match TurboToggle. A new key goes after the section's last filled line,
    // before the blank ones, and a new section is set off by one blank line unless there is one
    // already. CR LF becomes LF.
    const Case cases[] = {
        {"no file", nullptr, "KeyMap", "Turbo", "[KeyMap]\nTurbo = F2\n"},
        {"no final line feed", "[Video]\nScale = 2", "KeyMap", "Turbo",
         "[Video]\nScale = 2\n\n[KeyMap]\nTurbo = F2\n"},
        {"CR LF", "[KeyMap]\r\nTurbo = none\r\n", "keymap", "Turbo", "[KeyMap]\nTurbo = F2\n"},
        {"commented-out key", "[KeyMap]\n#  Turbo\t= x\nA = 1\n", "KeyMap", "turbo",
         "[KeyMap]\nturbo = F2\nA = 1\n"},
        {"TurboToggle beside Turbo", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo",
         "[KeyMap]\nTurboToggle = F9\nTurbo = F2\n"},
        {"key in another section", "[Other]\nTurbo = 1\n[KeyMap]\nA = 1\n\n\n[Z]\n", "KeyMap",
         "Turbo", "[Other]\nTurbo = 1\n[KeyMap]\nA = 1\nTurbo = F2\n\n\n[Z]\n"},
        {"empty section", "[KeyMap]\n[Z]\n", "KeyMap", "Turbo", "[KeyMap]\nTurbo = F2\n[Z]\n"},
        {"empty file", "", "KeyMap", "Turbo", "[KeyMap]\nTurbo = F2\n"},
        {"last line empty", "[A]\n\n", "KeyMap", "Turbo", "[A]\n\n[KeyMap]\nTurbo = F2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the row with no file would find the text left by an earlier row.
        std::filesystem::remove(dir / "x.ini");
        if (c.in) write_file(dir / "x.ini", c.in);
        launcher_ini_kv_write(path("x.ini").c_str(), c.section, c.key, "F2");
        EXPECT_EQ(file("x.ini"), c.out);
    }
}

TEST_F(LauncherBinds, HotkeysReadAndWritten) {
    write_file(dir / "config.ini",
               "[Video]\r\nScale = 2\r\n[KeyMap]\r\n# QuickSave = F5\r\nTurbo = none\r\n");
    auto m = open();
    // A key bound to none in the file shows as unbound, while one missing from the file, index 0
    // here, shows its default.
    EXPECT_STREQ(m->hotkey_label[4], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[0], "Alt+Return");
    EXPECT_STREQ(m->hotkey_label[5], "");
    // Index 18 is QuickSave, 62 is F5 and 0x41 is left Ctrl (0x40) with left Shift (0x01). The
    // commented-out line is replaced where it stands and the file's CR LF endings become LF.
    launcher_binds_set_hotkey(m.get(), 18, 62, 0x41);
    EXPECT_EQ(file("config.ini"),
              "[Video]\nScale = 2\n[KeyMap]\nQuickSave = Ctrl+Shift+F5\nTurbo = none\n");
    EXPECT_STREQ(m->hotkey_label[18], "Ctrl+Shift+F5");
    // Key 59 is F2. Turbo already has a line, so its value changes in place and the rest stays.
    launcher_binds_set_hotkey(m.get(), 4, 59, 0);
    EXPECT_EQ(file("config.ini"),
              "[Video]\nScale = 2\n[KeyMap]\nQuickSave = Ctrl+Shift+F5\nTurbo = F2\n");

    // Read back by a new launcher: values with comments and "(unbound)".
    write_file(dir / "config.ini",
               "[keymap]\n  Turbo = F3 # fast\nRewind = (UNBOUND)\n[KeyMapX]\nPause = Q\n");
    // The value ends before the # comment, and (UNBOUND) is accepted in capitals. [KeyMapX] is a
    // different section, so its Pause = Q has no effect and Shift+P remains.
    m = open();
    EXPECT_STREQ(m->hotkey_label[4], "F3");
    EXPECT_STREQ(m->hotkey_label[14], "(unbound)");
    EXPECT_STREQ(m->hotkey_label[2], "Shift+P");
}

// The modifier value carries SDL's separate bits for the left and right keys. Either side, or both
// together, gives one word, and the words come in the fixed order Ctrl, Alt, Shift.
TEST_F(LauncherBinds, HotkeyTextForEveryModifierCombination) {
    auto m = open();
    struct Case {
        int mods;
        const char* text;
    };
    // Worked through, 0x00C3 | 0x0300 holds both Shift, both Ctrl and both Alt bits and still
    // reads Ctrl+Alt+Shift+F5. The Num Lock bit 0x1000 adds nothing.
    const Case cases[] = {
        {0, "F5"},
        {0x0001, "Shift+F5"},
        {0x0080, "Ctrl+F5"},
        {0x0200, "Alt+F5"},
        {0x0040 | 0x0100, "Ctrl+Alt+F5"},
        {0x0002 | 0x0100, "Alt+Shift+F5"},
        {0x00C3 | 0x0300, "Ctrl+Alt+Shift+F5"},
        {0x1000, "F5"},
    };
    for (const Case& c : cases) {
        launcher_binds_set_hotkey(m.get(), 18, 62, c.mods);
        EXPECT_STREQ(m->hotkey_label[18], c.text) << c.mods;
    }
    // Key 0 unbinds: the screen says (unbound) and the file says None. The eight writes before it
    // left one QuickSave line, since each replaced the last.
    launcher_binds_set_hotkey(m.get(), 9, 0, 0);
    EXPECT_STREQ(m->hotkey_label[9], "(unbound)");
    EXPECT_EQ(file("config.ini"), "[KeyMap]\nQuickSave = F5\nDisplayPerf = None\n");
    launcher_binds_set_hotkey(m.get(), 20, 62, 0);    // out of range
    launcher_binds_set_hotkey(nullptr, 18, 62, 0x40); // no model: nothing happens
    EXPECT_EQ(file("config.ini"), "[KeyMap]\nQuickSave = F5\nDisplayPerf = None\n");
}

// ---- gamepad players ----

TEST_F(LauncherBinds, PadButtonWritesTheDeviceProfile) {
    auto m = open();
    const LauncherPadInfo pads[] = {pad(0, "Pad A", kGuid)};
    // Source 2 is a gamepad and 1 the keyboard. This call takes a player index from 0, whereas the
    // launcher_binds calls below take a player number from 1. The -1 and the nulls mean that no
    // device is chosen yet.
    launcher_model_set_source(m.get(), 0, 2, -1, nullptr, nullptr);
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    // settings.gamepad_name holds the device's GUID despite its name; the text shown to the user
    // is gamepad_label.
    EXPECT_STREQ(m->settings.gamepad_name[0], kGuid);
    EXPECT_EQ(m->gamepad_instance[0], 0);
    EXPECT_STREQ(m->gamepad_label[0], "Pad A");
    // Button 1 for cross goes into the profile of the device that player 1 holds, so the sync has
    // to come first to give the player a GUID.
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 1, 0);
    const std::string in = file("input.ini");
    EXPECT_EQ(in.size(), 1323u);
    EXPECT_EQ(sha256(in), "e8b192f92721cf32b3f47dae57718ceca9585616be3b69506f6c6e567bc24325");
    EXPECT_TRUE(contains(in, std::string("[gamepads]\n") + kGuid + " = Pad A\n"));
    EXPECT_TRUE(
        contains(in, std::string("[mapping.") + kGuid + "]\ndeadzone  = 20\nname_custom = 0\n"));
    EXPECT_STREQ(m->pad_label[0][6], "b");
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);

    launcher_binds_rename_psx_gamepad(m.get(), 1, "My Pad");
    char g[40], label[64];
    ASSERT_EQ(launcher_binds_psx_known_at(0, g, sizeof g, label, sizeof label), 1);
    EXPECT_STREQ(label, "My Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuid), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    // The pad still reports Pad A, but a name chosen by the user wins over the device's own at
    // each later sync.
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_STREQ(m->gamepad_label[0], "My Pad");

    // Player 2 on the same pad; deleting the profile puts both on the keyboard.
    launcher_model_set_source(m.get(), 1, 2, 0, "Pad A", kGuid);
    launcher_binds_delete_psx_gamepad(m.get(), 1);
    EXPECT_EQ(m->settings.input_source[0], 1);
    EXPECT_EQ(m->settings.input_source[1], 1);
    EXPECT_STREQ(m->settings.gamepad_name[0], "");
    EXPECT_FALSE(contains(file("input.ini"), kGuid));
}

TEST_F(LauncherBinds, ProfileOperationsOfAGamepadPlayer) {
    // One profile has no name and the other just the placeholder, so both must end with a label
    // made from the last eight digits of the GUID.
    write_file(dir / "input.ini", std::string("[mapping]\nls_up = lefty-\n[mapping.") + kGuid +
                                      "]\ndeadzone = 35\ncross = x\n[mapping." + kGuidB +
                                      "]\nname = Gamepad\n");
    auto m = open();
    // Hydrating names: the stored name, else the fallback from the GUID.
    launcher_model_set_source(m.get(), 0, 2, -1, nullptr, kGuid);
    launcher_model_set_source(m.get(), 1, 2, -1, nullptr, kGuidB);
    launcher_binds_hydrate_psx_pad_names(m.get());
    EXPECT_STREQ(m->gamepad_label[0], "Controller \xE2\x80\xA6"
                                      "00007601");
    EXPECT_STREQ(m->gamepad_label[1], "Controller \xE2\x80\xA6"
                                      "0000beef");

    launcher_binds_apply_psx_pad_profile(m.get(), -3); // clamped to index 0
    // Applying a profile copies the device's dead zone into the player's settings, as well as its
    // map into the labels.
    EXPECT_EQ(m->settings.deadzone_pct[0], 35);
    EXPECT_STREQ(m->pad_label[0][6], "x");

    // Resetting a gamepad player resets its device's map only.
    const std::string kb = file("keybinds.ini");
    // The keyboard is changed first so that it differs from the defaults; a reset that wrongly
    // touched the keys would then show in the file.
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, 14);
    const std::string kb_after = file("keybinds.ini");
    EXPECT_NE(kb_after, kb);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->pad_label[0][6], "a");
    EXPECT_EQ(file("keybinds.ini"), kb_after);
    // A keyboard player's reset puts its keys back.
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->key_label[0][6], "X");

    // Saving a profile: the display name (a placeholder becomes the fallback), the deadzone
    // clamped and the player's own name flag kept.
    m->settings.deadzone_pct[1] = -5;
    launcher_model_set_source(m.get(), 1, 2, -1, "Gamepad", kGuidB);
    launcher_binds_save_psx_gamepad(m.get(), 2);
    EXPECT_STREQ(m->gamepad_label[1], "Controller \xE2\x80\xA6"
                                      "0000beef");
    const std::string in = file("input.ini");
    EXPECT_TRUE(contains(in, std::string(kGuidB) + " = Controller \xE2\x80\xA6"
                                                   "0000beef\n"));
    EXPECT_TRUE(contains(in, std::string("[mapping.") + kGuidB + "]\ndeadzone  = 0\n"));
    // Neither a player number beyond the table nor a missing model may write, hence the comparison
    // with the earlier text.
    launcher_binds_save_psx_gamepad(m.get(), 9); // out of range
    launcher_binds_save_psx_gamepad(nullptr, 1);
    EXPECT_EQ(file("input.ini"), in);
}

TEST_F(LauncherBinds, SyncAssignsConnectedAndKnownPads) {
    const LauncherPadInfo one[] = {pad(0, "Pad A", kGuid)};
    // The ids 4 and 5 differ from the list positions 0 and 1, so a mix-up of id and position would
    // show in want_instance.
    const LauncherPadInfo two[] = {pad(4, "Pad B", kGuidB), pad(5, "Gamepad", kGuid)};
    struct Case {
        const char* what;
        std::vector<int> gamepad_players; // indexes without a GUID
        const LauncherPadInfo* pads;
        int count;
        std::vector<const char*> want_guid; // per player index 0, 1
        std::vector<int32_t> want_instance;
    };
    // Pads are handed out in list order to the gamepad players. When there are more players than
    // pads the last ones share, and a keyboard player is passed over with an empty GUID and
    // instance -1.
    const Case cases[] = {
        {"two players, one pad: both on it", {0, 1}, one, 1, {kGuid, kGuid}, {0, 0}},
        {"two players, two pads", {0, 1}, two, 2, {kGuidB, kGuid}, {4, 5}},
        {"one player", {1}, two, 2, {"", kGuidB}, {-1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        auto m = open();
        for (int p : c.gamepad_players)
            launcher_model_set_source(m.get(), p, 2, -1, nullptr, nullptr);
        launcher_binds_sync_psx_pad_sources(m.get(), c.pads, c.count);
        for (int p = 0; p < 2; ++p) {
            EXPECT_STREQ(m->settings.gamepad_name[p], c.want_guid[p]) << p;
            EXPECT_EQ(m->gamepad_instance[p], c.want_instance[p]) << p;
        }
    }

    // Without a connected pad: the first known device nobody claims, with no instance.
    forget();
    // The device is known from the file but is not plugged in. The first gamepad player gets it
    // with instance -1 and the second stays empty: unlike a connected pad, a remembered one is not
    // shared.
    write_file(dir / "input.ini",
               std::string("[mapping]\nls_up = lefty-\n[gamepads]\n") + kGuid + " = Pad A\n");
    auto m = open();
    launcher_model_set_source(m.get(), 0, 2, -1, nullptr, nullptr);
    launcher_model_set_source(m.get(), 1, 2, -1, nullptr, nullptr);
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_STREQ(m->settings.gamepad_name[0], kGuid);
    EXPECT_STREQ(m->gamepad_label[0], "Pad A");
    EXPECT_EQ(m->gamepad_instance[0], -1);
    EXPECT_STREQ(m->settings.gamepad_name[1], "");
    // A player's own claim does not count: asked for index 1 the answer is yes because index 0
    // holds the GUID, and asked for index 0 it is no.
    EXPECT_EQ(psx_guid_claimed_by_other(m.get(), 1, kGuid), 1);
    EXPECT_EQ(psx_guid_claimed_by_other(m.get(), 0, kGuid), 0);

    // A device named "Gamepad" never replaces the display name nor is recorded.
    const std::string before = file("input.ini");
    // The known pad is now plugged in under the placeholder name. The player gains the instance 2,
    // while the stored name and the file stay as they were.
    const LauncherPadInfo unnamed[] = {pad(2, "Gamepad", kGuid)};
    launcher_binds_sync_psx_pad_sources(m.get(), unnamed, 1);
    EXPECT_STREQ(m->gamepad_label[0], "Pad A");
    EXPECT_EQ(m->gamepad_instance[0], 2);
    EXPECT_EQ(file("input.ini"), before);
}

// Preparing a launch first assigns pads and then writes each gamepad player's dead zone into the
// profile of the device just assigned.
TEST_F(LauncherBinds, PrepareWritesEveryGamepadPlayersProfile) {
    // With four players and multitap on, the player at index 3 takes part too. The keyboard
    // players between are skipped, so this player receives the second pad.
    auto m = open(4);
    m->settings.multitap = 1;
    const LauncherPadInfo pads[] = {pad(0, "Pad A", kGuid), pad(1, "Pad B", kGuidB)};
    launcher_model_set_source(m.get(), 0, 2, -1, nullptr, nullptr);
    launcher_model_set_source(m.get(), 3, 2, -1, nullptr, nullptr);
    // 150 is out of range and is written as 100. Player 1's setting is left alone, and its device
    // gets 0 from the setting and not the engine's default of 20.
    m->settings.deadzone_pct[3] = 150;
    launcher_binds_prepare_psx_launch(m.get(), pads, 2);
    EXPECT_STREQ(m->settings.gamepad_name[0], kGuid);
    EXPECT_STREQ(m->settings.gamepad_name[3], kGuidB);
    const std::string in = file("input.ini");
    EXPECT_TRUE(contains(in, std::string(kGuid) + " = Pad A\n"));
    EXPECT_TRUE(contains(in, std::string("[mapping.") + kGuidB + "]\ndeadzone  = 100\n"));
    EXPECT_TRUE(contains(in, std::string("[mapping.") + kGuid + "]\ndeadzone  = 0\n"));

    // Keyboard players and a closed launcher's model write nothing more.
    forget();
    std::filesystem::remove(dir / "input.ini");
    m = open();
    const std::string seed = file("input.ini");
    launcher_binds_prepare_psx_launch(m.get(), pads, 2);
    EXPECT_EQ(file("input.ini"), seed);
}

// ---- faults ----

TEST_F(LauncherBinds, UnreadableFilesAreNeitherReplacedNorWritten) {
    // Each file differs from the defaults, so a file replaced by default text would be noticed.
    write_file(dir / "keybinds.ini", "[player1]\ncross = K\n");
    write_file(dir / "input.ini", "[controller]\nmine = 1\n");
    write_file(dir / "config.ini", "[KeyMap]\nTurbo = F3\n");
    // A file that exists but cannot be read is not the same as a missing one. Writing defaults or
    // an edit over it would destroy content the launcher has not seen, so edits change the model
    // and the stores while the files keep every byte.
    launcher_file_read_set_fault(EIO);
    auto m = open();
    EXPECT_STREQ(m->key_label[0][6], "X"); // defaults in memory
    launcher_binds_set_button_slot(m.get(), 1, 6, 0, 15);
    // The edit is visible on screen although nothing was saved.
    EXPECT_STREQ(m->key_label[0][6], "L");
    launcher_model_set_source(m.get(), 0, 2, -1, "Pad", kGuid);
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 1, 0);
    launcher_binds_set_hotkey(m.get(), 4, 59, 0);
    EXPECT_STREQ(m->hotkey_label[4], "F2");
    EXPECT_EQ(file("keybinds.ini"), "[player1]\ncross = K\n");
    EXPECT_EQ(file("input.ini"), "[controller]\nmine = 1\n");
    EXPECT_EQ(file("config.ini"), "[KeyMap]\nTurbo = F3\n");
    // A failed read gives null, and the size argument may be null as well.
    EXPECT_EQ(read_whole(path("config.ini").c_str(), nullptr), nullptr);

    // Once the file reads again, a load takes it as it is.
    launcher_file_read_set_fault(0);
    rui_psx_binds_init(keybinds.c_str());
    // The slot reads 14 (K) from the file and not the 15 (L) set while the file was unreadable: a
    // new load discards edits that were not written.
    EXPECT_EQ(rui_psx_binds_get_slot(keybinds.c_str(), 0, 6, 0), 14);
    size_t n = 0;
    char* whole = read_whole(path("config.ini").c_str(), &n);
    ASSERT_NE(whole, nullptr);
    // The size counts the file's bytes without a terminator. The buffer belongs to the caller, who
    // releases it with free.
    EXPECT_EQ(n, std::strlen("[KeyMap]\nTurbo = F3\n"));
    std::free(whole);
}

TEST_F(LauncherBinds, InputIniPathMustFitItsBuffer) {
    // input.ini adds 9 characters: 1014 makes 1023, which with the terminator fills 1024 bytes,
    // and 1015 is one too many.
    for (size_t folder_bytes : {size_t{1014}, size_t{1015}}) {
        SCOPED_TRACE(folder_bytes);
        forget();
        // A relative folder of nested names: the path's length is what counts.
        const std::string base = dir.path().string() + "/";
        // The folder is split into names of at most 200 characters, because file systems limit the
        // length of a single name as well as that of a path.
        std::string folder = base;
        while (folder.size() < folder_bytes - 1)
            folder +=
                std::string(std::min<size_t>(200, folder_bytes - 1 - folder.size()), 'd') + "/";
        // The last name comes with its own slash and can end one character beyond the target.
        // Cutting back and adding the slash again gives exactly folder_bytes.
        folder.resize(folder_bytes - 1);
        folder += "/";
        ASSERT_EQ(folder.size(), folder_bytes);
        std::filesystem::create_directories(folder);
        auto m = psx_model(2);
        const std::string kb = folder + "keybinds.ini";
        const std::string cfg = folder + "config.ini";
        launcher_binds_load(m.get(), cfg.c_str(), kb.c_str());
        // One character too many means that input.ini is not created at all, instead of appearing
        // under a shortened name. The key binds, whose path comes from the caller, are written in
        // both cases.
        EXPECT_EQ(std::filesystem::exists(folder + "input.ini"), folder_bytes == 1014);
        EXPECT_TRUE(std::filesystem::exists(kb));
    }
}

TEST_F(LauncherBinds, DeviceNamesCannotAddLines) {
    auto m = open();
    // Copied as it is, this name would end its own line and start a second [controller] section.
    const LauncherPadInfo pads[] = {pad(0, "Evil\n[controller]\nx", kGuid)};
    launcher_model_set_source(m.get(), 0, 2, -1, nullptr, nullptr);
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    // This writes the profile while the pad still has its harmful name; the rename then puts in a
    // carriage return, and the call after it tries a line feed in a GUID. Each line break turns
    // into a space.
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 1, 0);
    launcher_binds_rename_psx_gamepad(m.get(), 1, "A\rB");
    rui_psx_pad_binds_remember(path("input.ini").c_str(), "g\nh", "n", -1);
    const std::string in = file("input.ini");
    EXPECT_TRUE(contains(in, std::string(kGuid) + " = A B\n"));
    EXPECT_TRUE(contains(in, "[mapping.g h]\n"));
    // The first and the last match are at the same place, so the header occurs no more than once.
    EXPECT_EQ(in.find("[controller]"), in.rfind("[controller]"));
}

// ---- the launcher's gamepads ----

struct FakePad {
    uint32_t id;
    const char* name;
    const char* guid;
    // When false the pad is listed, but opening it returns null.
    bool opens = true;
    bool gyro = false;
    uint32_t buttons = 0;
    int axes[6] = {};
    bool is_open = false;
    bool gyro_on = false;
    // An unplugged pad keeps its entry and is left out of the list, so the positions of the others
    // do not shift.
    bool plugged = true;
};

// The list must not grow beyond this: a reallocation would move the entries and leave the handles
// of open pads pointing at freed memory.
constexpr size_t kMaxFakes = 16;
// The API's functions receive no context pointer, so the simulated pads have to live at file
// scope.
std::vector<FakePad> s_fake;

// The functions are matched by position, so their order must follow the members of
// LauncherGamepadApi. Listing yields a position in s_fake for the calls before opening; the later
// calls take the handle, which is the entry's address.
const LauncherGamepadApi kFakeApi = {
    [](LauncherPadDevice* out, int capacity) {
        int n = 0;
        for (size_t i = 0; i < s_fake.size() && n < capacity; ++i)
            if (s_fake[i].plugged) out[n++] = {static_cast<int>(i), s_fake[i].id};
        return n;
    },
    [](int index, char* out, size_t size) { std::snprintf(out, size, "%s", s_fake[index].name); },
    [](int index, char* out, size_t size) { std::snprintf(out, size, "%s", s_fake[index].guid); },
    [](int index) -> void* {
        if (!s_fake[index].opens) return nullptr;
        s_fake[index].is_open = true;
        return &s_fake[index];
    },
    [](void* p) { static_cast<FakePad*>(p)->is_open = false; },
    [](void*) { return std::string("map"); },
    [](void* p, int b) { return (static_cast<FakePad*>(p)->buttons >> b & 1) != 0; },
    [](void* p, int a) { return static_cast<FakePad*>(p)->axes[a]; },
    [](void* p) { return static_cast<FakePad*>(p)->gyro; },
    [](void* p, bool on) {
        static_cast<FakePad*>(p)->gyro_on = on;
        return true;
    },
    [](void* p, float out[3]) {
        // The third component alone is given a value, and gyro_rate is expected to be equal to it.
        // The result says whether the gyroscope is on, so a reading taken while it is off does not
        // count.
        out[2] = 1.5f;
        return static_cast<FakePad*>(p)->gyro_on;
    },
};

// Runs the launcher's gamepad code against s_fake. The list is emptied and its room reserved
// before the API is installed, so no handle exists yet when the storage is set up.
class LauncherPads : public testing::Test {
  protected:
    void SetUp() override {
        s_fake.clear();
        s_fake.reserve(kMaxFakes); // open pads point into the list
        launcher_input_set_api(&kFakeApi);
    }
    void TearDown() override {
        // Shutting down closes open pads through the simulated functions, which write into s_fake.
        // It must therefore come before the API is taken away and the list cleared.
        launcher_input_shutdown();
        launcher_input_set_api(nullptr);
        s_fake.clear();
    }
    int poll(bool gyro = false) { return launcher_input_poll(pads, 8, gyro); }
    LauncherPadInfo pads[8];
};

TEST_F(LauncherPads, OpensReportsAndClosesAsPadsComeAndGo) {
    // There is one pad more than the eight places in pads, and the second has no name, which is
    // reported as Gamepad.
    for (uint32_t i = 0; i < 9; ++i)
        s_fake.push_back({i, i == 1 ? "" : "Pad", "abc"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll(), 8);
    EXPECT_EQ(poll(), 8);
    const std::string err = testing::internal::GetCapturedStderr();
    // Two polls give eight lines and not sixteen: a pad is logged when it is opened and not again
    // while it stays open.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 8);
    EXPECT_TRUE(contains(
        err, "[launcher] gamepad opened: id=1 name=\"Gamepad\" guid=abc mapping=\"map\"\n"));
    EXPECT_FALSE(s_fake[8].is_open);
    EXPECT_STREQ(pads[1].name, "Gamepad");

    // One unplugged and another plugged before the next poll: reported, opened a poll later.
    s_fake[3].plugged = false;
    // Of the nine pads, seven remain plugged after these two lines, and the new one makes eight.
    // It stands last in the list and therefore arrives in pads[7].
    s_fake[8].plugged = false;
    s_fake.push_back({9, "New", ""});
    EXPECT_EQ(poll(), 8);
    EXPECT_EQ(pads[7].id, 9u);
    EXPECT_FALSE(s_fake[9].is_open);
    EXPECT_FALSE(s_fake[3].is_open);
    testing::internal::CaptureStderr();
    poll();
    // An empty GUID is logged as unknown.
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "id=9 name=\"New\" guid=unknown"));
    EXPECT_TRUE(s_fake[9].is_open);

    EXPECT_EQ(launcher_input_poll(nullptr, 8, false), 0);
    EXPECT_EQ(launcher_input_poll(pads, 0, false), 0);
    // A smaller capacity shortens the result to what fits in the caller's array.
    EXPECT_EQ(launcher_input_poll(pads, 2, false), 2);
    for (FakePad& f : s_fake)
        f.plugged = false;
    EXPECT_EQ(poll(), 0);
    EXPECT_FALSE(s_fake[0].is_open);
    // Pad 0 was closed when it vanished, and a query by its old id gives an empty mask instead of
    // stale buttons.
    EXPECT_EQ(launcher_input_gamepad_button_mask(0), 0u);
}

TEST_F(LauncherPads, ButtonMaskAndRest) {
    s_fake.push_back({7, "Pad", "g"});
    poll();
    // Each row sets the pad's state without another poll, so the queries must read the open device
    // directly and not a copy from the last poll.
    struct Case {
        uint32_t buttons;
        int axis, value;
        uint32_t mask;
        bool rest;
    };
    // In the mask, bit n stands for button n: 0x801 is buttons 0 and 11. An axis counts as moved
    // from 8000 on in either direction, so 7999 and -7999 are still at rest, and a held button is
    // enough to end the rest.
    const Case cases[] = {
        {0x801, 0, 0, 0x801, false},
        {0, 0, 0, 0, true},
        {0, 4, 8000, 0, false},
        {0, 4, 7999, 0, true},
        {0, 0, -8000, 0, false},
        {0, 0, -7999, 0, true},
        {1u << 25, 0, 0, 1u << 25, false},
    };
    for (const Case& c : cases) {
        s_fake[0].buttons = c.buttons;
        // The axes are cleared so that a deflection from the row before cannot spoil this one.
        std::fill(std::begin(s_fake[0].axes), std::end(s_fake[0].axes), 0);
        s_fake[0].axes[c.axis] = c.value;
        EXPECT_EQ(launcher_input_gamepad_button_mask(7), c.mask);
        EXPECT_EQ(launcher_input_gamepad_at_rest(7), c.rest) << c.axis << " " << c.value;
    }
    EXPECT_EQ(launcher_input_gamepad_button_mask(99), 0u);
    // A pad that is not known counts as at rest, so code that waits for a release is not held up
    // by a pad that has gone.
    EXPECT_TRUE(launcher_input_gamepad_at_rest(99));
    launcher_input_shutdown();
    EXPECT_FALSE(s_fake[0].is_open);
}

TEST_F(LauncherPads, GyroscopeOnlyWhileAskedAndFailedOpens) {
    // The two flags after the GUID are opens and gyro: the first pad has a gyroscope, the second
    // has none and the third refuses to open.
    s_fake.push_back({1, "Gyro", "g", true, true});
    s_fake.push_back({2, "Plain", "h"});
    s_fake.push_back({3, "Broken", "i", false});
    EXPECT_EQ(poll(true), 3);
    EXPECT_EQ(pads[0].gyro_valid, 1);
    EXPECT_FLOAT_EQ(pads[0].gyro_rate, 1.5f);
    EXPECT_EQ(pads[1].gyro_valid, 0);
    EXPECT_EQ(pads[2].gyro_valid, 0); // reported although it did not open
    EXPECT_TRUE(launcher_input_gamepad_at_rest(3));
    // The poll's flag drives the sensor itself: asking without it switches the gyroscope off, and
    // asking again switches it back on without reopening the pad.
    poll(false);
    EXPECT_FALSE(s_fake[0].gyro_on);
    poll(true);
    EXPECT_TRUE(s_fake[0].gyro_on);
    s_fake[0].plugged = false; // unplugged: gyroscope off, then closed
    poll(true);
    EXPECT_FALSE(s_fake[0].gyro_on);
    EXPECT_FALSE(s_fake[0].is_open);
}

} // namespace

namespace {

// SDL's own gamepads through virtual pads (they carry no gyroscope; that part runs against the
// simulated platform above).
class LauncherSdlPads : public testing::Test {
  protected:
    static void SetUpTestSuite() { SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD); }
    void TearDown() override { launcher_input_shutdown(); }
    int poll() {
        // The virtual pads are updated first so that the poll sees their present state.
        VirtualPad::update();
        return launcher_input_poll(pads, 8, true);
    }
    LauncherPadInfo pads[8];
};

constexpr int kTriggerRight = 5;
constexpr int kTriggerLeft = 4;
// Raw trigger axes run from -32768 to 32767 and rest at the lower end, so a raw 0 would read as a
// trigger pressed halfway.
constexpr int kRawTriggerRest = -32768;

TEST_F(LauncherSdlPads, VirtualPadsAreListedOpenedAndRead) {
    auto a = std::make_unique<VirtualPad>("Pad A");
    ASSERT_TRUE(a->ok());
    // Both triggers are released before the first poll; otherwise the rest checks below would fail
    // with no button held.
    a->axis(kTriggerLeft, kRawTriggerRest);
    a->axis(kTriggerRight, kRawTriggerRest);
    testing::internal::CaptureStderr();
    ASSERT_EQ(poll(), 1);
    poll();
    const std::string err = testing::internal::GetCapturedStderr();
    const uint32_t id = static_cast<uint32_t>(a->instance());
    EXPECT_EQ(pads[0].id, id);
    EXPECT_STREQ(pads[0].name, "Pad A");
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(std::string(pads[0].guid).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(pads[0].gyro_valid, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_TRUE(contains(err, std::string("guid=") + pads[0].guid + " mapping=\"" + pads[0].guid +
                                  ",Pad A,a:b0,b:b1,"));
    // The mapping ends with the platform's name, which ties this expectation to Linux.
    EXPECT_TRUE(contains(err, "platform:Linux\"\n"));

    a->button(0, true);
    a->button(11, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0x801u);
    EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
    a->button(0, false);
    a->button(11, false);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
    // SDL scales a trigger's 65535 raw steps to 0 to 32767. Raw -16767 is step 16001 and gives
    // 8000, which is moved; -16768 is step 16000 and gives 7999, which is at rest. Stick values
    // pass unscaled.
    const std::pair<int, int> axes[] = {
        {kTriggerLeft, -16767}, {kTriggerLeft, -16768}, {0, -8000}, {0, -7999}};
    const bool rest[] = {false, true, false, true};
    // The order counts because axes keep their value: the second row brings the trigger back to
    // rest before the stick is tried.
    for (size_t i = 0; i < std::size(axes); ++i) {
        a->axis(axes[i].first, axes[i].second);
        EXPECT_EQ(launcher_input_gamepad_at_rest(id), rest[i]) << i;
    }
    EXPECT_EQ(launcher_input_gamepad_button_mask(99), 0u);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(99));

    launcher_input_shutdown();
    // The pad is still there and its button is down, but the launcher has closed it, so the mask
    // must be empty.
    a->button(0, true);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
    // Destroying the virtual pad unplugs it. The poll also shows that polling still works after a
    // shutdown.
    a.reset();
    EXPECT_EQ(poll(), 0);
}

} // namespace
