// Keyboard binds: keybinds.ini (written only when missing, read per player section), the held
// test over a keyboard state array, suppression, editing and session binds.
#include "host/host_keybinds.h"
#include "platform/platform_key_names.h"
#include "platform/platform_sdl3.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using fenwarp_test::TempDir;
namespace fs = fenwarp_test::fs;

// Drives the keyboard binds through their public calls: psx_keybinds_init writes or reads
// keybinds.ini, the set calls edit the tables, and psx_keybinds_pad_word and psx_keybinds_sticks
// turn a keyboard state array into pad input. A control is an SDL scancode or, from 513 up, a
// mouse button; 0 means unbound. Pad words are active low, so 0xFFFF is nothing held and a held
// input clears its bit. Binds, session binds and suppressions outlive a test, so the fixture's
// TearDown undoes all three.
constexpr int kCross = 4, kCircle = 5, kLsUp = 16, kRsRight = 23;

class Keybinds : public ::testing::Test {
  protected:
    void SetUp() override { keys.fill(0); }
    // Resetting a player does not stand in for the other two steps: session binds and suppressions
    // are cleared by their own calls. Releasing for player 1 is enough, as no test here suppresses
    // a control for another player.
    void TearDown() override {
        for (int p = 1; p <= kKeybindPlayers; ++p)
            psx_keybinds_reset_player(p);
        psx_keybinds_clear_session_players();
        for (int32_t c = 1; c <= kControlMouseX2; ++c)
            psx_keybinds_release_control(1, c);
    }
    // The trailing slash marks the whole path as a folder. psx_keybinds_init takes a program path,
    // where a last part that is not an existing folder counts as the program's name.
    std::string folder() const { return dir.path().string() + "/"; }
    // The file is there before the init call, so it is read and not written. The call prints a
    // line, which is why callers capture stdout around it.
    int init_with(const std::string& text) {
        fenwarp_test::write_file(dir / "keybinds.ini", text);
        return psx_keybinds_init(folder().c_str());
    }
    TempDir dir{"keybinds"};
    std::array<uint8_t, kKeyboardStateSize> keys{};
};

TEST_F(Keybinds, AMissingFileIsWrittenFromTheTablesAndThenLoaded) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_keybinds_init(folder().c_str()), 1);
    // The same call takes the other branch now that the file exists. The output must hold exactly
    // one "Wrote" and one "Loaded" line, so the first call does not report a load.
    EXPECT_EQ(psx_keybinds_init(folder().c_str()), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string path = (dir / "keybinds.ini").string();
    EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n[Keybinds] Loaded " + path + "\n");
    const std::string text = fenwarp_test::read_file(dir / "keybinds.ini");
    EXPECT_TRUE(text.starts_with("# Fenwarp Keyboard Keybinds (keyboard -> DualShock).\n"));
    const size_t header_end = text.find("\n\n[player1]\n");
    // Without this stop, npos + 2 would wrap round to 1 and give a misleading number below.
    ASSERT_NE(header_end, std::string::npos);
    // find returns the first of the two line feeds; adding 2 counts both, so 932 bytes stand
    // before "[player1]".
    EXPECT_EQ(header_end + 2, 932u); // the header's lines with their line feeds
    EXPECT_NE(
        text.find("# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"),
        std::string::npos);
    EXPECT_NE(text.find("# assert the input:  cross = X, Mouse1\n"), std::string::npos);
    // Names are padded to ten columns before the "=": "cross" takes five spaces, "ls_right" two.
    for (const char* line :
         {"[player1]\n", "[player5]\n", "\ncross     = X\n", "\nstart     = Return\n",
          "\nselect    = Right Shift\n", "\nrs_up     = None\n", "\nls_right  = Right\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// "plain" is an ordinary file, so nothing can exist or be created beneath it. Q is bound first
// because it differs from the default X: finding it afterwards shows that the failed call left the
// tables alone.
TEST_F(Keybinds, AnUnreadableLocationIsNeitherWrittenNorLoaded) {
    fenwarp_test::write_file(dir / "plain", "x");
    psx_keybinds_set_button(1, kCross, SDL_SCANCODE_Q);
    const std::string under_a_file = (dir / "plain").string() + "/";
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_keybinds_init(under_a_file.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_Q);
    EXPECT_FALSE(fs::exists(dir / "plain" / "keybinds.ini"));
}

TEST_F(Keybinds, TheProgramPathChoosesTheFolder) {
    fs::create_directories(dir / "sub");
    struct Case {
        std::string argv0;
        fs::path expected;
    } cases[] = {
        {(dir / "sub").string(), dir / "sub" / "keybinds.ini"}, // an existing folder
        {(dir / "prog").string(), dir / "keybinds.ini"},        // a program beside it
        {(dir / "a\\b").string(), dir / "keybinds.ini"},        // "\" is a name character
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        psx_keybinds_init(c.argv0.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::exists(c.expected)) << c.argv0;
        // The last two cases expect the same file, so a leftover from one would let the next pass
        // without writing anything.
        fs::remove(c.expected);
    }
}

// Section names are case-sensitive, and lines under an unknown section are dropped, not given to
// the player before: the Q under "[Player2]" reaches neither player 2 nor player 1. The overlong
// player number must not wrap or be clamped to a real player, so player 5 is checked for X and not
// Z.
TEST_F(Keybinds, PlayerSectionsBindPrimariesAndAlternates) {
    testing::internal::CaptureStdout();
    init_with("[player1]\n"
              "  cross = X, Mouse1  \r\n"
              "circle=bogus\n"
              "ls_up = W\n"
              "# comment\n"
              "[Player2]\n"
              "cross = Q\n"
              "[player3]\n"
              "cross = lctrl, rmb\n"
              "[player99999999999999999999]\n"
              "cross = Z\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kControlMouseLeft);
    // An unknown key name unbinds the input; it does not keep the default.
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kLsUp), SDL_SCANCODE_W);
    EXPECT_EQ(psx_keybinds_get_button(2, kCross), SDL_SCANCODE_X); // "Player2" is not a section
    EXPECT_EQ(psx_keybinds_get_button(3, kCross), SDL_SCANCODE_LCTRL);
    EXPECT_EQ(psx_keybinds_get_button_alt(3, kCross), kControlMouseLeft + 2);
    EXPECT_EQ(psx_keybinds_get_button(5, kCross), SDL_SCANCODE_X);
}

// Only primaries decide whether a player counts as unbound. Each input has Mouse3 as its alternate
// here, yet the default primaries still return, and the alternates from the file stay beside them.
TEST_F(Keybinds, APlayerWithEveryPrimaryUnboundGetsTheDefaultsBack) {
    std::string text = "[player2]\n";
    for (int i = 0; i < kKeybindInputs; ++i)
        text += std::string(psx_keybinds_button_name(i)) + " = None, Mouse3\n";
    testing::internal::CaptureStdout();
    init_with(text);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button(2, 0), SDL_SCANCODE_UP);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 0), kControlMouseLeft + 2); // alternates unchanged
}

