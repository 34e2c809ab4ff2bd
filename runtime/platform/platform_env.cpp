#include "platform/platform_env.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Saturates at the 64-bit ends on overflow, since the caller clamps to its range anyway.
bool parse_int(const char* text, int64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    // strtoll would skip leading white space; trailing white space is refused, so refuse both.
    if (std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0') return false;
    if (errno != 0 && errno != ERANGE) return false;
    out = static_cast<int64_t>(value);
    return true;
}

} // namespace

const char* platform_env_raw(PlatformEnvName name) {
    return std::getenv(name.c_str());
}

std::optional<std::string> platform_env_get(PlatformEnvName name) {
    const char* value = platform_env_raw(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool platform_env_flag(PlatformEnvName name, bool fallback) {
    const char* value = platform_env_raw(name);
    if (value == nullptr) return fallback;
    return value[0] != '\0' && !(value[0] == '0' && value[1] == '\0');
}

int64_t platform_env_int(PlatformEnvName name, int64_t fallback, int64_t min_value,
                         int64_t max_value) {
    int64_t value = 0;
    if (!parse_int(platform_env_raw(name), value)) return fallback;
    return std::clamp(value, min_value, max_value);
}

double platform_env_double(PlatformEnvName name, double fallback, double min_value,
                           double max_value) {
    const char* text = platform_env_raw(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || std::isnan(value)) return fallback;
    return std::clamp(value, min_value, max_value);
}

std::string platform_env_string(PlatformEnvName name, const std::string& fallback) {
    const char* value = platform_env_raw(name);
    return value != nullptr ? std::string(value) : fallback;
}

std::atomic<uint32_t> g_platform_env_generation{1};

void platform_env_forget_cached() {
    g_platform_env_generation.fetch_add(1, std::memory_order_relaxed);
}
