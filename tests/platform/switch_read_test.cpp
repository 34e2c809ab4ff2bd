/*
 * Pins down how environment switches are read, from the text of a variable to the typed value that
 * a fenwarp_switch accessor returns. The static assertions check the accessor types and the
 * fallback parsing at compile time. The table tests feed text straight to the parse functions,
 * with a null pointer standing for an unset variable. The fixture tests set real variables and
 * call the accessors, where it matters whether a reading is cached, so the order of setenv,
 * platform_env_forget_cached and the accessor call is part of each test.
 */
#include "platform/platform_switch_read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>

namespace {

// Each row's accessor has the type its rule and fallback give.
static_assert(std::is_same_v<decltype(fenwarp_switch::PSX_FORCE_INTERP()), bool>);
// Without a fixed fallback the accessor returns an optional, so the caller can tell "unset" from
// "off" and choose for itself.
static_assert(std::is_same_v<decltype(fenwarp_switch::PSX_BIOS_HLE()), std::optional<bool>>,
              "a configured fallback is the caller's");
static_assert(std::is_same_v<decltype(fenwarp_switch::PSX_FIBER_STACK_KB()), int64_t>);
static_assert(std::is_same_v<decltype(fenwarp_switch::PSX_PGXP_DEPTH_NEAR()), double>);
static_assert(
    std::is_same_v<decltype(fenwarp_switch::PSX_DYNRES_TRACE()), std::optional<std::string>>);
// The whole text must be a number, with at most a leading minus. A lone "-", an empty text or a
// number with a remark behind it does not count.
static_assert(platform_switch_fallback_is_number("1024") &&
              platform_switch_fallback_is_number("-1") &&
              !platform_switch_fallback_is_number("0 (off)") &&
              !platform_switch_fallback_is_number("-") && !platform_switch_fallback_is_number(""));
static_assert(platform_switch_fallback_number("-256") == -256);

TEST(PlatformSwitchRead, OnOffRulesParseAsTheRowSays) {
    using R = PlatformSwitchRule;
    // Empty optional: the rule gives no answer, which is not the same as false.
    constexpr std::optional<bool> kUnset;
    struct Case {
        R rule;
        const char* text;
        std::optional<bool> on;
    };
    // The rules differ mainly in how they treat an empty text and whether they look at the first
    // character or the whole text. "00" is on for kFlag, which turns off only for an empty text or
    // exactly "0", but "01" is off for kOnUnlessZeroPrefix, which looks at the first character
    // alone. kYesNoPrefix is the one here that can leave a text undecided, as with "maybe".
    const Case cases[] = {
        {R::kFlag, nullptr, kUnset},
        {R::kFlag, "", false},
        {R::kFlag, "0", false},
        {R::kFlag, "00", true},
        {R::kFlag, "0x1", true},
        {R::kFlag, "no", true},
        {R::kOnUnlessZeroPrefix, nullptr, kUnset},
        {R::kOnUnlessZeroPrefix, "", true},
        {R::kOnUnlessZeroPrefix, "0", false},
        {R::kOnUnlessZeroPrefix, "01", false},
        {R::kOnUnlessZeroPrefix, "x", true},
        {R::kOnUnlessZeroPrefixNonEmpty, "", kUnset},
        {R::kOnUnlessZeroPrefixNonEmpty, "0ff", false},
        {R::kOnUnlessZeroPrefixNonEmpty, "1", true},
        {R::kOnUnlessEmptyOrZeroPrefix, nullptr, kUnset},
        {R::kOnUnlessEmptyOrZeroPrefix, "", false},
        {R::kOnUnlessEmptyOrZeroPrefix, "01", false},
        {R::kOnUnlessEmptyOrZeroPrefix, "no", true},
        {R::kOnIfOnePrefix, nullptr, kUnset},
        {R::kOnIfOnePrefix, "", false},
        {R::kOnIfOnePrefix, "10", true},
        {R::kOnIfOnePrefix, "y", false},
        {R::kOnIfExactlyOne, "1", true},
        {R::kOnIfExactlyOne, "11", false},
        {R::kOnIfExactlyOne, "", false},
        {R::kOnUnlessExactlyZero, nullptr, kUnset},
        {R::kOnUnlessExactlyZero, "", true},
        {R::kOnUnlessExactlyZero, "0", false},
        {R::kOnUnlessExactlyZero, "00", true},
        {R::kPresence, nullptr, kUnset},
        {R::kPresence, "", true},
        {R::kPresence, "0", true},
        {R::kYesNoPrefix, "yes", true},
        {R::kYesNoPrefix, "Y", true},
        {R::kYesNoPrefix, "1", true},
        {R::kYesNoPrefix, "No", false},
        {R::kYesNoPrefix, "0", false},
        {R::kYesNoPrefix, "maybe", kUnset},
        {R::kYesNoPrefix, "", kUnset},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_switch_parse_bool(c.rule, c.text), c.on)
            << static_cast<int>(c.rule) << " '" << (c.text ? c.text : "(unset)") << "'";
}

TEST(PlatformSwitchRead, NumbersParseAsTheRowSays) {
    using R = PlatformSwitchRule;
    constexpr std::optional<int64_t> kUnset;
    struct Case {
        R rule;
        const char* text;
        std::optional<int64_t> value;
    };
    // Decimal rules stop at the x of "0x10" and give 0, while kInteger reads the base from the
    // prefix, so "0x10" is 16, "010" is 8 and "09" is refused because 9 is no octal digit. The
    // whole-text rules refuse trailing characters, where the prefix rules keep the number read so
    // far. Values too large for int64_t stop at its limits. kUnsignedPrefix reads 64 unsigned bits
    // and returns them as signed: 0xFFFFFFFFFFFFFFFE becomes -2, and an overflow ends at all bits
    // set, which is -1.
    const Case cases[] = {
        {R::kDecimal, nullptr, kUnset},
        {R::kDecimal, "", 0},
        {R::kDecimal, "  -12abc", -12},
        {R::kDecimal, "+7", 7},
        {R::kDecimal, "0x10", 0},
        {R::kDecimal, "junk", 0},
        {R::kDecimalNonEmpty, nullptr, kUnset},
        {R::kDecimalNonEmpty, "", kUnset},
        {R::kDecimalNonEmpty, " 12x", 12},
        {R::kDecimalNonEmpty, "x", 0},
        {R::kInteger, nullptr, kUnset},
        {R::kInteger, "", kUnset},
        {R::kInteger, "0x10", 16},
        {R::kInteger, "010", 8},
        {R::kInteger, "-5", -5},
        {R::kInteger, " 5", kUnset},
        {R::kInteger, "5 ", kUnset},
        {R::kInteger, "09", kUnset},
        {R::kInteger, "99999999999999999999999", INT64_MAX},
        {R::kDigits, nullptr, kUnset},
        {R::kDigits, "", kUnset},
        {R::kDigits, "0042", 42},
        {R::kDigits, "+42", kUnset},
        {R::kDigits, " 42", kUnset},
        {R::kDigits, "42x", kUnset},
        {R::kDigits, "99999999999999999999999", INT64_MAX},
        {R::kWholeDecimal, nullptr, kUnset},
        {R::kWholeDecimal, "", kUnset},
        {R::kWholeDecimal, " -12", -12},
        {R::kWholeDecimal, "+7", 7},
        {R::kWholeDecimal, "010", 10},
        {R::kWholeDecimal, "0x10", kUnset},
        {R::kWholeDecimal, "12 ", kUnset},
        {R::kWholeDecimal, "99999999999999999999999", INT64_MAX},
        {R::kWholeDecimalElseZero, nullptr, kUnset},
        {R::kWholeDecimalElseZero, "", kUnset},
        {R::kWholeDecimalElseZero, " 300", 300},
        {R::kWholeDecimalElseZero, "300x", 0},
        {R::kIntegerPrefix, nullptr, kUnset},
        {R::kIntegerPrefix, "", kUnset},
        {R::kIntegerPrefix, "0x10zz", 16},
        {R::kIntegerPrefix, " 010", 8},
        {R::kIntegerPrefix, "junk", 0},
        {R::kIntegerPrefix, "-99999999999999999999999", INT64_MIN},
        {R::kUnsignedPrefix, "", kUnset},
        {R::kUnsignedPrefix, "-1", -1},
        {R::kUnsignedPrefix, "0xFFFFFFFFFFFFFFFE", -2},
        {R::kUnsignedPrefix, "99999999999999999999999", -1},
        {R::kUnsignedPrefix, "12,3", 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform_switch_parse_number(c.rule, c.text), c.value)
            << static_cast<int>(c.rule) << " '" << (c.text ? c.text : "(unset)") << "'";
    struct Real {
        const char* text;
        std::optional<double> value;
    };
    // The form without a rule wants the whole text to be a number, so "2.5x" gives nothing, and
    // neither does "nan", although strtod would accept it.
    const Real reals[] = {{nullptr, std::nullopt}, {"", std::nullopt},    {"2.5", 2.5},
                          {"1e3", 1000.0},         {"nan", std::nullopt}, {"2.5x", std::nullopt}};
    for (const Real& c : reals)
        EXPECT_EQ(platform_switch_parse_real(c.text), c.value) << (c.text ? c.text : "(unset)");
    // Like atof: set is always a number.
    const Real prefixes[] = {{nullptr, std::nullopt}, {"", 0.0},     {"2.5x", 2.5},
                             {" -1e1", -10.0},        {"junk", 0.0}, {"0x10", 16.0}};
    for (const Real& c : prefixes)
        EXPECT_EQ(platform_switch_parse_real(R::kRealPrefix, c.text), c.value)
            << (c.text ? c.text : "(unset)");
    // The same text that gives 2.5 under kRealPrefix is refused under kReal.
    EXPECT_EQ(platform_switch_parse_real(R::kReal, "2.5x"), std::nullopt);
}

TEST(PlatformSwitchRead, ClampLeavesTheFallbackAlone) {
    // The fallback -1 lies outside 0 to 10 and still comes back unchanged; only a value that was
    // really set is pulled into the range.
    EXPECT_EQ(platform_switch_clamp<int64_t>(std::nullopt, -1, 0, 10), -1);
    EXPECT_EQ(platform_switch_clamp<int64_t>(50, -1, 0, 10), 10);
    EXPECT_EQ(platform_switch_clamp<int64_t>(-50, -1, 0, 10), 0);
    EXPECT_DOUBLE_EQ(platform_switch_clamp<double>(0.5, 2.0, 0.0, 1.0), 0.5);
}

// The row's read time and reset decide when the environment is read again.
class PlatformSwitchReadTime : public ::testing::Test {
  protected:
    // The variables go first and the cached readings after them, so the next test starts from an
    // environment without them. Switches whose row says kKept hold on to their first reading even
    // so.
    void TearDown() override {
        for (const char* name : kNames)
            unsetenv(name);
        platform_env_forget_cached();
    }
    // A variable that a test sets has to be listed here, or its value would carry over into later
    // tests.
    static constexpr const char* kNames[] = {"PSX_FORCE_INTERP",   "PSX_EXIT_HALT",
                                             "PSX_DISPLAY_RING",   "PSX_BIOS_HLE",
                                             "PSX_FIBER_STACK_KB", "PSX_DYNRES_TRACE"};
};

TEST_F(PlatformSwitchReadTime, FirstUseIsKeptUntilForgotten) {
    // The test rests on this property of the row, so a change to the table stops the build here
    // instead of causing a puzzling failure below.
    static_assert(kPlatformSwitches[platform_switch_index("PSX_FORCE_INTERP")].reset ==
                  PlatformSwitchReset::kForget);
    setenv("PSX_FORCE_INTERP", "1", 1);
    // Drops a reading that may have been taken earlier, so the accessor sees the value just set.
    platform_env_forget_cached();
    EXPECT_TRUE(fenwarp_switch::PSX_FORCE_INTERP());
    unsetenv("PSX_FORCE_INTERP");
    EXPECT_TRUE(fenwarp_switch::PSX_FORCE_INTERP()) << "the first reading is kept";
    platform_env_forget_cached();
    EXPECT_FALSE(fenwarp_switch::PSX_FORCE_INTERP()) << "\"off\" when unset";
}

TEST_F(PlatformSwitchReadTime, EachUseReadsEveryCall) {
    static_assert(kPlatformSwitches[platform_switch_index("PSX_EXIT_HALT")].read ==
                  PlatformSwitchRead::kEachUse);
    // The accessor is called before, between and after the changes with no forget in between; each
    // call must show the environment of that moment.
    EXPECT_FALSE(fenwarp_switch::PSX_EXIT_HALT());
    setenv("PSX_EXIT_HALT", "1", 1);
    EXPECT_TRUE(fenwarp_switch::PSX_EXIT_HALT());
    setenv("PSX_EXIT_HALT", "0", 1);
    EXPECT_FALSE(fenwarp_switch::PSX_EXIT_HALT());
}

TEST_F(PlatformSwitchReadTime, KeptOutlivesForget) {
    static_assert(kPlatformSwitches[platform_switch_index("PSX_DISPLAY_RING")].reset ==
                  PlatformSwitchReset::kKept);
    // Has to be set before the first use in this process, because that reading stays. For the same
    // reason the accessor keeps returning false after this test.
    setenv("PSX_DISPLAY_RING", "0", 1);
    EXPECT_FALSE(fenwarp_switch::PSX_DISPLAY_RING());
    unsetenv("PSX_DISPLAY_RING");
    platform_env_forget_cached();
    EXPECT_FALSE(fenwarp_switch::PSX_DISPLAY_RING()) << "kept for the life of the process";
}

TEST_F(PlatformSwitchReadTime, UnsetGivesTheRowsFallbackOrNothing) {
    EXPECT_EQ(fenwarp_switch::PSX_BIOS_HLE(), std::nullopt);
    // No forget is needed before the next call: the new value shows although the switch was just
    // read as unset.
    setenv("PSX_BIOS_HLE", "0", 1);
    EXPECT_EQ(fenwarp_switch::PSX_BIOS_HLE(), std::optional<bool>(false));
    EXPECT_EQ(fenwarp_switch::PSX_FIBER_STACK_KB(), 1024);
    setenv("PSX_FIBER_STACK_KB", "64", 1);
    // The 1024 above was this switch's first reading and would be kept, so it must be forgotten
    // before 64 can be seen.
    platform_env_forget_cached();
    EXPECT_EQ(fenwarp_switch::PSX_FIBER_STACK_KB(), 64);
    EXPECT_EQ(fenwarp_switch::PSX_DYNRES_TRACE(), std::nullopt);
    // A variable that is set but empty still counts as set: the accessor returns an empty string,
    // not an empty optional.
    setenv("PSX_DYNRES_TRACE", "", 1);
    EXPECT_EQ(fenwarp_switch::PSX_DYNRES_TRACE(), std::optional<std::string>(""));
}

} // namespace
