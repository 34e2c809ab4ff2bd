// Reading a built-in plugin's options: text in fixed buffers, as the plugin interface hands it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "mods/api/mod_option_query.h"

namespace builtin {

constexpr unsigned kShortOption = 16;
constexpr unsigned kLongOption = 32;

// The option's text, empty when absent or too long for `size` bytes with its NUL.
inline std::string option(const char* package, const char* feature, const char* id, unsigned size) {
    char buffer[kLongOption] = {};
    psx_mod_option_value(package, feature, id, buffer, size);
    return buffer;
}

// A whole-text decimal integer above 0, else the fallback.
inline int positive_or(const std::string& text, int fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && value > 0 && value <= 0x7FFFFFFF ? static_cast<int>(value) : fallback;
}

} // namespace builtin
