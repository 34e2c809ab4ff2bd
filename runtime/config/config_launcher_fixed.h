// What every game description of this build carries, whoever fills it: the launcher's before the
// session and the in-game menu's launcher-style pages during it.
#pragma once

#include "config/config_launcher_records.h"

// Sets the console name, the game's identifier, the media word and the fixed feature switches;
// leaves every other field as it is.
void launcher_game_info_fixed_fill(RecompLauncherCGameInfo& info);
