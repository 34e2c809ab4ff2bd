// The environment switches the debug recorders read when they are armed.
#pragma once

#include <optional>
#include <string>

// A text switch's value when set and not empty, else null; it lives as long as `text`.
const char* debug_env_nonempty(const std::optional<std::string>& text);