// The plain numbers are SDL scancodes: 40 Return, 41 Escape, 229 right Shift. Mouse names stop at
// 5 (517), so "Mouse6" gives 0. That is also the answer for "none", so a caller cannot tell an
// unknown name from a deliberate one.
TEST_F(Keybinds, ControlNamesAndTheirWrittenForms) {
    const std::pair<const char*, int32_t> names[] = {
        {"X", SDL_SCANCODE_X}, {"enter", 40},     {"Esc", 41},   {"RSHIFT", 229},
        {"Mouse1", 513},       {"mouse5", 517},   {"Mouse6", 0}, {"LMB", 513},
        {"mouse middle", 514}, {"mouse x2", 517}, {"none", 0},   {"", 0},
        {"Right Shift", 229},  {"unknown key", 0}};
    for (const auto& [name, control] : names)
        EXPECT_EQ(psx_kb_name_to_scancode(name), control) << name;
    EXPECT_STREQ(psx_kb_scancode_to_name(0), "None");
    EXPECT_STREQ(psx_kb_scancode_to_name(515), "Mouse3");
    EXPECT_STREQ(psx_kb_scancode_to_name(SDL_SCANCODE_RETURN), "Return");
}

// J clears 0x4000, Up 0x0010 and Down 0x0040, which gives 0xBFAF. The word can hold both d-pad
// directions at once, but a stick byte has one value, so there one direction has to win.
TEST_F(Keybinds, HeldBindsBuildThePadWordAndTheSticks) {
    psx_keybinds_set_button_alt(1, kCross, SDL_SCANCODE_J);
    keys[SDL_SCANCODE_J] = 1;    // cross through the alternate
    keys[SDL_SCANCODE_UP] = 1;   // d-pad up and the left stick up
    keys[SDL_SCANCODE_DOWN] = 1; // down wins over up on the stick
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFF & ~0x4000 & ~0x0010 & ~0x0040);
    // Four different start values make an untouched byte visible. An axis with no held bind keeps
    // what the caller had, so callers must fill the array first.
    uint8_t sticks[4] = {1, 2, 3, 4};
    psx_keybinds_sticks(keys.data(), 1, sticks);
    EXPECT_EQ(sticks[1], 255);
    EXPECT_EQ(sticks[0], 1); // untouched
    EXPECT_TRUE(psx_keybinds_dpad_active(keys.data(), 1));
    // A player past the fifth and a missing state array both read as nothing held.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 6), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
    keys.fill(0);
    psx_keybinds_set_button(1, kRsRight, SDL_SCANCODE_L);
    keys[SDL_SCANCODE_L] = 1;
    psx_keybinds_sticks(keys.data(), 1, sticks);
    EXPECT_EQ(sticks[2], 255);
    // The right stick is moving at this point, but it does not count as d-pad activity.
    EXPECT_FALSE(psx_keybinds_dpad_active(keys.data(), 1));
}

