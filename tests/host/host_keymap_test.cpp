// The host key map from config.ini (defaults, replacement, unknown keys, labels, modifier
// matching) and the gamepad shortcut codes on player 1's gamepad.
#include "host/host_keymap.h"
#include "host/host_look.h"
#include "host_input_fixture.h"
#include "host_vpad.h"

#include <array>
#include <string>

namespace {

// Covers two ways to trigger host actions: keys bound in the [KeyMap] section of config.ini, and
// numeric shortcut codes tested on player 1's gamepad. The Keymap tests load a file and then query
// the global table through labels, match calls and a key state array. The Shortcuts tests press
// buttons on a virtual pad and ask hotkey_shortcut_down. Both change global state, which each
// TearDown puts back. The constants are SDL's modifier bits, where left and right keys have
// separate bits.
constexpr uint32_t kLCtrl = 0x40, kRCtrl = 0x80, kLShift = 0x1, kLAlt = 0x100, kNum = 0x1000;

class Keymap : public ::testing::Test {
  protected:
    // Loading with no path puts the default table back, so bindings from one test's file do not
    // reach the next.
    void TearDown() override { host_keymap_load(nullptr); }
    void load(const std::string& text) {
        fenwarp_test::write_file(dir / "config.ini", text);
        host_keymap_load((dir / "config.ini").string().c_str());
    }
    // Returning a std::string copies the text before the local buffer goes out of scope.
    std::string label(int action) {
        char buffer[64];
        return host_keymap_label(action, buffer, sizeof buffer);
    }
    fenwarp_test::TempDir dir{"keymap"};
};

TEST_F(Keymap, TheDefaultsHoldWithoutAFile) {
    host_keymap_load(nullptr);
    const std::pair<int, const char*> labels[] = {{kHostKeyFullscreen, "Alt+RETURN"},
                                                  {kHostKeyTurbo, "TAB"},
                                                  {kHostKeyVolumeUp, "KEYPAD +"},
                                                  {kHostKeyVolumeDown, "KEYPAD -"},
                                                  {kHostKeyRewind, "F8"},
                                                  {kHostKeyCaptureMark, "Ctrl+M"},
                                                  {kHostKeyQuickLoad, "Shift+F5"},
                                                  {kHostKeyAnalogMode, "F3"}};
    for (const auto& [action, text] : labels)
        EXPECT_EQ(label(action), text) << host_keymap_action_name(action);
    // Fullscreen has a second default binding, Ctrl+F; the label above shows only the first,
    // Alt+RETURN.
    EXPECT_TRUE(host_keymap_match(kHostKeyFullscreen, SDLK_f, kLCtrl));
    EXPECT_TRUE(host_keymap_match(kHostKeyOpenLauncher, SDLK_F10, kNum)); // Num Lock ignored
    EXPECT_FALSE(host_keymap_match(kHostKeyDisplayPerf, SDLK_f, kLCtrl));
    EXPECT_FALSE(host_keymap_match(14, SDLK_f, 0));
    // An empty path and a missing file still count as success, with the defaults in force.
    EXPECT_EQ(host_keymap_load(""), 1);
    EXPECT_EQ(host_keymap_load((dir / "missing.ini").string().c_str()), 1);
    EXPECT_EQ(label(kHostKeyTurbo), "TAB");
}

// A line clears its action's old bindings before its keys are read, so an unknown key leaves the
// action with none: Turbo ends up empty, not back at TAB. Actions the section does not name keep
// their defaults. The "[" given to SaveStateMenu is a key, since it does not begin the line.
TEST_F(Keymap, FileLinesReplaceBindingsAndNoneDisables) {
    testing::internal::CaptureStderr();
    load("[other]\nTurbo = F1\n"
         "  [KEYMAP]\n"
         "# comment\n"
         "fullscreen = F11\n"
         "Turbo = Bogus\n"
         "QuickLoad = None\n"
         "Rewind = ctrl+alt+shift+F5\n"
         "SaveStateMenu = [\n"
         "Scanlines = a, b, c, d, e\n"
         "Scanlines = F6, (unbound), F2\n"
         "NotAnAction = F4\r\n");
    // The exact text shows that only Bogus is reported: None, "(unbound)", a fifth key and an
    // unknown action name all pass without a message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host_keymap: unknown key 'Bogus'\n");
    EXPECT_EQ(label(kHostKeyFullscreen), "F11");
    EXPECT_FALSE(host_keymap_match(kHostKeyFullscreen, SDLK_RETURN, kLAlt));
    EXPECT_EQ(label(kHostKeyTurbo), "");
    EXPECT_EQ(label(kHostKeyQuickLoad), "");
    EXPECT_EQ(label(kHostKeyRewind), "Ctrl+Alt+Shift+F5");
    EXPECT_EQ(label(kHostKeySaveStateMenu), "LBRK");
    EXPECT_EQ(label(kHostKeyVolumeUp), "KEYPAD +");
    EXPECT_EQ(label(kHostKeyQuickSave), "F5");
    EXPECT_EQ(label(kHostKeyCaptureMark), "Ctrl+M");
    EXPECT_TRUE(host_keymap_match(kHostKeyScanlines, SDLK_F2, 0)); // the later line replaced
    EXPECT_FALSE(host_keymap_match(kHostKeyScanlines, SDLK_a, 0));
}

TEST_F(Keymap, OnlyTheFirstFourBindingsCount) {
    load("[KeyMap]\nDisplayPerf = a, b, c, d, e\n");
    for (SDL_Keycode k : {SDLK_a, SDLK_b, SDLK_c, SDLK_d})
        EXPECT_TRUE(host_keymap_match(kHostKeyDisplayPerf, k, 0)) << k;
    EXPECT_FALSE(host_keymap_match(kHostKeyDisplayPerf, SDLK_e, 0));
}

// Left and right keys are folded together first, so right Ctrl satisfies "ctrl". After that the
// set must be equal: an extra Alt fails, and so does a missing Shift.
TEST_F(Keymap, ModifiersMustMatchExactlyAfterNormalising) {
    load("[KeyMap]\nTurbo = ctrl+shift+T\n");
    EXPECT_TRUE(host_keymap_match_event(kHostKeyTurbo, SDLK_t, SDL_SCANCODE_T, kRCtrl | kLShift));
    EXPECT_FALSE(
        host_keymap_match_event(kHostKeyTurbo, SDLK_t, SDL_SCANCODE_T, kRCtrl | kLShift | kLAlt));
    EXPECT_FALSE(host_keymap_match_event(kHostKeyTurbo, SDLK_t, SDL_SCANCODE_T, kRCtrl));
    // With a scancode, a binding matches on it even when the layout moved the key code.
    EXPECT_TRUE(host_keymap_match_event(kHostKeyTurbo, SDLK_z, SDL_SCANCODE_T, kLCtrl | kLShift));
    // Without a scancode only the key code can be compared, and z is not t.
    EXPECT_FALSE(host_keymap_match(kHostKeyTurbo, SDLK_z, kLCtrl | kLShift));
    std::array<uint8_t, 512> keys{};
    keys[SDL_SCANCODE_T] = 1;
    // The state array is indexed by scancode and says whether T is down; the modifiers come from
    // the separate argument.
    EXPECT_EQ(host_keymap_down(kHostKeyTurbo, keys.data(), kLCtrl | kLShift), 1);
    EXPECT_EQ(host_keymap_down(kHostKeyTurbo, keys.data(), 0), 0);
    EXPECT_EQ(host_keymap_down(kHostKeyTurbo, nullptr, 0), 0);
}

TEST_F(Keymap, LabelsOfSymbolKeysAndShortBuffers) {
    // Only the first "=" splits a line, so "=" can itself be a key. Unlike in input.ini, ";" does
    // not start a comment here.
    load("[KeyMap]\nVolumeUp = =\nVolumeDown = \\\nScanlines = ;\nTurbo = '\n");
    EXPECT_EQ(label(kHostKeyVolumeUp), "EQUAL");
    EXPECT_EQ(label(kHostKeyVolumeDown), "BSLH");
    EXPECT_EQ(label(kHostKeyScanlines), "SEMI");
    EXPECT_EQ(label(kHostKeyTurbo), "APOS");
    char tiny[4];
    // Four bytes hold three characters and the terminator, so "Ctrl+M" is cut to "Ctr".
    EXPECT_STREQ(host_keymap_label(kHostKeyCaptureMark, tiny, sizeof tiny), "Ctr");
    // The result is an empty string and not null, so callers can print it without a check.
    EXPECT_STREQ(host_keymap_label(kHostKeyCaptureMark, nullptr, 8), "");
    char buffer[16];
    EXPECT_STREQ(host_keymap_label(99, buffer, sizeof buffer), "");
    EXPECT_EQ(psx_debug_toggle_key(1, buffer, sizeof buffer), 0);
    // Sixteen bytes leave room for fifteen characters, and the message is cut there.
    EXPECT_STREQ(buffer, "unavailable (de");
}

TEST_F(Keymap, ConfigBesideTheProgramOrInTheWorkingFolder) {
    // The test program's folder has no config.ini; the working folder's is read.
    const auto here = fenwarp_test::fs::current_path();
    fenwarp_test::fs::current_path(dir.path());
    fenwarp_test::write_file(dir / "config.ini", "[KeyMap]\nTurbo = F12\n");
    load_host_keymap(nullptr);
    // The working folder belongs to the whole process, so it goes back before the fixture removes
    // its folder and before another test uses a relative path.
    fenwarp_test::fs::current_path(here);
    EXPECT_EQ(label(kHostKeyTurbo), "F12");
}

// A common beginning is not enough, and a null argument compares as unequal.
TEST(Ieq, CaseInsensitiveWholeStrings) {
    EXPECT_TRUE(ieq("KeyMap", "keymap"));
    EXPECT_FALSE(ieq("KeyMaps", "keymap"));
    EXPECT_FALSE(ieq("a", nullptr));
}

class Shortcuts : public InputTest {
  protected:
    // The order matters: the base class starts SDL's gamepad subsystem, the virtual pad is then
    // attached to it, and use_gamepad refreshes the devices so that player 1 picks the pad up.
    void SetUp() override {
        InputTest::SetUp();
        pad = std::make_unique<VirtualPad>("Pad A");
        use_gamepad();
    }
    // Undone in reverse, so the virtual pad is gone before the base class shuts the gamepad
    // subsystem down.
    void TearDown() override {
        g_host_hotkey_pads.direct_shortcut_allowed = 0;
        pad.reset();
        InputTest::TearDown();
    }
    std::unique_ptr<VirtualPad> pad;
};

// Codes come in three ranges. A small code is a button index plus 1, so LB is 10. From 100 on it
// is an axis, with 100 + 2 * axis for the negative side and one more for the positive: right x is
// 104 and 105. From 1000 on it is a mask of button bits: 0x600 is bits 9 and 10, LB with RB.
// Except for chords of several buttons, Back must be held as well.
TEST_F(Shortcuts, BackCodesAxisCodesAndChords) {
    constexpr int kBack = 4, kLB = 9, kRB = 10, kRightX = 2;
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, 1000 + 0x600), 0);
    pad->button(kLB, true);
    pad->button(kRB, true);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, 1000 + 0x600), 1); // no Back needed
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, 1000 + 0x200), 0); // one bit: Back
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, kLB + 1), 0);
    // The field has one bit per shortcut, so fast forward may now use a single button without Back
    // while the save state menu may not.
    g_host_hotkey_pads.direct_shortcut_allowed = 1u << kShortcutFastForward;
    EXPECT_EQ(hotkey_shortcut_down(kShortcutFastForward, 1000 + 0x200), 1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1000 + 0x200), 0);
    pad->button(kBack, true);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1000 + 0x200), 1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, kLB + 1), 1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1000 + (1 << 26)), 0);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1000 + (1 << 22)), 0); // never down
    // An empty mask must not count as "all its buttons are held".
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 1000), 0);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 0), 0);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutSaveStateMenu, 50), 0);
    pad->axis(kRightX, 20000);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 105), 1);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 104), 0);
    pad->axis(kRightX, -20000);
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 104), 1);
    pad->button(kBack, false);
    // The stick is still pushed left; letting go of Back is enough to end an axis shortcut.
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 104), 0);
}

TEST_F(Shortcuts, RewindsDirectChordNeedsRewindOn) {
    constexpr int kLB = 9;
    pad->button(kLB, true);
    g_host_hotkey_pads.direct_shortcut_allowed = 1u << kShortcutRewind;
    // Back is up, so only the direct permission could let LB through, and for rewind that also
    // depends on g_rewind_enabled. The test does not set that flag, so the expected value follows
    // it.
    EXPECT_EQ(hotkey_shortcut_down(kShortcutRewind, 1000 + (1 << kLB)), g_rewind_enabled ? 1 : 0);
}

} // namespace
