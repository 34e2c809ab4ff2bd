// Text translation: the text rules, the hexadecimal and key helpers, the table reader and the
// debug report, over guest RAM and VRAM in this process.
#include "core/core_test_support.h"
#include "psx/content/text_xlate.h"
#include "psx/content/text_xlate_state.h"
#include "psx/content/text_xlate_text.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An unreadable byte costs one space and reading resumes at the very next byte, so the output
// stays in step with the input: the four bytes of F0 9F 98 80 give four spaces, and a cut-off E3
// 80 gives two. A well-formed sequence joins its payload bits, as C3 A9 does: 3 << 6 | 0x29 =
// 0xE9.
TEST(XlateText, Utf8ReadingIsLenient) {
    struct Case {
        std::string text;
        std::vector<uint32_t> chars;
    } cases[] = {
        {"Hi", {'H', 'i'}},
        {"\xC3\xA9", {0xE9}},
        {"\xEF\xBC\xA1", {0xFF21}},
        {"\x80z", {' ', 'z'}},                      // stray continuation byte
        {"\xF0\x9F\x98\x80", {' ', ' ', ' ', ' '}}, // 4-byte lead not read
        {"\xC3", {' '}},                            // cut off by the end
        {"\xE3\x80", {' ', ' '}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlate_utf8_chars(c.text), c.chars) << c.text;
}

// Digits and the two letter cases are three separate runs, each counted up from its first code:
// '9' is 0x824F + 9 = 0x8258 and 'Z' is 0x8260 + 25 = 0x8279. A character that is already
// full-width, such as 0xFF21, gets the same code as its ASCII form. One without a mapping, such as
// '#' or 0xE9, becomes the full-width space 0x8140, so the text keeps its length.
TEST(XlateText, FullWidthCodes) {
    struct Case {
        uint32_t ch;
        uint16_t code;
    } cases[] = {{'0', 0x824F},    {'9', 0x8258},    {'A', 0x8260},  {'Z', 0x8279},
                 {'a', 0x8281},    {'z', 0x829A},    {'!', 0x8149},  {'?', 0x8148},
                 {'_', 0x8151},    {']', 0x816E},    {' ', 0x8140},  {'#', 0x8140},
                 {0xFF21, 0x8260}, {0x3000, 0x8140}, {0xE9, 0x8140}, {0x7F, 0x8140}};
    for (const Case& c : cases)
        EXPECT_EQ(xlate_fullwidth_code(c.ch), c.code) << c.ch;
}

TEST(XlateText, Layouts) {
    // With false each code is stored high byte first and control characters stay single bytes;
    // with true the code's low byte comes first.
    EXPECT_EQ(xlate_transcode("A\r\f\nB", false),
              (Bytes{0x82, 0x60, 0x0D, 0x0C, 0x0A, 0x82, 0x61}));
    EXPECT_EQ(xlate_transcode("A", true), (Bytes{0x60, 0x82}));
    // The width counts bytes, and only whole two-byte codes are written. Width 7 has room for
    // three codes, so "ABCD" loses its D; width 8 pads "AB" with two full-width spaces; width 5
    // leaves its odd byte out of the result, and width 1 holds no code.
    struct Label {
        std::string text;
        uint32_t width;
        Bytes bytes;
    } labels[] = {
        {"ABCD", 7, {0x60, 0x82, 0x61, 0x82, 0x62, 0x82}},
        {"AB", 8, {0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 0x40, 0x81}},
        {"AB", 5, {0x60, 0x82, 0x61, 0x82}},
        {"A", 1, {}},
    };
    for (const Label& l : labels)
        EXPECT_EQ(xlate_encode_label(l.text, l.width), l.bytes) << l.text << " " << l.width;
    // Here the control characters don't pass through as single bytes: after the A come the
    // halfwords 0xFC10, 0xFC30 and 0xFFFE, each low byte first.
    EXPECT_EQ(xlate_encode_message("A\r\f\n"),
              (Bytes{0x60, 0x82, 0x10, 0xFC, 0x30, 0xFC, 0xFE, 0xFF}));
}

TEST(XlateTables, HexadecimalAndKey) {
    // Digits are taken in pairs and a lone last digit is dropped, so "ABC" gives just AB. A
    // character that is no hexadecimal digit, even a space between pairs, empties the whole result
    // instead of cutting it short.
    struct Case {
        std::string hex;
        Bytes bytes;
    } cases[] = {{"", {}},      {"A", {}},  {"82a0", {0x82, 0xA0}}, {"ABC", {0xAB}},
                 {"AB CD", {}}, {"zz", {}}, {"abcdE", {0xAB, 0xCD}}};
    for (const Case& c : cases)
        EXPECT_EQ(text_xlate_hex_to_bytes(c.hex), c.bytes) << c.hex;
    EXPECT_EQ(text_xlate_hex_to_halfwords("11112222"), (std::vector<uint16_t>{0x1111, 0x2222}));
    // Halfwords are built low byte first: the bytes 34 12 make 0x1234. The value above reads the
    // same either way round, so this line is the one that pins the order.
    EXPECT_EQ(text_xlate_hex_to_halfwords("3412"), (std::vector<uint16_t>{0x1234}));
    // Three bytes are no whole number of halfwords, and the result is empty rather than the one
    // halfword that would fit.
    EXPECT_TRUE(text_xlate_hex_to_halfwords("111122").empty());
    const Bytes text = {0x82, 0xA0, 0x82, 0xA2};
    // The exact 64-bit values are pinned, so a change to the hash shows up here. Length 0 is valid
    // with a null pointer and has a key of its own, not 0.
    EXPECT_EQ(text_xlate_key(text.data(), text.size()), 0x8bd53861afcf9309ull);
    EXPECT_EQ(text_xlate_key(nullptr, 0), 0x14650FB0739D0383ull);
}

// Each case loads its own folder with an explicit language and capture off.
class XlateLoad : public ::testing::Test {
  protected:
    // Writes the same file name each time, so a later load in one test replaces the earlier
    // table's source before the reader starts again on the folder.
    nlohmann::json load(const std::string& files_toml, const char* lang = "en") {
        fenwarp_test::write_file(dir_ / "translations" / "t.toml", files_toml);
        text_xlate_init(dir_.path().c_str(), lang);
        return report("stats");
    }
    // A reply cut off by the buffer would not parse, and the exception from parse would fail the
    // test; hence the 1 MiB.
    nlohmann::json report(const char* sub) {
        std::vector<char> buffer(1 << 20);
        text_xlate_debug_json(sub, buffer.data(), static_cast<int>(buffer.size()));
        return nlohmann::json::parse(buffer.data());
    }
    // Members are built before the test body runs and destroyed after it, so both settings are in
    // place for each load and reload.
    core_test::ScopedEnv lang_{"PSX_LANG", nullptr};
    core_test::ScopedEnv capture_{"PSX_XLATE_CAPTURE", "0"};
    fenwarp_test::TempDir dir_{"xlate"};
};

// The limits are tested from both sides. A label at 0x807FFFFD with width 3 ends exactly at
// 0x80800000 and is kept; one at 0x807FFFFE with width 4 ends two bytes later and is refused. A
// patch at y = 511 fits with h = 1 but not with h = 2. Oversized numbers are chosen to look valid
// once cut to 32 bits: 4294967299 would become 3, the length of its source text, and 4294967297
// would become 1.
TEST_F(XlateLoad, ItemsAndTheirRefusals) {
    // The counts expected after loading. An entry with ram_addr counts twice, as a table entry and
    // as an in-place message, while a repeated src_hex counts once.
    struct Case {
        const char* name;
        std::string toml;
        int entries, labels, patches, inplace;
    } cases[] = {
        {"an entry", "[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n", 1, 0, 0, 0},
        {"no src_hex", "[[entry]]\nen = \"x\"\n", 0, 0, 0, 0},
        {"src_hex not a string", "[[entry]]\nsrc_hex = 5\nen = \"x\"\n", 0, 0, 0, 0},
        {"empty translation", "[[entry]]\nsrc_hex = \"4142\"\nen = \"\"\n", 0, 0, 0, 0},
        {"element not a table", "entry = [1, 2]\n", 0, 0, 0, 0},
        {"kind not an array", "entry = \"x\"\n", 0, 0, 0, 0},
        {"same text twice",
         "[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n"
         "[[entry]]\nsrc_hex = \"4142\"\nen = \"y\"\n",
         1, 0, 0, 0},
        {"label", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"414243\"\nen = \"x\"\n", 0, 1, 0,
         0},
        {"label address 0", "[[glyph_label]]\naddr = 0\nsrc_hex = \"41\"\nen = \"x\"\n", 0, 0, 0,
         0},
        {"label wider than its field",
         "[[glyph_label]]\naddr = 1\nwidth = 1\nsrc_hex = \"4142\"\nen = \"x\"\n", 0, 0, 0, 0},
        // A width that ran past 32 bits wrapped the range check round into RAM.
        {"label width past 32 bits",
         "[[glyph_label]]\naddr = 0x80100000\nwidth = 4294967299\nsrc_hex = \"414243\"\n"
         "en = \"x\"\n",
         0, 0, 0, 0},
        {"label wider than RAM",
         "[[glyph_label]]\naddr = 0x80100000\nwidth = 4294967295\nsrc_hex = \"414243\"\n"
         "en = \"x\"\n",
         0, 0, 0, 0},
        {"label past the end of RAM",
         "[[glyph_label]]\naddr = 0x807FFFFE\nwidth = 4\nsrc_hex = \"4142\"\nen = \"x\"\n", 0, 0, 0,
         0},
        {"label at the end of RAM",
         "[[glyph_label]]\naddr = 0x807FFFFD\nwidth = 3\nsrc_hex = \"414243\"\nen = \"x\"\n", 0, 1,
         0, 0},
        {"patch with en_hex",
         "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"1111\"\nen_hex = \"2222\"\n", 0,
         0, 1, 0},
        {"patch pixel count",
         "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"1111\"\nen_hex = \"2222\"\n", 0,
         0, 0, 0},
        {"patch below VRAM",
         "[[vram_patch]]\nx = 0\ny = 511\nw = 1\nh = 2\nsrc_hex = \"11112222\"\n"
         "en_hex = \"22223333\"\n",
         0, 0, 0, 0},
        {"in-place message", "[[entry]]\nsrc_hex = \"4142\"\nram_addr = 0x80100000\nen = \"x\"\n",
         1, 0, 0, 1},
        // Corners past the 32-bit limits once wrapped round into VRAM.
        {"patch corner past 32 bits",
         "[[vram_patch]]\nx = 2147483647\ny = 0\nw = 1\nh = 1\nsrc_hex = \"1111\"\n"
         "en_hex = \"2222\"\n",
         0, 0, 0, 0},
        {"patch place beyond 32 bits",
         "[[vram_patch]]\nx = 0\ny = 4294967296\nw = 1\nh = 1\nsrc_hex = \"1111\"\n"
         "en_hex = \"2222\"\n",
         0, 0, 0, 0},
        {"patch size beyond 32 bits",
         "[[vram_patch]]\nx = 0\ny = 0\nw = 4294967297\nh = 1\nsrc_hex = \"1111\"\n"
         "en_hex = \"2222\"\n",
         0, 0, 0, 0},
        {"patch at the far corner",
         "[[vram_patch]]\nx = 1023\ny = 511\nw = 1\nh = 1\nsrc_hex = \"1111\"\n"
         "en_hex = \"2222\"\n",
         0, 0, 1, 0},
        // Read outside the TOML library's buffers while it reported the bad text.
        {"literal text not UTF-8", "[[entry]]\nsrc_hex = \"4142\"\nen = '\xff'\n", 0, 0, 0, 0},
    };
    // The cases share one fixture, so a refused item after an accepted one also requires that
    // loading drops the previous table's counts.
    for (const Case& c : cases) {
        const nlohmann::json s = load(c.toml);
        EXPECT_EQ(s["table_entries"], c.entries) << c.name;
        EXPECT_EQ(s["glyph_labels"], c.labels) << c.name;
        EXPECT_EQ(s["vram_patches"], c.patches) << c.name;
        EXPECT_EQ(s["msg_inplace"], c.inplace) << c.name;
    }
}

TEST_F(XlateLoad, LanguageChoiceHasNoFallbackFromAPresentKey) {
    const std::string patch = "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"1111\"\n"
                              "fr_hex = \"zz\"\nen_hex = \"2222\"\n";
    // The French key is present but unreadable, so the patch is refused although en_hex is good.
    // German has no key at all, and that is when English steps in.
    EXPECT_EQ(load(patch, "fr")["vram_patches"], 0);
    EXPECT_EQ(load(patch, "de")["vram_patches"], 1);
    load("[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"414243\"\nfr = \"\\\"q\\\"\"\n"
         "en = \"x\"\n",
         "fr");
    // The label gave no width, so it takes the 3 bytes of its source text. The field "en" carries
    // the text of the chosen language, here the French one, and its quotes must survive JSON
    // escaping. The address is a string of hexadecimal digits without a prefix.
    const nlohmann::json labels = report("glyph");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]["width"], 3);
    EXPECT_EQ(labels[0]["en"], "\"q\"");
    EXPECT_EQ(labels[0]["addr"], "80100000");
}

TEST_F(XlateLoad, ReloadAndTruncatedReplies) {
    load("[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\n");
    EXPECT_EQ(report("reload"), (nlohmann::json{{"reloaded", true}, {"entries", 1}}));
    char small[8];
    // Eight bytes hold seven characters and the terminator, and the return value is the length
    // written, not the length the full reply would need.
    EXPECT_EQ(text_xlate_debug_json(nullptr, small, sizeof small), 7);
    EXPECT_STREQ(small, "{\"lang\"");
    // A missing buffer or zero capacity leaves no room even for a terminator, so the reply is 0.
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 8), 0);
    EXPECT_EQ(text_xlate_debug_json("stats", small, 0), 0);
}

} // namespace
