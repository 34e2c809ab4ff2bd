/*
 * Reads environment variables through one getenv call and turns the text into flags, numbers or
 * strings. The typed readers hand the raw text, null included, to the shared switch parsers and
 * add the caller's fallback and limits. A separate generation counter tells cached switches when
 * to read again.
 */
#include "platform/platform_env.h"

#include "platform/platform_switch_read.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* platform_env_raw(PlatformEnvName name) {
    return std::getenv(name.c_str());
}

std::optional<std::string> platform_env_get(PlatformEnvName name) {
    const char* value = platform_env_raw(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool platform_env_flag(PlatformEnvName name, bool fallback) {
    return platform_switch_parse_bool(PlatformSwitchRule::kFlag, platform_env_raw(name))
        .value_or(fallback);
}

int64_t platform_env_int(PlatformEnvName name, int64_t fallback, int64_t min_value,
                         int64_t max_value) {
    return platform_switch_clamp(
        platform_switch_parse_number(PlatformSwitchRule::kInteger, platform_env_raw(name)),
        fallback, min_value, max_value);
}

double platform_env_double(PlatformEnvName name, double fallback, double min_value,
                           double max_value) {
    return platform_switch_clamp(platform_switch_parse_real(platform_env_raw(name)), fallback,
                                 min_value, max_value);
}

std::string platform_env_string(PlatformEnvName name, const std::string& fallback) {
    const char* value = platform_env_raw(name);
    return value != nullptr ? std::string(value) : fallback;
}

// Starting at 0 would match the generation of a fresh PlatformEnvCached, which would then return
// its empty value without reading.
std::atomic<uint32_t> g_platform_env_generation{1};

void platform_env_forget_cached() {
    // Relaxed order is enough because the counter publishes no other data.
    g_platform_env_generation.fetch_add(1, std::memory_order_relaxed);
}
