/*
 * Checks how an environment variable becomes a flag, integer, double or string, and when the
 * caller's fallback is used instead. The tests share one variable, which the fixture unsets after
 * each of them so that no value leaks into the next. The last test covers a cached reading, which
 * is kept until the cache generation moves on.
 */
#include "platform/platform_env.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

constexpr const char* kVar = "PLATFORM_ENV_TEST_VARIABLE";

class PlatformEnv : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv(kVar); }
    static void set(const char* value) { setenv(kVar, value, 1); }
};

TEST_F(PlatformEnv, FlagIsOnWhenSetNonEmptyAndNotZero) {
    EXPECT_TRUE(platform_env_flag(kVar, true));
    EXPECT_FALSE(platform_env_flag(kVar, false));
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"1", true},  {"0", false},    {"", false}, {"yes", true},
                          {"00", true}, {"false", true}, {"0 ", true}};
    for (const Case& c : cases) {
        set(c.value);
        // The fallback is the opposite of the expected value, so a result taken from it would
        // fail. An empty value is therefore off even when the fallback is true.
        EXPECT_EQ(platform_env_flag(kVar, !c.on), c.on) << "value '" << c.value << "'";
    }
}

TEST_F(PlatformEnv, IntegersTakeBasePrefixesAndAreClamped) {
    EXPECT_EQ(platform_env_int(kVar, 7, 0, 100), 7);
    struct Case {
        const char* value;
        int64_t expected;
    };
    // Numbers out of range are clamped, even those too long for 64 bits, but text that is not
    // wholly a number gives the fallback 7. A leading 0 means octal, so "010" is 8 and "09" falls
    // back.
    const Case cases[] = {
        {"42", 42},
        {"0x1F", 31},
        {"0X10", 16},
        {"010", 8},
        {"-5", -5},
        {"+9", 9},
        {"1000", 100},
        {"-1000", -100},
        {"-0x10", -16},
        {"99999999999999999999999", 100},
        {"-99999999999999999999999", -100},
        {"", 7},
        {"abc", 7},
        {"12abc", 7},
        {"0x", 7},
        {" 5", 7},
        {"5 ", 7},
        {"09", 7},
    };
    for (const Case& c : cases) {
        set(c.value);
        EXPECT_EQ(platform_env_int(kVar, 7, -100, 100), c.expected) << "value '" << c.value << "'";
    }
}

TEST_F(PlatformEnv, FallbackIsNotClamped) {
    EXPECT_EQ(platform_env_int(kVar, -1, 0, 10), -1);
    set("junk");
    EXPECT_EQ(platform_env_int(kVar, -1, 0, 10), -1);
}

TEST_F(PlatformEnv, DoublesAreParsedAndClamped) {
    EXPECT_DOUBLE_EQ(platform_env_double(kVar, 1.5, 0.0, 4.0), 1.5);
    set("2.25");
    EXPECT_DOUBLE_EQ(platform_env_double(kVar, 1.5, 0.0, 4.0), 2.25);
    set("1e3");
    EXPECT_DOUBLE_EQ(platform_env_double(kVar, 1.5, 0.0, 4.0), 4.0);
    set("nan");
    // NaN compares false with both limits, so clamping by comparison could not bring it into
    // range; the fallback is used.
    EXPECT_DOUBLE_EQ(platform_env_double(kVar, 1.5, 0.0, 4.0), 1.5);
    set("2.5x");
    EXPECT_DOUBLE_EQ(platform_env_double(kVar, 1.5, 0.0, 4.0), 1.5);
}

TEST_F(PlatformEnv, StringsDistinguishUnsetFromEmpty) {
    EXPECT_EQ(platform_env_string(kVar, "dflt"), "dflt");
    EXPECT_FALSE(platform_env_get(kVar).has_value());
    set("");
    EXPECT_EQ(platform_env_string(kVar, "dflt"), "");
    ASSERT_TRUE(platform_env_get(kVar).has_value());
    EXPECT_EQ(*platform_env_get(kVar), "");
    set("a b");
    EXPECT_EQ(platform_env_string(kVar, "dflt"), "a b");
}

} // namespace

TEST_F(PlatformEnv, CachedSwitchIsReadOnceUntilForgotten) {
    PlatformEnvCached<bool> cached;
    const auto read = [] { return platform_env_flag(kVar, false); };
    setenv(kVar, "1", 1);
    EXPECT_TRUE(cached.get(read));
    setenv(kVar, "0", 1);
    EXPECT_TRUE(cached.get(read)) << "the first reading is kept";
    const uint32_t before = platform_env_generation();
    platform_env_forget_cached();
    EXPECT_EQ(platform_env_generation(), before + 1);
    // The generation has moved on, so the reader runs again and sees the "0" set earlier.
    EXPECT_FALSE(cached.get(read));
}
