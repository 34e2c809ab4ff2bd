/*
 * Checks loading a shared library, looking up its symbols and unloading it, using a small fixture
 * library whose path comes from the build. Successful calls are followed by misses, because a
 * failed lookup or load must give null and an error text that names the cause.
 */
#include "platform/platform_module.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PlatformModule, LoadsLooksUpAndUnloads) {
    PlatformModule module;
    std::string error;
    ASSERT_TRUE(platform_module_open(FENWARP_MODULE_FIXTURE, module, &error)) << error;

    auto add = reinterpret_cast<int (*)(int, int)>(platform_module_symbol(module, "fixture_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto next = reinterpret_cast<int (*)()>(platform_module_symbol(module, "fixture_next"));
    auto* counter = static_cast<int*>(platform_module_symbol(module, "fixture_counter"));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(counter, nullptr);
    // The fixture's counter starts at 41. Reading 42 through the looked-up pointer shows that
    // function and variable belong to the same loaded copy.
    EXPECT_EQ(next(), 42);
    EXPECT_EQ(*counter, 42);

    EXPECT_EQ(platform_module_symbol(module, "fixture_missing", &error), nullptr);
    EXPECT_NE(error.find("fixture_missing"), std::string::npos) << error;

    // The looked-up pointers are invalid once the library is unloaded, so they must not be used
    // after this.
    EXPECT_TRUE(platform_module_close(module, &error)) << error;
    EXPECT_EQ(module.handle, nullptr);
    EXPECT_EQ(platform_module_symbol(module, "fixture_add", &error), nullptr);
}

// Symbols stay local to their library: the fixture's names are not visible to the program.
TEST(PlatformModule, SymbolsStayLocal) {
    PlatformModule module;
    ASSERT_TRUE(platform_module_open(FENWARP_MODULE_FIXTURE, module));
    EXPECT_NE(platform_module_symbol(module, "fixture_add"), nullptr);
    // The lookup above proves the symbol exists, so null here means it is hidden from the global
    // scope.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "fixture_add"), nullptr);
    platform_module_close(module);
}

TEST(PlatformModule, LoaderErrorsCarryItsText) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string source = std::string(getenv("FENWARP_SOURCE_DIR")) + "/CMakeLists.txt";
    // One path is missing; the other exists but is not a shared library.
    const Case cases[] = {{"/nonexistent/libshard.so", "No such file"}, {source, "CMakeLists.txt"}};
    for (const Case& c : cases) {
        PlatformModule module;
        std::string error;
        EXPECT_FALSE(platform_module_open(c.path, module, &error));
        EXPECT_EQ(module.handle, nullptr);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

} // namespace
