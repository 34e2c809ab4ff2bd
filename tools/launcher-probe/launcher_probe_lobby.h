// launcher-probe's window-less commands over the netplay helpers; see launcher_probe_lobby.cpp.
#pragma once

#include <string>
#include <vector>

// True when `name` is one of these commands.
bool lobby_probe_handles(const std::string& name);

// Runs the command line `words` (commands separated by "--"); the process's exit status.
int lobby_probe_run(const std::vector<std::string>& words);
