// launcher-probe's media commands without a window: `patch SOURCE PATCH [OUT]` applies a ROM patch
// as the launcher's patch rows do and prints the result's size and checksums.
#pragma once

#include <string>
#include <vector>

bool media_probe_handles(const std::string& command);
int media_probe_run(const std::vector<std::string>& command);
