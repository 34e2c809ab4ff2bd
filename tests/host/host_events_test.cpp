// The event drain without a window (as with no focus rules to meet): which events the local
// mouse and the host input sink take before the hotkeys, the hotkey rules' repeats and the quick
// save/load conflict, and the save-state menu's actions.
#include "host/host_events.h"
#include "host/host_keybinds.h"
#include "host/host_keymap.h"
#include "host/host_local_mouse.h"
#include "host/host_look.h"
#include "host/host_osd.h"
#include "host/host_savestate_menu.h"
#include "host_base/host_services.h"
#include "host_base/host_volume.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Global because the push observer is a plain function without a context argument.
std::vector<std::pair<std::string, int>> g_notices;

void note(const char* text, int ms) {
    g_notices.emplace_back(text, ms);
}

class HostEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        // Events left in the queue, or raised by starting the video subsystem, would otherwise be
        // drained along with a test's own keys.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // With no file the default bindings apply, whatever an earlier test loaded.
        host_keymap_load(nullptr);
        psx_local_mouse_clear();
        psx_host_set_input_sink(nullptr, nullptr);
        psx_video_set_scanlines(0, 0.5f);
        savestate_menu_reset();
        g_notices.clear();
        host_osd_set_push_observer(note);
    }
    void TearDown() override {
        host_osd_set_push_observer(nullptr);
        psx_host_set_input_sink(nullptr, nullptr);
        // Covers a test that stopped at a failed assertion while F6 was still suppressed.
        psx_keybinds_release_control(1, SDL_SCANCODE_F6);
        savestate_menu_reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Only queues the press; nothing acts on it until drain(). The key code is derived from the
    // scancode, so the two fields agree however the handler looks the key up.
    static void key(SDL_Scancode scancode, Uint16 mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static void drain() { ASSERT_TRUE(drain_host_events()); }
};

// Returning 1 claims the event, so it goes no further.
int take_all(const void*, void*) {
    return 1;
}

TEST_F(HostEvents, TheLocalMouseAndTheSinkTakeEventsBeforeTheHotkeys) {
    // A control suppressed for player 1 is the local mouse's until released.
    ASSERT_EQ(psx_keybinds_suppress_control(1, SDL_SCANCODE_F6), 1);
    key(SDL_SCANCODE_F6);
    drain();
    EXPECT_EQ(g_video_scanlines, 0);
    EXPECT_TRUE(g_notices.empty());
    psx_keybinds_release_control(1, SDL_SCANCODE_F6);

    psx_host_set_input_sink(take_all, nullptr);
    key(SDL_SCANCODE_F6);
    drain();
    EXPECT_EQ(g_video_scanlines, 0);
    psx_host_set_input_sink(nullptr, nullptr);

    // The same key with nobody in front of the hotkeys. This press works, which shows that the two
    // before it were taken and not merely unbound.
    key(SDL_SCANCODE_F6);
    drain();
    EXPECT_EQ(g_video_scanlines, 1);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], std::make_pair(std::string("Scanlines on"), 1200));
}

TEST_F(HostEvents, RepeatsActOnlyWhereTheRuleSaysSo) {
    key(SDL_SCANCODE_F6, 0, true);
    key(SDL_SCANCODE_F7, 0, true);
    drain();
    EXPECT_EQ(g_video_scanlines, 0);
    EXPECT_EQ(g_host_savestate_menu.open, 0);

    // The volume key is found through its label, so the test does not depend on which key is bound
    // by default.
    char label[32];
    host_keymap_label(kHostKeyVolumeDown, label, sizeof label);
    const SDL_Scancode down = SDL_GetScancodeFromName(label);
    ASSERT_NE(down, SDL_SCANCODE_UNKNOWN) << label;
    // Goes to the top of the range first, which leaves room below for two steps of 5.
    host_volume_adjust(100);
    const int before = host_volume_get();
    key(down, 0, true);
    key(down, 0, true);
    drain();
    EXPECT_EQ(host_volume_get(), before - 10);
    host_volume_adjust(100);
}

TEST_F(HostEvents, QuickKeysOnOneKeyConflict) {
    fenwarp_test::TempDir dir("events");
    // Quick save keeps its default F5, so this line puts both actions on one key. A press then
    // does neither and gives a single notice.
    fenwarp_test::write_file(dir / "config.ini", "[KeyMap]\nQuickLoad = F5\n");
    host_keymap_load((dir / "config.ini").string().c_str());
    key(SDL_SCANCODE_F5);
    drain();
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], std::make_pair(std::string("Quick save/load bindings conflict"), 2000));

    host_keymap_load(nullptr);
    g_notices.clear();
    // With the defaults back, Shift+F5 is quick load, and its notice shows that the modifier keeps
    // it apart from quick save on plain F5.
    key(SDL_SCANCODE_F5, KMOD_LSHIFT);
    drain();
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], std::make_pair(std::string("No quick save exists"), 1200));
}

TEST_F(HostEvents, TheSaveStateMenuOpensAndAnEmptySlotKeepsItOpen) {
    key(SDL_SCANCODE_F7);
    drain();
    ASSERT_EQ(g_host_savestate_menu.open, 1);
    // Slots count from 0 inside and from 1 on screen, so slot 4 is reported as Slot 5.
    g_host_savestate_menu.slot = 4;
    EXPECT_EQ(savestate_menu_submit(0), 0);
    EXPECT_EQ(g_host_savestate_menu.open, 1);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0], std::make_pair(std::string("Slot 5 is empty"), 1200));
    // The refused slot left the menu open, so the toggle closes it.
    savestate_menu_toggle(0);
    EXPECT_EQ(g_host_savestate_menu.open, 0);
    EXPECT_EQ(g_notices.back(), std::make_pair(std::string("Save states closed"), 800));
}

} // namespace
