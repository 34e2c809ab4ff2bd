/*
 * Checks a table of switch rows, the name lookup over it and the raw read of environment text. The
 * table and lookup tests work on constant data, while the read test sets and unsets one variable
 * of its own, so no state passes from one test to another.
 */
#include "platform/platform_env.h"
#include "platform/platform_switch_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr const char* kVar = "PLATFORM_SWITCH_TEST_VARIABLE";

TEST(PlatformSwitch, RowsAreGovernedUniqueSortedAndDescribed) {
    std::set<std::string> names;
    std::string previous;
    for (const PlatformSwitch& row : kPlatformSwitches) {
        const std::string name = row.name;
        EXPECT_TRUE(platform_switch_governed(row.name)) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " has two rows";
        // The comparison is strict, so equal neighbours fail as well. The empty starting value of
        // previous sorts before any non-empty first name.
        EXPECT_LT(previous, name) << "rows stay in name order";
        previous = name;
        EXPECT_NE(std::string(row.fallback), "") << name;
        EXPECT_NE(std::string(row.owner), "") << name;
        EXPECT_NE(std::string(row.description), "") << name;
    }
    EXPECT_EQ(names.size(), kPlatformSwitchCount);
}

TEST(PlatformSwitch, IndexFindsExactNamesOnly) {
    // Being static assertions, these need the lookup to be usable in constant expressions, and a
    // wrong answer stops the build.
    static_assert(platform_switch_index("PSX_FORCE_INTERP") >= 0);
    static_assert(platform_switch_index("PSX_FORCE_INTER") < 0, "a prefix is not a name");
    static_assert(platform_switch_index("PSX_FORCE_INTERPX") < 0, "nor a longer name");
    static_assert(platform_switch_governed("FENWARP_X") && platform_switch_governed("PSX_X"));
    static_assert(!platform_switch_governed("PSX") && !platform_switch_governed("HOME"));
    const int row = platform_switch_index("PSX_FORCE_INTERP");
    EXPECT_STREQ(kPlatformSwitches[row].name, "PSX_FORCE_INTERP");
}

TEST(PlatformSwitch, RawReadIsTheEnvironmentsText) {
    // An unset variable must read as null and an empty one as "", so the test starts from a known
    // unset state.
    unsetenv(kVar);
    EXPECT_EQ(platform_env_raw(kVar), nullptr);
    setenv(kVar, "", 1);
    ASSERT_NE(platform_env_raw(kVar), nullptr);
    EXPECT_STREQ(platform_env_raw(kVar), "");
    setenv(kVar, " 0x10 ", 1);
    EXPECT_STREQ(platform_env_raw(kVar), " 0x10 ");
    const std::string configured = kVar;
    EXPECT_STREQ(platform_env_raw(PlatformEnvName::configured(configured.c_str())), " 0x10 ");
    unsetenv(kVar);
}

} // namespace
