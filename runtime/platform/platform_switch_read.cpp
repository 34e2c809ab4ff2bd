/*
 * Turns the text of an environment variable into the typed value its registry row calls for.
 * platform_switch_read_now fetches the text, picks the bool, number, real or text branch at
 * compile time from the row's rule, and applies the row's own fallback where the parse gives
 * nothing. An empty optional from a platform_switch_parse function means that the fallback
 * applies, so refusing a text differs from reading it as 0 or off. The kept values are defined
 * here too, and the macro at the end instantiates both templates for each row.
 */
#include "platform/platform_switch_read.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

std::optional<bool> platform_switch_parse_bool(PlatformSwitchRule rule, const char* text) {
    if (text == nullptr) return std::nullopt;
    switch (rule) {
    case PlatformSwitchRule::kFlag:
        return text[0] != '\0' && !platform_switch_text_is(text, "0");
    case PlatformSwitchRule::kOnUnlessZeroPrefix:
        // An empty text has the terminator at text[0], which is not '0', so it counts as on here;
        // the next rule hands it to the fallback instead.
        return text[0] != '0';
    case PlatformSwitchRule::kOnUnlessZeroPrefixNonEmpty:
        if (text[0] == '\0') return std::nullopt;
        return text[0] != '0';
    case PlatformSwitchRule::kOnUnlessEmptyOrZeroPrefix:
        return text[0] != '\0' && text[0] != '0';
    case PlatformSwitchRule::kOnIfOnePrefix:
        return text[0] == '1';
    case PlatformSwitchRule::kOnIfExactlyOne:
        return platform_switch_text_is(text, "1");
    case PlatformSwitchRule::kOnUnlessExactlyZero:
        return !platform_switch_text_is(text, "0");
    case PlatformSwitchRule::kPresence:
        return true;
    case PlatformSwitchRule::kYesNoPrefix:
        if (text[0] == '1' || text[0] == 'y' || text[0] == 'Y') return true;
        if (text[0] == '0' || text[0] == 'n' || text[0] == 'N') return false;
        // Neither letter matched, so the fallback decides; this covers the empty text and also
        // "on" and "off", which begin with 'o'.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

namespace {

constexpr int kDecimalBase = 10;

// Like atoi, but a run of digits too long for 64 bits stops where it would overflow.
int64_t parse_decimal(const char* text) {
    size_t i = 0;
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))
        ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int64_t value = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        // Leaves room for whatever digit follows: the largest value let through,
        // 922337203685477579, becomes at most 9223372036854775799. The value is never negative
        // here, so negating it below cannot overflow.
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Saturates at the 64-bit ends on overflow, since the caller clamps to its range anyway.
std::optional<int64_t> parse_integer(const char* text) {
    if (*text == '\0') return std::nullopt;
    // strtoll would skip leading white space; trailing white space is refused, so refuse both.
    if (std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an old error would otherwise be taken for this
    // call's.
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    // Refuses text without digits and text with a tail, such as "12k".
    if (end == text || *end != '\0') return std::nullopt;
    if (errno != 0 && errno != ERANGE) return std::nullopt;
    return static_cast<int64_t>(value);
}

// strtoll's whole decimal number: blanks and a sign before, nothing after; saturates.
std::optional<int64_t> parse_whole_decimal(const char* text) {
    char* end = nullptr;
    // Base 10 stops at the 'x' of "0x10", so the tail test below refuses hexadecimal.
    const long long value = std::strtoll(text, &end, kDecimalBase);
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<int64_t>(value);
}

// Decimal digits and nothing else; saturates.
std::optional<int64_t> parse_digits(const char* text) {
    if (*text == '\0') return std::nullopt;
    int64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return std::nullopt;
        const int digit = *text - '0';
        // Tested before multiplying, so nothing overflows. Once at INT64_MAX the value stays
        // there, yet the loop runs on so that a later non-digit still refuses the whole text.
        value =
            value > (INT64_MAX - digit) / kDecimalBase ? INT64_MAX : value * kDecimalBase + digit;
    }
    return value;
}

} // namespace

std::optional<int64_t> platform_switch_parse_number(PlatformSwitchRule rule, const char* text) {
    if (text == nullptr) return std::nullopt;
    if (rule == PlatformSwitchRule::kDecimal) return parse_decimal(text);
    // Differs from kDecimal only for a variable set to nothing: kDecimal reads it as 0, this rule
    // leaves it to the fallback.
    if (rule == PlatformSwitchRule::kDecimalNonEmpty) {
        if (*text == '\0') return std::nullopt;
        return parse_decimal(text);
    }
    switch (rule) {
    case PlatformSwitchRule::kDigits:
        return parse_digits(text);
    case PlatformSwitchRule::kWholeDecimal:
        return parse_whole_decimal(text);
    case PlatformSwitchRule::kWholeDecimalElseZero:
        if (*text == '\0') return std::nullopt;
        // Junk such as "12k" becomes 0 here rather than the fallback, which is left for unset and
        // empty.
        return parse_whole_decimal(text).value_or(0);
    case PlatformSwitchRule::kIntegerPrefix:
        if (*text == '\0') return std::nullopt;
        return static_cast<int64_t>(std::strtoll(text, nullptr, 0));
    case PlatformSwitchRule::kUnsignedPrefix:
        if (*text == '\0') return std::nullopt;
        // The cast keeps the bits, so 0xffffffffffffffff comes back as -1 and a caller wanting the
        // unsigned value must cast it back.
        return static_cast<int64_t>(std::strtoull(text, nullptr, 0));
    default:
        return parse_integer(text);
    }
}

std::optional<double> platform_switch_parse_real(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // strtod accepts "nan", which std::clamp would pass through unchanged because its comparisons
    // are all false; refusing it lets the fallback apply.
    if (end == text || *end != '\0' || std::isnan(value)) return std::nullopt;
    return value;
}

std::optional<double> platform_switch_parse_real(PlatformSwitchRule rule, const char* text) {
    if (rule != PlatformSwitchRule::kRealPrefix) return platform_switch_parse_real(text);
    if (text == nullptr) return std::nullopt;
    return std::strtod(text, nullptr);
}

template <int Row> PlatformSwitchValue<Row> platform_switch_read_now() {
    using Traits = PlatformSwitchTraits<Row>;
    constexpr const PlatformSwitch& row = Traits::row;
    const char* text = platform_env_raw(PlatformEnvName(row.name));
    if constexpr (Traits::kind == PlatformSwitchKind::kBool) {
        // When has_default is true the fallback is exactly "on" or "off", so comparing it with
        // "on" is enough to give the bool.
        const std::optional<bool> value = platform_switch_parse_bool(row.rule, text);
        if constexpr (Traits::has_default)
            return value.value_or(platform_switch_text_is(row.fallback, "on"));
        else
            return value;
    } else if constexpr (Traits::kind == PlatformSwitchKind::kNumber) {
        const std::optional<int64_t> value = platform_switch_parse_number(row.rule, text);
        if constexpr (Traits::has_default)
            return value.value_or(platform_switch_fallback_number(row.fallback));
        else
            return value;
    } else if constexpr (Traits::kind == PlatformSwitchKind::kReal) {
        const std::optional<double> value = platform_switch_parse_real(row.rule, text);
        if constexpr (Traits::has_default)
            return value.value_or(
                static_cast<double>(platform_switch_fallback_number(row.fallback)));
        else
            return value;
    } else {
        // Text rows have no default of their own, so the caller can tell unset (empty optional)
        // from set to nothing (an empty string).
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    }
}

template <int Row> PlatformEnvCached<PlatformSwitchValue<Row>> PlatformSwitchCache<Row>::cached;
template <int Row> PlatformSwitchKept<PlatformSwitchValue<Row>> PlatformSwitchCache<Row>::kept;

// The header declares these instantiations extern, so the definitions must be emitted here, after
// the template bodies above, for accessors elsewhere to link.
#define FENWARP_SWITCH(name, ...)                                                                  \
    template PlatformSwitchValue<platform_switch_index(#name)>                                     \
    platform_switch_read_now<platform_switch_index(#name)>();                                      \
    template struct PlatformSwitchCache<platform_switch_index(#name)>;
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH
