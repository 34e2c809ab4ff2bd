// The pad hotkeys: the title's direct shortcut and select-shortcut switch from game.toml, then the
// player's codes from settings.toml or the launcher, merged into the session's settings.
#pragma once

#include "config/config_runtime_config.h"
#include "config/config_user_settings.h"
#include "host_base/host_session.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Hotkey actions, in the order of the direct shortcut's words.
enum HotkeyAction : int {
    kHotkeyRewind = 0,
    kHotkeySaveStateMenu = 1,
    kHotkeyFastForward = 2,
    kHotkeyFastForwardToggle = 3,
};
static_assert(kHotkeyFastForwardToggle + 1 == kSessionHotkeyCount);

// The title's shortcut choices: select shortcuts on or off, the direct shortcut's action and
// gamepad button (-1 for none).
struct TitleShortcut {
    bool select_shortcuts = true;
    int action = -1;
    int button = -1;
};

// 0 (none), 1..26 (one button), 100..111 (an axis) or above 1000 (1000 plus a button mask).
bool hotkey_code_valid(int32_t code);
// The action of a direct-shortcut word; -1 for an unknown word.
int hotkey_action_from_word(const std::string& word);
// 1000 plus the button's bit.
int32_t hotkey_button_code(int button);
// The code an action falls back to: the title's direct button for its action, else the built-in
// code, or 0 when the title turned select shortcuts off. The toggle falls back to none (0).
int32_t hotkey_default(int action, const TitleShortcut& title);

// From game.toml: the title's switches into the host values; an unrecognised direct shortcut is
// reported on `err` and ignored.
TitleShortcut push_title_shortcuts(const FenwarpV4::RuntimeConfig& rt, std::FILE* err);
// The title's hotkeys: none for the select shortcuts when it turned them off, and its direct
// button for its direct shortcut's action.
void hotkeys_merge_title(const TitleShortcut& title, SessionSettings& m);
// settings.toml's or the launcher's: valid codes replace the hotkeys, invalid ones give the
// defaults; the fast-forward speed and mode. Each applies only when present.
void hotkeys_merge_settings(const FenwarpV4::UserSettings& s, const TitleShortcut& title,
                            SessionSettings& m);
