#include "psx/trace/debug_env.h"

#include <cstdlib>

const char* debug_env_text(PlatformEnvName name) {
    const char* text = platform_env_raw(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

const char* debug_env_nonempty(const std::optional<std::string>& text) {
    return text && !text->empty() ? text->c_str() : nullptr;
}

uint32_t debug_env_u32(PlatformEnvName name, uint32_t fallback) {
    const char* text = debug_env_text(name);
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : fallback;
}
