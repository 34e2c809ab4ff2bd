// One typed accessor per row of the switch registry (platform_switches.def):
// fenwarp_switch::PSX_FORCE_INTERP() and so on. The row decides everything the caller used to
// decide by hand:
// - its rule the type and the parse: the on/off rules give a bool, decimal and integer an
//   int64_t, real a double, and text, path, choice and list the text itself;
// - its fallback the value when unset: "on" or "off" for a bool, a plain number for a number;
//   any other fallback ("the configured value", "the built-in count") is the caller's, so the
//   accessor gives an optional that is empty when the variable is unset (or, for integer and
//   real, not a number) and the caller applies its own;
// - its read time and reset when the environment is read: first use keeps the value (read again
//   after platform_env_forget_cached() when the reset is "forget", for the life of the process
//   when "kept"); start-up, set-up and each use read it at every call, the caller asking at the
//   time the row names.
// Where a caller clamps, it clamps the accessor's value (platform_switch_clamp).
#pragma once

#include "platform/platform_env.h"
#include "platform/platform_switch_rows.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

enum class PlatformSwitchKind : uint8_t { kBool, kNumber, kReal, kText };

constexpr PlatformSwitchKind platform_switch_kind(PlatformSwitchRule rule) {
    switch (rule) {
    case PlatformSwitchRule::kDecimal:
    case PlatformSwitchRule::kDecimalNonEmpty:
    case PlatformSwitchRule::kInteger:
    case PlatformSwitchRule::kDigits:
    case PlatformSwitchRule::kWholeDecimal:
    case PlatformSwitchRule::kWholeDecimalElseZero:
    case PlatformSwitchRule::kIntegerPrefix:
    case PlatformSwitchRule::kUnsignedPrefix:
        return PlatformSwitchKind::kNumber;
    case PlatformSwitchRule::kReal:
    case PlatformSwitchRule::kRealPrefix:
        return PlatformSwitchKind::kReal;
    case PlatformSwitchRule::kText:
    case PlatformSwitchRule::kPath:
    case PlatformSwitchRule::kChoice:
    case PlatformSwitchRule::kList:
        return PlatformSwitchKind::kText;
    default:
        return PlatformSwitchKind::kBool;
    }
}

// A fallback that is a plain decimal number ("1024", "-1"); anything else is the caller's.
constexpr bool platform_switch_fallback_is_number(const char* text) {
    size_t i = text[0] == '-' ? 1 : 0;
    if (text[i] == '\0') return false;
    for (; text[i] != '\0'; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

constexpr int64_t platform_switch_fallback_number(const char* text) {
    const bool negative = text[0] == '-';
    int64_t value = 0;
    for (size_t i = negative ? 1 : 0; text[i] != '\0'; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// True when the row's fallback is a value of the row's own type.
constexpr bool platform_switch_has_default(const PlatformSwitch& row) {
    switch (platform_switch_kind(row.rule)) {
    case PlatformSwitchKind::kBool:
        return platform_switch_text_is(row.fallback, "on") ||
               platform_switch_text_is(row.fallback, "off");
    case PlatformSwitchKind::kNumber:
    case PlatformSwitchKind::kReal:
        return platform_switch_fallback_is_number(row.fallback);
    case PlatformSwitchKind::kText:
        return false;
    }
    return false;
}

template <PlatformSwitchKind kind> struct PlatformSwitchKindType;
template <> struct PlatformSwitchKindType<PlatformSwitchKind::kBool> { using type = bool; };
template <> struct PlatformSwitchKindType<PlatformSwitchKind::kNumber> { using type = int64_t; };
template <> struct PlatformSwitchKindType<PlatformSwitchKind::kReal> { using type = double; };
template <> struct PlatformSwitchKindType<PlatformSwitchKind::kText> { using type = std::string; };

template <int Row> struct PlatformSwitchTraits {
    static_assert(Row >= 0, "no such row in platform_switches.def");
    static constexpr const PlatformSwitch& row = kPlatformSwitches[Row];
    static constexpr PlatformSwitchKind kind = platform_switch_kind(row.rule);
    static constexpr bool has_default = platform_switch_has_default(row);
    using Parsed = typename PlatformSwitchKindType<kind>::type;
    using Value = std::conditional_t<has_default, Parsed, std::optional<Parsed>>;
    // Only a first-use switch keeps its value, so only it has something to forget or keep.
    static_assert((row.read == PlatformSwitchRead::kFirstUse) ==
                      (row.reset != PlatformSwitchReset::kNone),
                  "a row's reset is kNone exactly when nothing is kept");
};

template <int Row> using PlatformSwitchValue = typename PlatformSwitchTraits<Row>::Value;

// The parses of the rules, on the environment's text (null when unset). Each gives nothing where
// the row's fallback applies.
std::optional<bool> platform_switch_parse_bool(PlatformSwitchRule rule, const char* text);
std::optional<int64_t> platform_switch_parse_number(PlatformSwitchRule rule, const char* text);
std::optional<double> platform_switch_parse_real(const char* text);
std::optional<double> platform_switch_parse_real(PlatformSwitchRule rule, const char* text);

// The row's variable read and parsed now.
template <int Row> PlatformSwitchValue<Row> platform_switch_read_now();

// A value read on first use and kept for the life of the process.
template <typename T> struct PlatformSwitchKept {
    T value{};
    bool read = false;

    template <typename Read> [[gnu::always_inline]] T get(Read read_now) {
        if (!read) [[unlikely]] {
            value = read_now();
            read = true;
        }
        return value;
    }
};

// What a first-use switch keeps: until platform_env_forget_cached() (`cached`) or for the life
// of the process (`kept`), as the row's reset says.
template <int Row> struct PlatformSwitchCache {
    static PlatformEnvCached<PlatformSwitchValue<Row>> cached;
    static PlatformSwitchKept<PlatformSwitchValue<Row>> kept;
};

// Every row's read and kept values are defined once, in platform_switch_read.cpp.
#define FENWARP_SWITCH(name, ...)                                                                  \
    extern template PlatformSwitchValue<platform_switch_index(#name)>                              \
    platform_switch_read_now<platform_switch_index(#name)>();                                      \
    extern template struct PlatformSwitchCache<platform_switch_index(#name)>;
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH

// Inline: the dispatch and the interpreter ask first-use switches on every pass, where a call
// would cost more than the test of the kept value.
template <int Row> [[gnu::always_inline]] inline PlatformSwitchValue<Row> platform_switch_get() {
    using Traits = PlatformSwitchTraits<Row>;
    if constexpr (Traits::row.reset == PlatformSwitchReset::kForget)
        return PlatformSwitchCache<Row>::cached.get(&platform_switch_read_now<Row>);
    else if constexpr (Traits::row.reset == PlatformSwitchReset::kKept)
        return PlatformSwitchCache<Row>::kept.get(&platform_switch_read_now<Row>);
    else
        return platform_switch_read_now<Row>();
}

// A number the caller keeps within [min_value, max_value]; `fallback` (not clamped) when unset.
template <typename T>
constexpr T platform_switch_clamp(const std::optional<T>& value, T fallback, T min_value,
                                  T max_value) {
    return value ? std::clamp(*value, min_value, max_value) : fallback;
}

namespace fenwarp_switch {
#define FENWARP_SWITCH(name, ...)                                                                  \
    [[gnu::always_inline]] inline PlatformSwitchValue<platform_switch_index(#name)> name() {       \
        return platform_switch_get<platform_switch_index(#name)>();                                \
    }
#include "platform/platform_switches.def"
#undef FENWARP_SWITCH
} // namespace fenwarp_switch
