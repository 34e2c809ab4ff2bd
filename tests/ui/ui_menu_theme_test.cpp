#include "menu/launcher_theme.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

LauncherTheme theme(const char* key) {
    LauncherTheme t;
    std::memset(&t, 0xA5, sizeof t); // every field must be written
    launcher_theme_by_name(&t, key);
    return t;
}

bool same(const LauncherTheme& a, const LauncherTheme& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(LauncherTheme, KeysChooseByFirstLettersWithoutRegardToCase) {
    const LauncherTheme def = theme(nullptr);
    EXPECT_FLOAT_EQ(def.accent.r, 0.604f);
    EXPECT_EQ(def.scanlines, 1);
    struct Case {
        const char* key;
        const char* same_as;
    };
    const Case cases[] = {
        {"", nullptr},        {"PLAYSTATION", nullptr}, {"SUPER NINTENDO", nullptr},
        {"N6X", nullptr},     {"MZ", nullptr},          {"GX", nullptr},
        {"gba", "GBA"},       {"GbA", "GBA"},           {"GBX", "gb"},
        {"n64", "N64"},       {"GEN", "genesis"},       {"psx", "PS"},
        {"marrowline", "MA"}, {"nes", "NES"},           {"gbc", "GBC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(same(theme(c.key), c.same_as ? theme(c.same_as) : def));
    }
    EXPECT_FALSE(same(theme("GBA"), def));
    EXPECT_FALSE(same(theme("GBX"), theme("GBC")));
    EXPECT_FLOAT_EQ(theme("GBX").accent.r, 0.545f);
    EXPECT_FLOAT_EQ(theme("GEN").accent.g, 0.635f);
    EXPECT_FLOAT_EQ(theme("nds").accent.g, 0.788f);
}

TEST(LauncherTheme, SharedFieldsAreFilledInEveryTheme) {
    for (const char* key : {"x", "ma", "ps", "gba", "gbc", "gb", "ge", "nds", "n64", "nes"}) {
        SCOPED_TRACE(key);
        const LauncherTheme t = theme(key);
        EXPECT_FLOAT_EQ(t.shadow.a, 0.18f);
        EXPECT_FLOAT_EQ(t.bg.a, 1.0f);
        EXPECT_FLOAT_EQ(t.row_height, 44.0f);
        EXPECT_FLOAT_EQ(t.focus_ring_width, 2.5f);
        EXPECT_FLOAT_EQ(t.good.g, 0.890f);
    }
    EXPECT_FLOAT_EQ(theme("psx").link.b, 1.0f);
    EXPECT_FLOAT_EQ(theme("marrowline").link.g, 0.420f);
    EXPECT_EQ(theme("marrowline").scanlines, 0);
}

} // namespace
