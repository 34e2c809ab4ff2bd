// modrt's probe of the launcher's mod provider, the run-time feature changes and the netplay
// feature lists.
#pragma once

#include <string>

// Runs SCRIPT ("-": standard input), one provider command a line, over the initialised runtime.
int modrt_provider(const std::string& script);
// "wants", then LIST applied to a copy of the package manager, and PKG/FEAT's option values.
int modrt_csv(const std::string& list, const std::string& package, const std::string& feature);
