// The native text library: strict UTF-8, the catalog reader, the glyph encoder's layouts and the
// font composer's marks and refusals.
#include "content/native_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace FenwarpV4;

// The valid row mixes sequences of one to four bytes. The last three rows are well formed bit by
// bit but decode to forbidden values: E0 80 80 is an overlong zero, ED A0 80 is the surrogate
// D800, and F4 90 80 80 is 110000, just past the last code point 10FFFF.
TEST(NativeText, StrictUtf8) {
    struct Case {
        std::string text;
        const char* error; // null: valid
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", nullptr},
        {"\x80", "Invalid UTF-8 text"},
        {"\xC1\xBF", "Invalid UTF-8 text"},
        {"\xF5\x80\x80\x80", "Invalid UTF-8 text"},
        {"\xE2\x82", "Truncated UTF-8 text"},
        {"\xC3\x28", "Invalid UTF-8 continuation"},
        {"\xE0\x80\x80", "Invalid Unicode scalar"},
        {"\xED\xA0\x80", "Invalid Unicode scalar"},
        {"\xF4\x90\x80\x80", "Invalid Unicode scalar"},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> points;
        std::string error;
        // Both outputs are new for each row, so the next check also shows that a valid text leaves
        // the error empty.
        EXPECT_EQ(native_text_utf8(c.text, points, error), c.error == nullptr) << c.text;
        EXPECT_EQ(error, c.error == nullptr ? "" : c.error) << c.text;
    }
    std::vector<uint32_t> points;
    std::string error;
    ASSERT_TRUE(native_text_utf8("\xC3\xA9\xF0\x9F\x98\x80", points, error));
    // C3 A9 gives (3 << 6) + 0x29 = 0xE9. F0 9F 98 80 gives 0x1F000 + 0x600 = 0x1F600, one value
    // and not a surrogate pair.
    EXPECT_EQ(points, (std::vector<uint32_t>{0xE9, 0x1F600}));
}

// A complete entry that loads as it stands, so a test can spoil a single field and know what
// caused the refusal.
nlohmann::json entry(const std::string& id) {
    return {{"id", id},
            {"original", "x"},
            {"translation", "y"},
            {"source_sha256", std::string(64, 'a')}};
}

// Builds the catalog as JSON text, which is what load takes. The defaults are the accepted values;
// schema and language are parameters so that rows can break them.
std::string catalog(const std::vector<nlohmann::json>& entries, const nlohmann::json& schema = 1,
                    const std::string& language = "pt") {
    return nlohmann::json{
        {"schema", schema}, {"language", language}, {"entries", nlohmann::json(entries)}}
        .dump();
}

