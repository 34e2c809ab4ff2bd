// Host hotkeys: 14 actions reached from the keyboard through the [KeyMap] section of config.ini
// beside the program (defaults fill what the file leaves out), and four gamepad shortcut codes
// from the settings, tested on player 1's gamepad.
#pragma once

#include <cstdint>
#include <string>

enum HostKeyAction : int {
    kHostKeyFullscreen = 0,
    kHostKeyTurbo = 1,
    kHostKeyVolumeUp = 2,
    kHostKeyVolumeDown = 3,
    kHostKeyDisplayPerf = 4,
    kHostKeyRewind = 5,
    kHostKeySaveStateMenu = 6,
    kHostKeyScanlines = 7,
    kHostKeyTurboToggle = 8,
    kHostKeyCaptureMark = 9,
    kHostKeyOpenLauncher = 10,
    kHostKeyQuickSave = 11,
    kHostKeyQuickLoad = 12,
    kHostKeyAnalogMode = 13,
};
inline constexpr int kHostKeyActions = 14;

// Shortcut slots of the four gamepad codes.
enum HotkeyShortcutSlot : int {
    kShortcutRewind = 0,
    kShortcutSaveStateMenu = 1,
    kShortcutFastForward = 2,
    kShortcutFastForwardToggle = 3,
};

// The pad shortcuts of the hotkeys and which slots may fire without Back.
struct HostHotkeyPads {
    int32_t hotkey_pad_rewind = 0;
    int32_t hotkey_pad_save_state_menu = 0;
    int32_t hotkey_pad_fast_forward = 0;
    int32_t hotkey_pad_fast_forward_toggle = 0;
    // Bit n: shortcut slot n may fire a single-button chord without Back (set by a mod).
    uint32_t direct_shortcut_allowed = 0;
};
extern HostHotkeyPads g_host_hotkey_pads;

// config.ini in the program's folder when it is a regular file, else "config.ini" in the
// current folder when it is, else the defaults only.
void load_host_keymap(const char* argv0);
// Clears the map, reads the file's [KeyMap] (nothing for a null, empty or unreadable path) and
// applies the defaults; returns the defaults' result (1).
int host_keymap_load(const char* path);
int apply_defaults();
bool ieq(const char* text, const char* name);
// The action's name in config.ini ("" for an id outside 0..13).
const char* host_keymap_action_name(int action);
bool host_keymap_match_event(int action, int32_t key_code, int32_t scancode, uint32_t modifiers);
bool host_keymap_match(int action, int32_t key_code, uint32_t modifiers);
// While a binding's key is down in the state with exactly its modifiers.
int host_keymap_down(int action, const uint8_t* keyboard_state, uint32_t modifiers);
// Every binding of the action as a player types it ("Alt+Return, Ctrl+F"); "(unbound)" for none.
std::string host_keymap_bindings_text(int action);
// The display label of the action's first binding ("" for a null buffer or size 0).
const char* host_keymap_label(int action, char* buffer, int size);
// True while shortcut `code` of shortcut slot `slot` is held on player 1's gamepad.
int hotkey_shortcut_down(int slot, int32_t code);
// The debug tools' key query; not built in.
int psx_debug_toggle_key(int id, char* buffer, int size);
