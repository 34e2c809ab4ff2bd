// The environment switches the debug recorders read when they are armed.
#pragma once

#include "platform/platform_env.h"

#include <cstdint>
#include <optional>
#include <string>

// The variable's text when set and not empty, else null.
const char* debug_env_text(PlatformEnvName name);
// A text switch's value when set and not empty, else null; it lives as long as `text`.
const char* debug_env_nonempty(const std::optional<std::string>& text);
// The variable read with base prefixes when set and not empty, else `fallback`.
uint32_t debug_env_u32(PlatformEnvName name, uint32_t fallback);
