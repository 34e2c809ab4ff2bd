// The lobby's emoji text: sequences become sprite characters when their sprite renders (a flag
// from a small sheet written by the test), failures are remembered, cut outputs never split a
// sprite character, and restoring gives back the original bytes.
#include "flag_sheet.h"
#include "screens/launcher_emoji.h"
#include "screens/launcher_statics.h"
#include "screens/lobby_emoji.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fenwarp_test::Sheet;

constexpr int32_t kPixels = 18;
constexpr size_t kWide = 64;
const std::string kFlagUs = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";
const std::string kFlagDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kSprite0 = "\xEE\x80\x80"; // U+E000
const std::string kSprite1 = "\xEE\x80\x81"; // U+E001

class LobbyEmoji : public ::testing::Test {
  protected:
    void SetUp() override {
        rui::emoji_reset_for_test();
        rui::emoji_sprites_reset_for_test();
        Sheet sheet(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                sheet.set('U', 'S', x, y, 10, 20, 30, 255);
                sheet.set('D', 'E', x, y, 40, 50, 60, 255);
            }
        ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir.path() / "flags.png").c_str()), 1);
        rui::emoji_set_pixel_size_for_test(kPixels);
    }
    void TearDown() override {
        rui::emoji_reset_for_test();
        rui::emoji_sprites_reset_for_test();
    }

    static std::string display(const std::string& text, size_t size = kWide) {
        std::string out(size, 'x');
        emoji_display(text.c_str(), out.data(), out.size());
        return out.c_str();
    }
    static std::string restore(const std::string& text) {
        char out[kEmojiRestoreSize];
        emoji_restore(text.c_str(), out);
        return out;
    }

    fenwarp_test::TempDir dir{"lobby_emoji"};
};

TEST_F(LobbyEmoji, DisplayConvertsRenderedSequencesOnly) {
    EXPECT_EQ(display("plain text"), "plain text");
    EXPECT_EQ(display(""), "");
    EXPECT_EQ(display("hi " + kFlagUs + "!"), "hi " + kSprite0 + "!");
    ASSERT_EQ(rui::g_emoji_sprites.size(), 1u);
    EXPECT_TRUE(rui::g_emoji_sprites[0].ready);
    EXPECT_TRUE(rui::g_emoji_atlas_dirty);
    EXPECT_EQ(rui::g_emoji_sprite_bytes, static_cast<size_t>(kPixels) * kPixels * 4);
    // The same sequence again reuses its sprite; a second flag gets the next character.
    EXPECT_EQ(display(kFlagDe + kFlagUs), kSprite1 + kSprite0);
    EXPECT_EQ(rui::g_emoji_sprites.size(), 2u);
    // No renderer for this one: it stays text, and the failure is remembered (one sprite, once).
    EXPECT_EQ(display(kGrin + kGrin), kGrin + kGrin);
    ASSERT_EQ(rui::g_emoji_sprites.size(), 3u);
    EXPECT_FALSE(rui::g_emoji_sprites[2].ready);
    EXPECT_EQ(display(kGrin), kGrin);
    EXPECT_EQ(rui::g_emoji_sprites.size(), 3u);
}

TEST_F(LobbyEmoji, PixelSizeZeroTurnsConversionOff) {
    rui::emoji_set_pixel_size_for_test(0);
    EXPECT_EQ(display("a" + kFlagUs), "a" + kFlagUs);
    EXPECT_TRUE(rui::g_emoji_sprites.empty());
}

TEST_F(LobbyEmoji, CutOutputNeverSplitsASpriteCharacter) {
    const std::string text = "hi " + kFlagUs + "!";
    const struct {
        size_t size;
        std::string expected;
    } cases[] = {
        {1, ""},
        {3, "hi"},
        {4, "hi "},
        {6, "hi "}, // the sprite's three bytes need a seventh for the terminator
        {7, "hi " + kSprite0},
        {8, "hi " + kSprite0 + "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(display(text, c.size), c.expected);
    }
    // An unconverted sequence is cut at the byte count, as plain text is.
    EXPECT_EQ(display("a" + kGrin, 4), "a" + kGrin.substr(0, 2));
    char untouched = 'x';
    emoji_display("abc", &untouched, 0);
    EXPECT_EQ(untouched, 'x');
    char empty[4] = "zzz";
    emoji_display(nullptr, empty, sizeof(empty));
    EXPECT_STREQ(empty, "");
}

TEST_F(LobbyEmoji, RestoreGivesBackTheOriginalBytes) {
    const std::string text = "hi " + kFlagUs + " and " + kFlagDe + kGrin + "!";
    EXPECT_EQ(restore(display(text)), text);
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {kSprite0 + kSprite1, kFlagUs + kFlagDe},
        {"\xEE\x80\x85", "\xEE\x80\x85"},              // a private-use character past the sprites
        {"\xEE\x80", "\xEE\x80"},                      // a cut lead copied alone
        {"\xEE" + kSprite0, "\xEE" + kFlagUs},         // a lone lead before a sprite
        {"\xC3\xA9" + kSprite1, "\xC3\xA9" + kFlagDe}, // other characters unchanged
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(restore(c.in), c.out);
    }
}

TEST_F(LobbyEmoji, RestoreStopsBeforeAPieceThatDoesNotFit) {
    // 1,020 bytes then a sprite whose text (8 bytes) would pass 1,023: it and the rest are dropped.
    const std::string head(kEmojiRestoreSize - 4, 'a');
    display(kFlagUs);
    EXPECT_EQ(restore(head + kSprite0 + "b"), head);
    const std::string full(kEmojiRestoreSize + 10, 'c');
    EXPECT_EQ(restore(full), full.substr(0, kEmojiRestoreSize - 1));
}

TEST_F(LobbyEmoji, SpriteLimitLeavesFurtherEmojiAsText) {
    for (size_t i = 0; i < kEmojiSpriteLimit; ++i) {
        rui::EmojiSprite filler;
        filler.text = "filler" + std::to_string(i);
        filler.glyph = static_cast<int32_t>(kEmojiGlyphBase + i);
        rui::g_emoji_sprites.push_back(filler);
    }
    EXPECT_EQ(display(kFlagUs), kFlagUs);
    EXPECT_EQ(rui::g_emoji_sprites.size(), kEmojiSpriteLimit);
    rui::g_emoji_sprites.resize(1);
    rui::g_emoji_sprite_bytes = 0x800000; // past the pixel budget
    EXPECT_EQ(display(kFlagUs), kFlagUs);
    EXPECT_EQ(rui::g_emoji_sprites.size(), 1u);
}

} // namespace
