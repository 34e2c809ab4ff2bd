// launcher-probe's binding commands in the model script: loading the binding files, the
// launcher's gamepads (and virtual pads to feed them), the gamepad players' sync and launch
// preparation, and the labels the Controls page shows.
#pragma once

#include <string>
#include <vector>

struct LauncherModel;

// Where `binds-load` finds the files (null: none, as without --config-dir).
void binds_probe_set_paths(const char* config_ini_path, const char* keybinds_path);
// Runs one binding command (its words, the command first); false when it is not one.
bool binds_probe_run(LauncherModel* m, const std::vector<std::string>& words);
// The SNES gamepad assignment with the pads of the last `pads` command.
void binds_probe_hydrate_snes(LauncherModel* m);
// Pumps SDL's events, as the launcher's frame loop does before it asks about gamepads.
void binds_probe_pump();
