#include "psx/core/psx_env.h"

#include "platform/platform_env.h"

#include <string>

int psx_env_on_unless_zero_prefix(PlatformEnvName name, int fallback) {
    auto v = platform_env_get(name);
    if (!v) return fallback;
    return (v->empty() || (*v)[0] != '0') ? 1 : 0;
}

int psx_env_on_unless_zero_prefix_nonempty(PlatformEnvName name, int fallback) {
    auto v = platform_env_get(name);
    if (!v || v->empty()) return fallback;
    return (*v)[0] != '0' ? 1 : 0;
}

int psx_env_on_if_one_prefix(PlatformEnvName name) {
    auto v = platform_env_get(name);
    return (v && !v->empty() && (*v)[0] == '1') ? 1 : 0;
}

int psx_env_flag(PlatformEnvName name) {
    auto v = platform_env_get(name);
    return (v && !v->empty() && *v != "0") ? 1 : 0;
}

int64_t psx_env_decimal(PlatformEnvName name) {
    auto v = platform_env_get(name);
    if (!v) return 0;
    const std::string& s = *v;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10)
            break; // keep the value in range; longer inputs are not meaningful switches
        n = n * 10 + (s[i] - '0');
    }
    return neg ? -n : n;
}
