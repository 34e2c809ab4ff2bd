// Option values and resource paths of the committed plan, as plugins read them, and live option
// changes.
#pragma once

#include "psx_mod_plugin.h"

#include <cstdint>
#include <string>

// 1 when the feature was seen forcing vsync off in this process (the launcher shows it).
int mod_runtime_vsync_forced(const std::string& package, const std::string& feature);
void mod_runtime_forget_vsync_forced_for_tests();
