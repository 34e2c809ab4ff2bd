// launcher-probe's window-less commands over emoji and flags; see launcher_probe_emoji.cpp.
#pragma once

#include <string>
#include <vector>

// True when `name` is one of these commands.
bool emoji_probe_handles(const std::string& name);

// Runs the command line `words`; the process's exit status.
int emoji_probe_run(const std::vector<std::string>& words);
