// launcher-probe's window-less commands over the settings pages' rules; see
// launcher_probe_settings.cpp.
#pragma once

#include <string>
#include <vector>

// True when `name` is one of these commands.
bool settings_probe_handles(const std::string& name);

// Runs the command line `words`; the process's exit status.
int settings_probe_run(const std::vector<std::string>& words);
