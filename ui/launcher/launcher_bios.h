// The BIOS status the setup flow and PLAY read, and the setup sidecars ("rom.cfg", "disc.cfg",
// "bios.cfg") written whenever the setup choices change so that the next start, or a freshly built
// program, finds them again.
#pragma once

#include "launcher/launcher_model.h"

#include <string>

// Asks the host about the BIOS path (and the chosen image) and sets the status fields.
void launcher_model_refresh_bios_status(LauncherModel* m);
// The console has a selectable BIOS and the host did not say the game needs none.
bool launcher_model_bios_applies(const LauncherModel* m);
// The BIOS applies and is not OK.
bool launcher_model_bios_missing(const LauncherModel* m);
// Stores the BIOS path (made absolute; one that does not fit is refused), settles any pending
// switch, refreshes the status and persists the setup.
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
// Writes the three sidecars (unless the game regenerates on a BIOS change) and tells the host.
void lm_persist_setup_sidecars(LauncherModel* m);
// `path` made absolute (as given when that fails); empty when the result does not fit a
// launcher path field.
std::string lm_full_path_that_fits(const char* path);
