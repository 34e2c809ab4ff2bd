// launcher-probe's options and commands for the Enhancements and Mods pages; see
// launcher_probe_modpages.cpp.
#pragma once

#include <string>
#include <vector>

struct RecompLauncherCGameInfo;

// Options with a value: 1 taken, 0 not one of these, -1 taken but malformed.
int modpages_probe_option(const std::string& arg, const std::string& value);
// Installs the scripted or the mod runtime's provider into the game description; false with a
// message on standard error (and no provider) when the mod runtime cannot start.
void modpages_probe_apply(RecompLauncherCGameInfo& info, const char* game_id);
bool modpages_probe_handles(const std::string& command);
int modpages_probe_run(const std::vector<std::string>& command);