TEST_F(Keybinds, ASuppressedKeyCountsOnlyAfterItWasSeenUp) {
    keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(psx_keybinds_suppress_control(1, SDL_SCANCODE_X), 1);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFF);
    uint8_t host_keys[kKeyboardStateSize];
    // The copy made for the host's own keys hides the suppressed key too, although the input array
    // still has it down.
    psx_keybinds_host_keys(keys.data(), host_keys);
    EXPECT_EQ(host_keys[SDL_SCANCODE_X], 0);
    keys[SDL_SCANCODE_X] = 0;
    // Reading the array has a side effect: this call sees X up and drops the suppression, so the
    // next press counts and clears 0x4000, giving 0xBFFF.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFF); // seen up: suppression ends
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_X), 0);
    keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xBFFF);
    // Each pair is just outside a limit: players run from 1 to 5, control 0 means unbound, and 517
    // is the last mouse button.
    const std::pair<int, int32_t> refused[] = {{0, 5}, {6, 5}, {1, 0}, {1, 518}};
    for (const auto& [player, control] : refused)
        EXPECT_EQ(psx_keybinds_suppress_control(player, control), 0) << player << " " << control;
}

// Within one player, a control set through set_button or set_button_alt is taken from any other
// place it holds, primary or alternate. The place it leaves becomes 0 and gets no replacement.
TEST_F(Keybinds, EditingMovesAControlAwayFromItsOtherBinds) {
    psx_keybinds_set_button_alt(1, kCircle, SDL_SCANCODE_K);
    psx_keybinds_set_button(1, kCircle, SDL_SCANCODE_X); // X leaves cross
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), SDL_SCANCODE_X);
    psx_keybinds_set_button(1, kCross, SDL_SCANCODE_K); // K leaves circle's alternate
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), 0);
    psx_keybinds_set_button_alt(1, kCircle, SDL_SCANCODE_X); // X leaves circle's own primary
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), SDL_SCANCODE_X);
    // Inputs are numbered 0 to 23, so 24 is the first one refused; player 0 is refused as well.
    EXPECT_EQ(psx_keybinds_set_button(1, 24, SDL_SCANCODE_X), 0);
    EXPECT_EQ(psx_keybinds_set_button(0, 0, SDL_SCANCODE_X), 0);
    psx_keybinds_set_button_alt(9, kCross, SDL_SCANCODE_M); // player 1's alternates, no dedup
    EXPECT_EQ(psx_keybinds_get_button_alt(9, kCross), SDL_SCANCODE_M);
    // Reading back through player 9 alone would not show where the bind went; this line proves it
    // is in player 1's table.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), SDL_SCANCODE_M);
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_button_label(24), "");
    EXPECT_EQ(psx_keybinds_button_count(), 24);
}

// The first name on a line is read as the primary, so "cross = Mouse2" would come back as a
// primary bind. Writing None first keeps the alternate in its place.
TEST_F(Keybinds, WritingAnAlternateWithoutAPrimaryWritesNoneFirst) {
    psx_keybinds_set_button(1, kCross, 0);
    psx_keybinds_set_button_alt(1, kCross, kControlMouseLeft + 1);
    testing::internal::CaptureStdout();
    // The file is written from the tables as they stand, edits included, so both set calls must
    // come before this one.
    psx_keybinds_init((dir / "none").string().c_str()); // a program path in the folder: writes
    testing::internal::GetCapturedStdout();
    const std::string text = fenwarp_test::read_file(dir / "keybinds.ini");
    EXPECT_NE(text.find("[player1]\nup        = Up\ndown      = Down\nleft      = Left\nright     "
                        "= Right\ncross     = None, Mouse2\n"),
              std::string::npos);
}

// A session table has one control per input and no alternates; entries left at 0 are unbound, so X
// stops working for player 1. The refused null call must leave the earlier session binds active,
// which the press of P then shows.
TEST_F(Keybinds, SessionBindsReplaceBothTablesForThatPlayer) {
    int32_t session[kKeybindInputs] = {};
    session[kCross] = SDL_SCANCODE_P;
    EXPECT_EQ(psx_keybinds_set_session_player(1, session), 1);
    EXPECT_EQ(psx_keybinds_set_session_player(1, nullptr), 0);
    keys[SDL_SCANCODE_X] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFF);
    keys[SDL_SCANCODE_P] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xBFFF);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 2), 0xBFFF); // X for player 2
    psx_keybinds_clear_session_players();
    // X is still down from above; letting go of P means that only the restored default can clear
    // the cross bit.
    keys[SDL_SCANCODE_P] = 0;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xBFFF);
}

// The part past the limit must vanish completely. Joined to the value it would make an unknown
// name and unbind cross, and the circle line checks that reading goes on correctly at the next
// real line.
TEST_F(Keybinds, OverlongLinesKeepTheirFirstCharacters) {
    testing::internal::CaptureStdout();
    init_with("[player1]\ncross = Q" + std::string(300, ' ') + "tail\ncircle = W\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), SDL_SCANCODE_Q);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), SDL_SCANCODE_W);
}

} // namespace
