/*
 * Settles game mode by testing the strongest source first: the command line, then the switch, then
 * the session hints, with the desktop as the default. The first match returns through one helper,
 * which also records the reason when the caller wants it.
 */
#include "host/host_game_mode.h"

#include "platform/platform_switch.h"

#include <cstring>

namespace {

int decide(const char** reason, const char* why, int result) {
    if (reason != nullptr) *reason = why;
    return result;
}

bool non_empty(const char* text) {
    return text != nullptr && *text != '\0';
}

} // namespace

int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason) {
    if (in == nullptr) return decide(reason, "no environment", 0);
    if (in->cli_choice == 0 || in->cli_choice == 1)
        return decide(reason, in->cli_choice ? "--game-mode" : "--no-game-mode", in->cli_choice);
    // An empty value counts as unset and falls through to the session hints. "0" turns the mode
    // off; other text, even "no", turns it on.
    if (non_empty(in->game_mode_env))
        return decide(reason, fenwarp_switch_name::PSX_GAME_MODE,
                      std::strcmp(in->game_mode_env, "0") != 0);
    if ((in->xdg_current_desktop != nullptr &&
         std::strstr(in->xdg_current_desktop, "gamescope") != nullptr) ||
        non_empty(in->gamescope_wayland_display))
        return decide(reason, "gamescope session", 1);
    if (in->steam_gamepad_ui != nullptr && std::strcmp(in->steam_gamepad_ui, "1") == 0)
        return decide(reason, "Steam gamepad session", 1);
    return decide(reason, "desktop", 0);
}
