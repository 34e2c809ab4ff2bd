// launcher-probe's options for the launcher's screens: --view N, --model FIELD=VALUE (the
// screens' field names), --dump-windows FILE, --log-text FILE, --close-at N and --language CODE
// (the launcher's interface language).
#pragma once

#include <string>

struct LauncherModel;

// 1 taken, 0 not one of these, -1 taken but malformed.
int screens_probe_option(const std::string& arg, const std::string& value);
// Before the run: installs the recorder and the end-of-frame hook when asked.
void screens_probe_before_run();
// On the first frame, before anything is drawn: the view and the model fields.
void screens_probe_first_frame(LauncherModel* m);
// The model's name of a field the screens name otherwise (the name itself when they agree).
std::string screens_model_field(const std::string& field);
