/*
 * Turns numbers and codes from the launcher model into text for the screen. A returned text is a
 * constant, a string inside the model or, for the two number labels, a static buffer that the next
 * call of the same function overwrites, so callers free nothing and must copy what they want to
 * keep. Index lookups share one bounds-checked helper that answers "?" out of range, while an
 * unknown relay code answers null.
 */
#include "launcher/launcher_labels.h"

#include "launcher/launcher_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSourceKeyboard = 1;
constexpr int32_t kSourceGamepad = 2;
constexpr std::array<const char*, 3> kSrcNames{"None", "Keyboard", "Gamepad"};
constexpr const char* kGamepad = "Gamepad";
constexpr std::array<const char*, 12> kButtonNames{"Up", "Down", "Left", "Right", "A",     "B", "X",
                                                   "Y",  "L",    "R",    "Start", "Select"};
// The position is the hotkey's index, so 0 is "Fullscreen" and 19 is "Quick load"; inserting a
// name in the middle shifts the ones after it. The array size must match the list: a size larger
// than the list would leave null pointers at the end, which name_at would return instead of "?".
constexpr std::array<const char*, 20> kHotkeyNames{"Fullscreen",
                                                   "Reset",
                                                   "Pause",
                                                   "Pause (dimmed)",
                                                   "Fast-forward",
                                                   "Window bigger",
                                                   "Window smaller",
                                                   "Volume up",
                                                   "Volume down",
                                                   "FPS readout",
                                                   "Toggle renderer",
                                                   "Solar level up",
                                                   "Solar level down",
                                                   "Resume live solar",
                                                   "Rewind",
                                                   "Save states menu",
                                                   "Open launcher",
                                                   "Fast-forward toggle",
                                                   "Quick save",
                                                   "Quick load"};
constexpr std::array<const char*, 8> kViewNames{
    "Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools", "Credits", "Lobby"};

struct RelayText {
    const char* code;
    const char* text;
};
constexpr std::array<RelayText, 3> kRelayTexts{{
    {"ice_not_connected",
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to "
     "show connected, remove anyone stuck, and press Play again. Spectators can't join a match "
     "carried by the host."},
    {"host_relay_unproven",
     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every "
     "seat to show connected, then press Play again."},
    {"host_relay_spectators",
     "A match carried by the host can't include spectators. Remove them and press Play again."},
}};
// Kept out of kRelayTexts because this one code has two texts, chosen by the caller's variant.
constexpr const char* kRelayUnavailable = "relay_unavailable";
constexpr const char* kRelayNoConnection =
    "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to "
    "show connected and remove any spectators.";
constexpr const char* kRelayUnreachable =
    "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
    "found. Check port forwarding/UPnP and remove any spectators.";

// The sign is tested before the cast, since -1 as a size_t would become a huge index. With the 12
// button names, 11 gives "Select" and 12 gives "?".
template <size_t N> const char* name_at(const std::array<const char*, N>& table, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[static_cast<size_t>(index)] : "?";
}

} // namespace

const char* launcher_model_scale_label(const LauncherModel* m) {
    static char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%dx", std::max(m->settings.window_scale, 1));
    return buffer;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d Hz", m->settings.sample_rate);
    return buffer;
}

// Player and source are both clamped, so a damaged setting still yields a label: source 7 reads as
// a gamepad, -3 as "None".
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player) {
    const size_t p = static_cast<size_t>(std::clamp(player, 0, int32_t{kLauncherPlayers} - 1));
    const int32_t source = std::clamp(m->settings.input_source[p], 0, kSourceGamepad);
    if (source == kSourceKeyboard) {
        // Only the first player can have the mouse, and both the host's offer and the player's
        // setting must be on.
        if (player <= 0 && m->offer_mouse && m->settings.mouse_source) return "Keyboard + Mouse";
        return kSrcNames[kSourceKeyboard];
    }
    if (source == kSourceGamepad) {
        const char* label = m->gamepad_label[p];
        // A label that is just "Gamepad" says no more than the fallback does, so the name stored
        // in the settings is preferred to it; the generic word comes last.
        if (label[0] && std::strcmp(label, kGamepad) != 0) return label;
        if (m->settings.gamepad_name[p][0]) return m->settings.gamepad_name[p];
        return kGamepad;
    }
    return kSrcNames[0];
}

const char* launcher_button_name(int32_t index) {
    return name_at(kButtonNames, index);
}

const char* launcher_hotkey_name(int32_t index) {
    return name_at(kHotkeyNames, index);
}

const char* launcher_view_name(int32_t index) {
    return name_at(kViewNames, index);
}

// Codes are compared exactly, including case. The variant matters only for "relay_unavailable":
// nonzero means the text about a missing connection, zero the one about an unreachable port.
const char* launcher_model_relay_error_text(const char* code, int32_t variant) {
    if (!lm_given(code)) return nullptr;
    for (const RelayText& row : kRelayTexts)
        if (std::strcmp(row.code, code) == 0) return row.text;
    if (std::strcmp(code, kRelayUnavailable) == 0)
        return variant ? kRelayNoConnection : kRelayUnreachable;
    return nullptr;
}
