// The binding facade's branches for consoles other than this one, picked by the console
// profile's short id: the N64's input.cfg with its gamepad profiles, the NES keybinds file with
// its light gun and camera keys, the Genesis and Game Boy files, and, for every other console,
// the generic keybinds file (players 1 and 2, 12 rows, 10 for "gba"); the SNES also keeps its
// gamepad map and profiles in config.ini. A model without a profile takes the generic branch.
// The facade calls these for every console but this one.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct RuiPadSpec;

void lm_binds_other_load(LauncherModel* m);
void lm_binds_other_labels(LauncherModel* m, int player);
void lm_binds_other_set_button(LauncherModel* m, int player, int input, int32_t code);
void lm_binds_other_set_button_slot(LauncherModel* m, int player, int input, int slot,
                                    int32_t code);
void lm_binds_other_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                   int direction);
void lm_binds_other_reset_player(LauncherModel* m, int player);

// The N64 branch.
void lm_binds_n64_load(LauncherModel* m);
void lm_binds_n64_labels(LauncherModel* m, int player);
void lm_binds_n64_set_pad_button(LauncherModel* m, int player, int input, int kind, int which,
                                 int direction);
void lm_binds_n64_reset_player(LauncherModel* m, int player);

// The SNES gamepad map: the player's pad labels, a row's source and the default list back.
void lm_binds_snes_pad_labels(LauncherModel* m, int player);
void lm_binds_snes_set_pad_button(LauncherModel* m, int player, int row, int kind, int which,
                                  int direction);
void snes_gamepad_reset_player(int player_index);

// Shared with this console's branch: the facade's files, the model's players and the gamepad
// profile operations of a pad-profile file.
const char* lm_binds_config_path();
// The keybinds path the launcher was given, or `fallback` when none.
const char* lm_binds_keybinds_path(const char* fallback);
// "input.ini" beside `path` in `buffer`; null when it does not fit (a cut path names another
// file).
const char* lm_binds_sibling_ini(const char* path, char* buffer, size_t size);
bool lm_binds_on_gamepad(const LauncherModel* m, int index);
const char* lm_binds_guid(const LauncherModel* m, int index);
// A key's label: SDL's scancode name, "(unbound)" for none.
const char* lm_binds_key_text(int32_t code);
// Save, rename and delete of a gamepad player's profile; false when nothing was done.
bool lm_pad_profile_save(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini);
void lm_pad_profile_rename(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini,
                           const char* name);
void lm_pad_profile_delete(LauncherModel* m, int player, const RuiPadSpec* spec, const char* ini);

// Tests: the branches' files and state forgotten, as in a fresh process.
void lm_binds_other_forget_for_test();
void lm_binds_n64_forget_for_test();
