// The save-state menu: twelve slots (shown as 1 to 12) chosen with keys or the pad while the game
// is held, and the save and load requests of the menu and the quick keys. Main thread only.
#pragma once

#include <cstdint>

inline constexpr int kSaveStateMenuSlots = 12;
inline constexpr int kQuickSaveSlot = 12;

// Whether the save-state menu is open and the slot it points at.
struct HostSavestateMenu {
    int32_t open = 0;
    int32_t slot = 0;
};
extern HostSavestateMenu g_host_savestate_menu;

// Opens the menu, or closes it when open; nothing while rewind is open. `key_code` is the key
// that opened it, ignored inside the menu until released (0 for the pad shortcut).
void savestate_menu_toggle(unsigned key_code);
// Closes the menu with "Save states closed".
void savestate_menu_close();
// Submits the selected slot (save 1, load 0); a request closes the menu quietly. Non-zero when a
// request was made.
int savestate_menu_submit(int save);
// A save or load of `slot` (0..11, or the quick slot 12); shows why when refused. Non-zero when a
// request was made.
int savestate_submit_slot(int slot, int save);
// Blocks while the menu is open: keys and the pad choose, submit and close.
void savestate_menu_host_pause_loop();
// One poll of the pad and the held keys (the loop's pass when the event queue is empty).
void savestate_menu_poll_nav(unsigned now_ms);
// Forgets the menu's state (a new session).
void savestate_menu_reset();
