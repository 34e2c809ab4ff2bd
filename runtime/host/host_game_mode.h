// Game mode: whether the program opens straight into fullscreen, as on a console-like session
// (gamescope, a Steam gamepad session) or when asked. Decided before SDL starts.
#pragma once

#include <cstdint>

struct PsxGameModeInputs {
    const char* game_mode_env;             // PSX_GAME_MODE
    const char* xdg_current_desktop;       // XDG_CURRENT_DESKTOP
    const char* gamescope_wayland_display; // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui;          // SteamGamepadUI
    int32_t cli_choice;                    // -1 none, 1 --game-mode, 0 --no-game-mode
};

// 1 for game mode, else 0; `reason` (when set) gets the text that decided it.
int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason);
