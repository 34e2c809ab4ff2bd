#include "platform/platform_env.h"
#include "psx/core/psx_syscalls.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
