// The emoji scanner's corner cases and the flag sheet's cutting and scaling, with small sheets
// written into the test's own folder.
#include "flag_sheet.h"
#include "screens/launcher_emoji.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fenwarp_test::Sheet;

class Emoji : public ::testing::Test {
  protected:
    void SetUp() override { rui::emoji_reset_for_test(); }
    void TearDown() override { rui::emoji_reset_for_test(); }

    fenwarp_test::TempDir dir{"emoji"};
};

TEST_F(Emoji, ScanArguments) {
    const std::string text = "ab\xF0\x9F\x98\x80";
    size_t start = 9, len = 9;
    EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &start, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, nullptr, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, &start, nullptr), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), text.size(), &start, &len), 0);
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 100, &start, &len), 0);
    ASSERT_EQ(recomp_emoji_scan(text.data(), text.size(), 1, &start, &len), 1);
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(len, 4u);
    // A search that begins inside a sequence steps over its continuation bytes.
    EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 3, &start, &len), 0);
    // `len` bounds the search even when the text goes on.
    EXPECT_EQ(recomp_emoji_scan(text.data(), 5, 0, &start, &len), 0);
}

TEST_F(Emoji, ScanElements) {
    const struct {
        std::string text;
        size_t start;
        size_t length; // 0: none
    } cases[] = {
        {"#\xE2\x83\xA3", 0, 4},                             // keycap without the selector
        {"*\xEF\xB8\x8F", 0, 0},                             // a selector but no keycap mark
        {"\xE2\x98\x80\xEF\xB8\x8F", 0, 6},                  // sun, text by default, as emoji
        {"\xE2\x8C\x9A", 0, 3},                              // watch, emoji by default
        {"\xF0\x9F\x8F\xBB\xF0\x9F\x8F\xBB", 0, 4},          // a skin tone does not take another
        {"\xE2\x9C\x8C\xEF\xB8\x8F\xF0\x9F\x8F\xBD", 0, 10}, // victory hand, selector, tone
        {"\xE2\x9C\x8C\xF0\x9F\x8F\xBD", 3, 4},              // without the selector: the tone alone
        {"\xF0\x9F\x98\x80\xE2\x80\x8D\xE2\x80\x8D\xF0\x9F\x98\x80", 0, 4}, // double joiner
        {"\xF0\x9F\x98\x80\xE2\x80\x8D"
         "a",
         0, 4},             // a joiner before plain text
        {"\xC2\xA9", 0, 0}, // copyright sign as text
    };
    for (const auto& c : cases) {
        size_t start = 0, len = 0;
        const int found = recomp_emoji_scan(c.text.data(), c.text.size(), 0, &start, &len);
        EXPECT_EQ(found, c.length ? 1 : 0) << c.text;
        if (found && c.length) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(len, c.length) << c.text;
        }
    }
}

TEST_F(Emoji, FlagCode) {
    char a = 0, b = 0;
    EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, &a, &b), 1);
    EXPECT_EQ(std::string() + a + b, "DE");
    EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, nullptr, nullptr), 1);
    EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xA9\xF0\x9F\x87\xC0", 8, &a, &b), 0);
    EXPECT_EQ(recomp_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

TEST_F(Emoji, NoSheet) {
    EXPECT_EQ(recomp_emoji_flags_available(), 0);
    EXPECT_EQ(recomp_emoji_flags_has('U', 'S'), 0);
    EXPECT_EQ(recomp_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(recomp_emoji_flags_load(""), 0);
    EXPECT_EQ(recomp_emoji_flags_load((dir / "missing.png").string().c_str()), 0);
    RecompEmojiImage image{7, 7, nullptr};
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 16, &image), 0);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x98\x80", 4, 16, &image), 0);
    EXPECT_EQ(recomp_emoji_render_freetype(), 0);
    EXPECT_STREQ(recomp_emoji_freetype_name(), "none");
    EXPECT_STREQ(recomp_emoji_backend_name(), "none");
    recomp_emoji_free(nullptr);
}

TEST_F(Emoji, FlagIsAnAlphaWeightedAverage) {
    Sheet sheet(2, 2);
    sheet.set('G', 'B', 0, 0, 200, 0, 0, 255);
    sheet.set('G', 'B', 1, 0, 0, 0, 200, 85); // a third as opaque
    sheet.set('G', 'B', 0, 1, 90, 90, 90, 0); // transparent: its colour does not count
    ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir / "flags.png").c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_has('g', 'b'), 1);
    EXPECT_EQ(recomp_emoji_flags_has('B', 'G'), 0);
    EXPECT_EQ(recomp_emoji_flags_has('G', '1'), 0);
    RecompEmojiImage image{};
    ASSERT_EQ(recomp_emoji_flags_render('g', 'b', 1, &image), 1);
    ASSERT_EQ(image.width, 1);
    ASSERT_EQ(image.height, 1);
    // Colour: (200 * 1 + 0 * 1/3) / (4/3) = 150 red, (200 / 3) / (4/3) = 50 blue; alpha (4/3) / 4.
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + 4),
              (std::vector<uint8_t>{150, 0, 50, 85}));
    recomp_emoji_free(&image);
    EXPECT_EQ(image.pixels, nullptr);
    // Scaled up, each output pixel takes one source pixel; the empty one is transparent black.
    ASSERT_EQ(recomp_emoji_flags_render('G', 'B', 4, &image), 1);
    EXPECT_EQ(image.width, 4);
    const uint8_t* bottom_left = image.pixels + (3 * 4 + 0) * 4;
    EXPECT_EQ(std::vector<uint8_t>(bottom_left, bottom_left + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    recomp_emoji_free(&image);
}

TEST_F(Emoji, FlagRenderRefusals) {
    Sheet sheet(4, 3);
    sheet.set('U', 'S', 0, 0, 1, 2, 3, 255);
    ASSERT_EQ(recomp_emoji_flags_load(sheet.write(dir / "flags.png").c_str()), 1);
    RecompEmojiImage image{};
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 0, &image), 0);
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 16, nullptr), 0);
    EXPECT_EQ(recomp_emoji_flags_render('U', '?', 16, &image), 0);
    EXPECT_EQ(recomp_emoji_flags_render('U', 'T', 16, &image), 0); // an empty cell
    // A size whose image would be larger than the launcher decodes.
    EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 1 << 30, &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    // Through the renderer: the flag's bytes, at 3 pixels: 4 x 3.
    ASSERT_EQ(recomp_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 3, &image), 1);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    recomp_emoji_free(&image);
    EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB9", 8, 3, &image), 0);
    EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 0, 3, &image), 0);
}

TEST_F(Emoji, JpegSheetIsRefused) {
    // A file that is no PNG, however it starts otherwise.
    fenwarp_test::write_file(dir / "flags.png", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF");
    EXPECT_EQ(recomp_emoji_flags_load((dir / "flags.png").string().c_str()), 0);
    EXPECT_EQ(recomp_emoji_flags_available(), 0);
}

} // namespace
