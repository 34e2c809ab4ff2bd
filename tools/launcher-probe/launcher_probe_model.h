// launcher-probe's model script, fake host callbacks and script output: the options that shape
// the game description and fake its callbacks, and the `model [SCRIPT]` command.
#pragma once

#include "config/config_launcher_records.h"
#include "launcher/launcher_mod_provider.h"

#include <string>

struct LauncherModel;

// Options without a value (--hold, --memcard-inspect, --persist, --bios-with-image,
// --print-events, --sdl): true when `arg` was one.
bool model_probe_flag(const std::string& arg);
// Options with a value: 1 taken, 0 not one of these, -1 taken but malformed.
int model_probe_option(const std::string& arg, const std::string& value);
// Puts the options' fields and fakes into the game description.
void model_probe_apply(RecompLauncherCGameInfo& info);
// The fake mod provider the options fill.
RecompLauncherCModProvider& model_probe_provider();
// Runs the script (a file, standard input when empty) against a model built from the records.
int model_probe_run(const RecompLauncherCSettings& settings, const RecompLauncherCGameInfo& info,
                    const char* disc, const std::string& script);
// For `run`: installs the event printer when asked; after the run prints frames and the fields.
void model_probe_before_run();
// Sets a model field by its name in the script's field list; false for an unknown field.
bool model_probe_set(LauncherModel* m, const std::string& field, const std::string& value);
// Called each frame with the model, so that the fields can be printed after the run.
void model_probe_remember(const LauncherModel* m);
void model_probe_after_run(int frames);
