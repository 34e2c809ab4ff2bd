// Stand-in for the launcher model's player-source operations while they are built elsewhere:
// the binding facade needs to assign gamepads to players and to know how many players show.
#pragma once

#include <cstdint>

struct LauncherModel;

// The player's input source (0 none, 1 keyboard, 2 gamepad; player 0..7, clamped). A gamepad
// source stores the device's instance id, its label ("Gamepad" for null) and its GUID; any other
// source clears them (instance id -1: no device).
void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t type,
                               int32_t gamepad_index, const char* label, const char* name);
// The players the launcher shows: the game's count clamped to 1..8, 2 for a PS1 game of three or
// more players without the multitap; 1 for no model.
int32_t launcher_model_visible_player_count(const LauncherModel* m);
