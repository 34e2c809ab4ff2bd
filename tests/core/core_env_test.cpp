// The four forms in which the guest core reads its environment switches, and their caching.
#include "platform/platform_env.h"
#include "psx/core/psx_env.h"
#include "psx/core/psx_syscalls.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr const char* kVar = "CORE_ENV_TEST_VARIABLE";

struct Case {
    const char* value; // nullptr: unset
    int zero_prefix;   // on unless it begins with "0" (fallback 1 when unset)
    int nonempty;      // the same, but empty also means the fallback (0 here)
    int one_prefix;    // on only when it begins with "1"
    int64_t decimal;
};

TEST(Env, Forms) {
    const Case cases[] = {
        {nullptr, 1, 0, 0, 0},   {"", 1, 0, 0, 0},    {"0", 0, 0, 0, 0},
        {"00", 0, 0, 0, 0},      {"1", 1, 1, 1, 1},   {"yes", 1, 1, 0, 0},
        {"-12ab", 1, 1, 0, -12}, {"10", 1, 1, 1, 10}, {"+7", 1, 1, 0, 7},
    };
    for (const Case& c : cases) {
        if (c.value)
            setenv(kVar, c.value, 1);
        else
            unsetenv(kVar);
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(psx_env_on_unless_zero_prefix(kVar, 1), c.zero_prefix) << shown;
        EXPECT_EQ(psx_env_on_unless_zero_prefix_nonempty(kVar, 0), c.nonempty) << shown;
        EXPECT_EQ(psx_env_on_if_one_prefix(kVar), c.one_prefix) << shown;
        EXPECT_EQ(psx_env_decimal(kVar), c.decimal) << shown;
    }
    unsetenv(kVar);
}

// The program reads a switch once; a test that changes it has the cache forget it.
TEST(Env, SwitchesAreReadOnceUntilForgotten) {
    constexpr const char* kStack = "PSX_FIBER_STACK_KB";
    setenv(kStack, "2048", 1);
    platform_env_forget_cached();
    EXPECT_EQ(psx_fiber_stack_kb(), 2048u);
    setenv(kStack, "4096", 1);
    EXPECT_EQ(psx_fiber_stack_kb(), 2048u) << "cached";
    platform_env_forget_cached();
    EXPECT_EQ(psx_fiber_stack_kb(), 4096u);
    unsetenv(kStack);
    platform_env_forget_cached();
    EXPECT_EQ(psx_fiber_stack_kb(), 1024u);
}

} // namespace