TEST(NativeText, CatalogRefusals) {
    nlohmann::json bad_sha = entry("s");
    // Still 64 hex digits, so only the capitals are wrong: the digest must be lower case.
    bad_sha["source_sha256"] = std::string(64, 'A');
    nlohmann::json no_translation = entry("t");
    // A missing translation is reported with the ID message, not with one of its own.
    no_translation.erase("translation");
    // An empty requested language accepts any catalog, but a catalog whose own language is empty
    // is refused even then. The last row is 0x800001 spaces, one byte over 8 MiB; it is not JSON
    // either, so the size must be checked before parsing.
    struct Case {
        const char* name;
        std::string json;
        std::string language;
        std::string error; // empty: loads
    } cases[] = {
        {"valid", catalog({entry("a"), entry("b")}), "pt", ""},
        {"any language", catalog({entry("a")}), "", ""},
        {"other language", catalog({entry("a")}), "en",
         "Expected native-text schema 1 and the selected language"},
        {"schema 2", catalog({entry("a")}, 2), "pt",
         "Expected native-text schema 1 and the selected language"},
        {"empty language", catalog({entry("a")}, 1, ""), "",
         "Expected native-text schema 1 and the selected language"},
        {"duplicate id", catalog({entry("a"), entry("a")}), "pt",
         "Invalid or duplicate translation ID: a"},
        {"id too long", catalog({entry(std::string(161, 'i'))}), "pt",
         "Invalid or duplicate translation ID: " + std::string(161, 'i')},
        {"no translation", catalog({no_translation}), "pt",
         "Invalid or duplicate translation ID: t"},
        {"capital SHA-256", catalog({bad_sha}), "pt", "Missing source SHA-256: s"},
        {"over 8 MiB", std::string(0x800001, ' '), "pt", "Translation catalog exceeds 8 MiB"},
    };
    for (const Case& c : cases) {
        NativeTextCatalog cat;
        std::string error;
        EXPECT_EQ(cat.load(c.json, c.language, error), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // A refused load keeps nothing, not even good entries read before the bad one, such as the
        // first "a" in the duplicate row.
        if (!c.error.empty()) {
            EXPECT_EQ(cat.size(), 0u) << c.name;
        }
    }
    NativeTextCatalog cat;
    std::string error;
    // Broken JSON must come back as false with some message and not as an exception. The wording
    // is left open.
    EXPECT_FALSE(cat.load("{", "", error));
    EXPECT_FALSE(error.empty());
    // Reuses the object whose load has just failed, which must not prevent a later good load.
    ASSERT_TRUE(cat.load(catalog({entry("a")}), "pt", error));
    ASSERT_NE(cat.find("a"), nullptr);
    EXPECT_EQ(cat.find("a")->translation, "y");
    EXPECT_EQ(cat.find("b"), nullptr);
}

TEST(NativeText, EncoderLayouts) {
    // Only a to z are mapped, as 0x10 to 0x29. The space comes from the layout instead, and U+00E9
    // is refused because it has no entry here.
    std::unordered_map<uint32_t, uint16_t> glyphs;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        glyphs[c] = static_cast<uint16_t>(0x10 + (c - 'a'));
    // Breaks are flags on the last glyph before them, and the space at a break is dropped. "abc
    // def" at width 5 splits after c: with two lines per page c becomes 0x0012 | 0x1000, with one
    // line it becomes 0x0012 | 0x2000. The final glyph carries 0x2000 and 0x4000 together, so f is
    // 0x6015. A form feed ends the page even when lines remain, and words longer than the width
    // are refused, not split.
    struct Case {
        std::string text;
        uint32_t width, lines;
        std::vector<uint16_t> glyphs;
        std::string error;
    } cases[] = {
        {"abc def", 5, 2, {0x0010, 0x0011, 0x1012, 0x0013, 0x0014, 0x6015}, ""},
        {"ab cd", 5, 2, {0x0010, 0x0011, 0x0001, 0x0012, 0x6013}, ""},
        {"abc def", 5, 1, {0x0010, 0x0011, 0x2012, 0x0013, 0x0014, 0x6015}, ""},
        {"ab\fcd", 5, 4, {0x0010, 0x2011, 0x0012, 0x6013}, ""},
        {" ab", 5, 2, {0x0010, 0x6011}, ""},
        {"abc\n", 5, 2, {}, "Translation ends with an empty line/page"},
        {"\nab", 5, 2, {}, "Empty translated line/page"},
        {"ab\n\ncd", 5, 2, {}, "Empty translated line/page"},
        {"abcdef", 5, 2, {}, "A translated word exceeds the native line width"},
        {"a abcdef", 5, 2, {}, "A translated word exceeds the native line width"},
        {"a\xC3\xA9", 5, 2, {}, "Unsupported native glyph U+00E9"},
        {"", 5, 2, {}, "Empty translated message"},
        {"ab", 0, 2, {}, "Invalid native text layout"},
        {"ab", 5, 129, {}, "Invalid native text layout"},
    };
    // The two leading zeros are the width and line count, which each row sets before encoding. The
    // last two are the glyph marks, off until the check after the loop.
    NativeTextLayout layout{0, 0, 0x0001, 0x1000, 0x2000, 0x4000, 0, 0};
    for (const Case& c : cases) {
        layout.line_width = c.width;
        layout.lines_per_page = c.lines;
        std::vector<uint16_t> out;
        std::string error;
        EXPECT_EQ(native_text_encode(c.text, glyphs, layout, out, error), c.error.empty())
            << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // On refusal only the message is checked, so nothing here says what the output then holds.
        if (c.error.empty()) {
            EXPECT_EQ(out, c.glyphs) << c.text;
        }
    }
    layout.line_width = 5;
    layout.lines_per_page = 2;
    layout.glyph_mark_a = 0x0100;
    layout.glyph_mark_b = 0x0200;
    std::vector<uint16_t> out;
    std::string error;
    ASSERT_TRUE(native_text_encode("a b", glyphs, layout, out, error));
    // Both marks are combined into each unit, the space included: 0x10 | 0x0300 = 0x0310, 0x01 |
    // 0x0300 = 0x0301, and the final b also gets 0x6000.
    EXPECT_EQ(out, (std::vector<uint16_t>{0x0310, 0x0301, 0x6311}));
    std::string long_text;
    for (int i = 0; i < 40000; ++i)
        long_text += i % 4 == 3 ? ' ' : 'a';
    // The widest layout used here, with words of three letters, so neither the layout check nor
    // the word check can fire and only the total length is at fault.
    layout.line_width = 1024;
    layout.lines_per_page = 128;
    EXPECT_FALSE(native_text_encode(long_text, glyphs, layout, out, error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
}

// An atlas of two 8 x 12 cells side by side; the source glyph is a bar of colour 1 (with one pixel
// of colour 2) in column 2, rows `top` to `bottom`.
NativeFontAtlas bar_atlas(uint32_t top, uint32_t bottom) {
    // Two pixels share a byte, so 16 x 12 pixels take 96 bytes and a row takes 8.
    NativeFontAtlas a{16, 12, 8, 12, std::vector<uint8_t>(16 * 12 / 2, 0)};
    // Byte 1 of a row holds columns 2 and 3, with column 2 in the low half. The bottom row is
    // included, and the top row is the one in colour 2.
    for (uint32_t y = top; y <= bottom; ++y)
        a.pixels[y * 8 + 1] = y == top ? 0x02 : 0x01;
    return a;
}

// The low half of a byte is the even column. Choosing by x alone works only when the atlas width
// is even, so that each row starts on a whole byte.
uint8_t pixel(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const uint8_t b = a.pixels[(y * a.width + x) / 2];
    return x % 2 == 0 ? b & 0x0F : b >> 4;
}

// An accent sits three and two rows above the glyph: a bar starting at row 4 gets marks in rows 1
// and 2. A bar from 1 to 7 has too little space and moves down two rows, ending at 9. The cedilla
// uses three rows below the glyph, so a bar ending at 9 of 0 to 11 is refused. Turning maps column
// 2 to 7 - 2 = 5 and row 5 to 11 - 5 = 6. Clearing four rows erases a bar in rows 2 to 3.
TEST(NativeText, ComposerMarks) {
    struct Case {
        const char* name;
        uint32_t top, bottom, mark, clear;
        std::vector<std::pair<uint32_t, uint32_t>> ink; // target cell pixels of colour 1
        std::string error;
    } cases[] = {
        {"acute", 4, 8, kNativeMarkAcute, 0, {{4, 1}, {5, 1}, {3, 2}, {4, 2}}, ""},
        {"grave", 4, 8, kNativeMarkGrave, 0, {{2, 1}, {3, 1}, {3, 2}, {4, 2}}, ""},
        {"circumflex", 4, 8, kNativeMarkCircumflex, 0, {{4, 1}, {5, 1}, {3, 2}, {6, 2}}, ""},
        {"tilde", 4, 8, kNativeMarkTilde, 0, {{3, 1}, {4, 1}, {7, 1}, {2, 2}, {5, 2}, {6, 2}}, ""},
        {"diaeresis for an unknown mark", 4, 8, 9, 0, {{2, 1}, {3, 1}, {6, 1}, {7, 1}}, ""},
        {"moved down for headroom", 1, 7, kNativeMarkAcute, 0, {{4, 0}, {2, 9}}, ""},
        {"cedilla", 2, 7, kNativeMarkCedilla, 0, {{4, 8}, {5, 9}, {4, 10}, {3, 10}}, ""},
        {"cedilla without room",
         2,
         9,
         kNativeMarkCedilla,
         0,
         {},
         "No native-font room for cedilla"},
        {"accent without headroom",
         0,
         11,
         kNativeMarkAcute,
         0,
         {},
         "No native-font headroom for accent"},
        {"turned", 2, 5, kNativeMarkTurned, 0, {{5, 6}, {5, 8}}, ""},
        {"blank after clearing", 2, 3, kNativeMarkAcute, 4, {}, "Source font glyph is blank"},
    };
    for (const Case& c : cases) {
        // Composing writes into the atlas, and an occupied target is refused, so each row needs a
        // new one.
        NativeFontAtlas a = bar_atlas(c.top, c.bottom);
        std::string error;
        EXPECT_EQ(native_font_compose(a, 0, 1, c.mark, error, c.clear), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The listed points are relative to the target cell, which starts at x = 8. Only those
        // pixels are checked; stray ink elsewhere would go unnoticed.
        for (const auto& [x, y] : c.ink)
            EXPECT_EQ(pixel(a, 8 + x, y), 1) << c.name << " at " << x << "," << y;
    }
}

TEST(NativeText, ComposerRefusals) {
    // Each row either alters the atlas through change or passes a bad argument. The atlas has
    // cells 0 and 1 only, so target 2 is outside, and using one cell as both source and target
    // gives the same message. Clearing 12 rows equals the cell height and is refused as an
    // argument, unlike the smaller clear that merely leaves a blank glyph.
    struct Case {
        const char* name;
        std::function<void(NativeFontAtlas&)> change;
        uint16_t source, target;
        uint32_t clear;
        std::string error;
    } cases[] = {
        {"odd width", [](NativeFontAtlas& a) { a.width = 15; }, 0, 1, 0,
         "Invalid native font atlas"},
        {"cell over 64", [](NativeFontAtlas& a) { a.cell_height = 65; }, 0, 1, 0,
         "Invalid native font atlas"},
        {"short pixels", [](NativeFontAtlas& a) { a.pixels.pop_back(); }, 0, 1, 0,
         "Invalid native font atlas"},
        {"target outside", [](NativeFontAtlas&) {}, 0, 2, 0, "Glyph cell outside native atlas"},
        {"same cell", [](NativeFontAtlas&) {}, 1, 1, 0, "Glyph cell outside native atlas"},
        {"clear every row", [](NativeFontAtlas&) {}, 0, 1, 12, "Glyph cell outside native atlas"},
        {"occupied", [](NativeFontAtlas& a) { a.pixels[12] = 0x10; }, 0, 1, 0,
         "Destination glyph cell is occupied"},
        {"small cell", [](NativeFontAtlas& a) { a.cell_height = 6; }, 0, 1, 0,
         "Native cell too small for an accent"},
    };
    for (const Case& c : cases) {
        NativeFontAtlas a = bar_atlas(1, 4);
        // In the occupied row, byte 12 is row 1, pixels 8 and 9, and 0x10 sets pixel 9. That is a
        // single pixel in the target cell, and it is enough to refuse.
        c.change(a);
        std::string error;
        EXPECT_FALSE(native_font_compose(a, c.source, c.target, kNativeMarkAcute, error, c.clear))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

} // namespace
