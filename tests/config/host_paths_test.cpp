/*
 * Pins path handling to one rule, that a leading slash means absolute, and checks that resolving
 * joins onto a base or the current directory without collapsing "..".
 */
#include "util/host_paths.h"

#include <gtest/gtest.h>

using namespace FenwarpV4;
namespace fs = std::filesystem;

TEST(HostPaths, AbsoluteRule) {
    struct Case {
        const char* path;
        bool absolute;
    };
    // Drive letters and backslashes do not make a path absolute.
    const Case cases[] = {
        {"/games/x", true}, {"//server/share", true}, {"/", true},        {"games", false},
        {"", false},        {"C:\\games", false},     {"C:games", false}, {"\\games", false},
        {"./x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(HostPaths, ResolveKeepsAbsoluteAndDotElements) {
    // fs::path compares element by element, so a collapsed ".." would fail here.
    EXPECT_EQ(host_resolve("/base", "/abs/../x"), fs::path("/abs/../x"));
    EXPECT_EQ(host_resolve("/base", "rel/../x"), fs::path("/base/rel/../x"));
    fs::path r = host_resolve("relbase", "file");
    EXPECT_TRUE(host_path_is_absolute(r));
    EXPECT_EQ(r, fs::current_path() / "relbase" / "file");
}

TEST(HostPaths, AbsoluteClearsTheErrorCode) {
    // Starts as a failure, so a call that left the code untouched would be caught.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(host_absolute("/a/b", ec), fs::path("/a/b"));
    EXPECT_FALSE(ec);
    EXPECT_EQ(host_absolute("a", ec), fs::current_path() / "a");
    EXPECT_FALSE(ec);
}
