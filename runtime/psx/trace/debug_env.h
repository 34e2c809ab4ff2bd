// The environment switches the debug recorders read when they are armed.
#pragma once

#include "platform/platform_env.h"

#include <cstdint>

// The variable's text when set and not empty, else null.
const char* debug_env_text(PlatformEnvName name);
// Set, not empty and not beginning with "0".
bool debug_env_on(PlatformEnvName name);
// The variable read with base prefixes when set and not empty, else `fallback`.
uint32_t debug_env_u32(PlatformEnvName name, uint32_t fallback);
