/*
 * Reads environment variables so that unset and empty count alike for the text, switch and number
 * readers.
 */
#include "debug/debug_env.h"

#include <cstdlib>

const char* debug_env_text(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

bool debug_env_on(const char* name) {
    const char* text = debug_env_text(name);
    // Tests the first character alone: "01" is off, "no" is on.
    return text != nullptr && *text != '0';
}

uint32_t debug_env_u32(const char* name, uint32_t fallback) {
    const char* text = debug_env_text(name);
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : fallback;
}
