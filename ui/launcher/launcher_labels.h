// Small text helpers of the launcher model: labels of a few settings and of a player's input
// source, the name tables of the generic pad buttons, the host hotkeys and the launcher views,
// and the texts for the reasons a netplay relay gives when a match cannot start.
#pragma once

#include "launcher/launcher_model.h"

#include <cstdint>

// "%dx" of the window scale, values below 2 shown as 1.
const char* launcher_model_scale_label(const LauncherModel* m);
// "%d Hz" of the sample rate.
const char* launcher_model_freq_label(const LauncherModel* m);
// "None", "Keyboard", "Keyboard + Mouse", or the player's gamepad's name.
const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player);
// "?" outside each table.
const char* launcher_button_name(int32_t index);
const char* launcher_hotkey_name(int32_t index);
const char* launcher_view_name(int32_t index);
// The player's text for a relay's error code; null for a code without one.
const char* launcher_model_relay_error_text(const char* code, int32_t variant);
