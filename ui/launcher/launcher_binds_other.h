// The binding facade's branches for consoles other than this one. Consoles without a binds file
// of their own keep their keys in the generic keybinds file: players 1 and 2, 12 rows (10 for the
// "gba" profile) mapped to its buttons. The other consoles' own files are not carried yet, and
// their branches do nothing.
#pragma once

#include <cstdint>

struct LauncherModel;

// True when the model's console keeps its keys in the generic file (also without a profile).
bool lm_binds_generic(const LauncherModel* m);
void lm_binds_generic_load(LauncherModel* m);
void lm_binds_generic_labels(LauncherModel* m, int player);
void lm_binds_generic_set_button(LauncherModel* m, int player, int row, int32_t code);
void lm_binds_generic_reset_player(LauncherModel* m, int player);
