/*
 * Reads environment switches by handing the raw value and a parsing rule to the platform's switch
 * parser, then turns the parsed result into a plain integer, with a default where the parser
 * yields nothing.
 */
#include "psx/core/psx_env.h"

#include "platform/platform_switch_read.h"

// Each form is one of the registry's rules, parsed where the accessors parse it.
namespace {

int on(PlatformSwitchRule rule, PlatformEnvName name, int fallback) {
    const auto value = platform_switch_parse_bool(rule, platform_env_raw(name));
    // A parsed "off" gives 0 and never the fallback, which is used only when the rule yields no
    // value.
    return value ? (*value ? 1 : 0) : fallback;
}

} // namespace

int psx_env_on_unless_zero_prefix(PlatformEnvName name, int fallback) {
    return on(PlatformSwitchRule::kOnUnlessZeroPrefix, name, fallback);
}

int psx_env_on_unless_zero_prefix_nonempty(PlatformEnvName name, int fallback) {
    return on(PlatformSwitchRule::kOnUnlessZeroPrefixNonEmpty, name, fallback);
}

int psx_env_on_if_one_prefix(PlatformEnvName name) {
    return on(PlatformSwitchRule::kOnIfOnePrefix, name, 0);
}

int psx_env_flag(PlatformEnvName name) {
    return on(PlatformSwitchRule::kFlag, name, 0);
}

int64_t psx_env_decimal(PlatformEnvName name) {
    return platform_switch_parse_number(PlatformSwitchRule::kDecimal, platform_env_raw(name))
        .value_or(0);
}
