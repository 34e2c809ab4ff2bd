/*
 * Turns pad hotkey choices into integer codes and merges them into the session settings in two
 * layers. push_title_shortcuts checks the title's choice and also publishes it in g_host_session;
 * hotkeys_merge_title then writes the title's codes. hotkeys_merge_settings has to follow, because
 * the title merge overwrites slots without looking at what the player chose.
 */
#include "startup/startup_hotkeys.h"

#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"

#include <array>

namespace {

constexpr int32_t kMaxSingleButton = 26;
constexpr int32_t kFirstAxis = 100;
constexpr int32_t kLastAxis = 111;
constexpr int32_t kButtonMaskBase = 1000;
constexpr int kButtonLimit = 26;

// The built-in codes of rewind, the save-state menu and fast forward (button combinations).
constexpr std::array<int32_t, 3> kBuiltInCodes = {1272, 2040, 1528};
// The index of a word is its action number, so this order must match HotkeyAction.
constexpr std::array<const char*, 4> kActionWords = {"rewind", "save_state_menu", "fast_forward",
                                                     "fast_forward_toggle"};

} // namespace

bool hotkey_code_valid(int32_t code) {
    return code == 0 || (code >= 1 && code <= kMaxSingleButton) ||
           (code >= kFirstAxis && code <= kLastAxis) || code > kButtonMaskBase;
}

int hotkey_action_from_word(const std::string& word) {
    for (size_t i = 0; i < kActionWords.size(); ++i)
        if (word == kActionWords[i]) return static_cast<int>(i);
    return -1;
}

int32_t hotkey_button_code(int button) {
    // Button 4 gives 1000 + 16 = 1016.
    return kButtonMaskBase + (int32_t{1} << button);
}

int32_t hotkey_default(int action, const TitleShortcut& title) {
    // The toggle must leave here: its action number, 3, would index past the three built-in codes.
    if (action == kHotkeyFastForwardToggle) return 0;
    if (title.action == action && title.button >= 0) return hotkey_button_code(title.button);
    if (!title.select_shortcuts) return 0;
    // For example 1272 is 1000 + 272, and 272 is bits 4 and 8, so two buttons held together.
    return kBuiltInCodes[static_cast<size_t>(action)];
}

TitleShortcut push_title_shortcuts(const FenwarpV4::RuntimeConfig& rt, std::FILE* err) {
    TitleShortcut title;
    title.select_shortcuts = rt.select_shortcuts;
    g_host_session.title_select_shortcuts = rt.select_shortcuts ? 1 : 0;
    if (rt.direct_shortcut.empty()) return title;
    const int action = hotkey_action_from_word(rt.direct_shortcut);
    const int button = SDL_GetGamepadButtonFromString(rt.direct_shortcut_button.c_str());
    // Buttons 0 to 25 pass, which keeps the later shift within 32 bits.
    if (action < 0 || button == SDL_GAMEPAD_BUTTON_INVALID || button >= kButtonLimit) {
        std::fprintf(err,
                     "fenwarp: [controller] direct_shortcut '%s' / button '%s' not recognised; "
                     "ignored\n",
                     rt.direct_shortcut.c_str(), rt.direct_shortcut_button.c_str());
        return title;
    }
    title.action = g_host_session.title_direct_shortcut = action;
    title.button = g_host_session.title_direct_button = button;
    return title;
}

void hotkeys_merge_title(const TitleShortcut& title, SessionSettings& m) {
    // Clearing comes first, so a direct button survives even when the select shortcuts are off.
    if (!title.select_shortcuts)
        m.hotkey_pads[kHotkeyRewind] = m.hotkey_pads[kHotkeySaveStateMenu] =
            m.hotkey_pads[kHotkeyFastForward] = 0;
    if (title.action >= 0 && title.button >= 0)
        m.hotkey_pads[static_cast<size_t>(title.action)] = hotkey_button_code(title.button);
}

void hotkeys_merge_settings(const FenwarpV4::UserSettings& s, const TitleShortcut& title,
                            SessionSettings& m) {
    const auto take = [&](bool present, int32_t code, int action) {
        // An absent code keeps what the title merge left. A present 0 is valid and removes the
        // hotkey, while 50 lies in no range and gives the default.
        if (present)
            m.hotkey_pads[static_cast<size_t>(action)] =
                hotkey_code_valid(code) ? code : hotkey_default(action, title);
    };
    take(s.has_rewind_pad, s.rewind_pad, kHotkeyRewind);
    take(s.has_save_state_menu_pad, s.save_state_menu_pad, kHotkeySaveStateMenu);
    take(s.has_fast_forward_pad, s.fast_forward_pad, kHotkeyFastForward);
    take(s.has_fast_forward_toggle_pad, s.fast_forward_toggle_pad, kHotkeyFastForwardToggle);
    if (s.has_fast_forward_speed) m.fast_forward_speed = s.fast_forward_speed;
    if (s.has_fast_forward_mode) m.fast_forward_toggle = s.fast_forward_mode;
}
