// Replacement names: parsing, validity, canonical printing, and the two VRAM hash helpers.
#include "content/texpack_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Already in canonical form, so it must print back unchanged. A P4 source 64 wide gives a width of
// 256, four pixels per 16-bit word, where the P8 rows give 128 and the C16 rows 64.
constexpr const char* kP4 = "texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15";

// Runs a name through the parser and back through the formatter. The two failure words differ, so
// a failing row shows which half refused.
std::string canonical(const std::string& name) {
    TexPackKey key;
    char out[kTexPackNameBytes] = {};
    if (texpack_parse_name(name.c_str(), &key) == 0) return "invalid";
    if (texpack_format_name(&key, out, sizeof out) == 0) return "unprintable";
    return out;
}

// Accepted spellings collapse to one form: lower-case hash digits become capitals, 064 becomes 64
// and a known image suffix is dropped, including .old.png and an upper-case .PNG.
TEST(TexPackName, NamesPrintTheirCanonicalFormOrAreRefused) {
    // Refused rows mostly change one thing in a good name. A hash must have exactly 16 digits, so
    // 15 and 17 both fail. P4 palette ranges stop at 15 and may not run backwards, as P9-3 does,
    // while P8 reaches 255. P4 needs a palette hash and range, and C16 must have neither. Sources
    // of 1025x1 and 1x513 exceed the 1024 x 512 VRAM.
    const struct {
        std::string name;
        std::string expect;
    } cases[] = {
        {kP4, kP4},
        {"texupload-P4-00000000000000ab-00000000000000cd-064x64-0-0-256x64-P0-15.webp", kP4},
        {std::string(kP4) + ".old.png", kP4},
        {std::string(kP4) + ".PNG", kP4},
        {std::string(kP4) + ".jpeg", kP4},
        {"texpage-STC16-00000000000000AB-256x256-0-0-256x256",
         "texpage-STC16-00000000000000AB-256x256-0-0-256x256"},
        {"texupload-P8-00000000000000AB-00000000000000CD-64x64-0-0-128x64-P0-255",
         "texupload-P8-00000000000000AB-00000000000000CD-64x64-0-0-128x64-P0-255"},
        {"texupload-STP8-00000000000000AB-00000000000000CD-64x64-0-0-128x64-P3-9",
         "texupload-STP8-00000000000000AB-00000000000000CD-64x64-0-0-128x64-P3-9"},
        {"texupload-P4-00000000000000AB-00000000000000CD-64X64-0-0-256x64-P0-15", "invalid"},
        {"texupload-STX-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-ST-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-p4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-P4-0000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-P4-000000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {std::string(kP4) + ".bmp", "invalid"},
        {std::string(kP4) + ".tga", "invalid"},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-16", "invalid"},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P9-3", "invalid"},
        {"texupload-C16-00000000000000AB-00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-P4-00000000000000AB-64x64-0-0-256x64", "invalid"},
        {"texupload-P4-00000000000000AB--00000000000000CD-64x64-0-0-256x64-P0-15", "invalid"},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x64-0x64-0-256x64-P0-15", "invalid"},
        {"texupload-P4-00000000000000AB-00000000000000CD-64x64-2-0-256x64-P0-15", "invalid"},
        {"texpage-P4-00000000000000AB-00000000000000CD-128x256-0-0-256x64-P0-15", "invalid"},
        {"texpage-P4-00000000000000AB-00000000000000CD-64x255-0-0-256x64-P0-15", "invalid"},
        {"texupload-C16-00000000000000AB-1025x1-0-0-1x1", "invalid"},
        {"texupload-C16-00000000000000AB-1x513-0-0-1x1", "invalid"},
        {"texupload-C16-00000000000000AB-64x64-0-0-65x64", "invalid"},
        {"TexUpload-C16-00000000000000AB-64x64-0-0-64x64", "invalid"},
        {"sub/texupload-C16-00000000000000AB-64x64-0-0-64x64", "invalid"},
        {std::string(200, 'a'), "invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canonical(c.name), c.expect) << c.name;
}

TEST(TexPackName, FailedParseLeavesTheKeyAndFormatNeedsRoom) {
    TexPackKey key;
    // A marker value: a failed parse must leave the caller's key untouched rather than half
    // filled.
    key.source_hash = 42;
    EXPECT_EQ(texpack_parse_name("readme.txt", &key), 0);
    EXPECT_EQ(key.source_hash, 42u);
    EXPECT_EQ(texpack_parse_name(nullptr, &key), 0);
    EXPECT_EQ(texpack_parse_name(kP4, nullptr), 0);

    ASSERT_EQ(texpack_parse_name(kP4, &key), 1);
    // These come from the 64x64, 256x64 and P0-15 parts of the name, and differ enough to expose
    // mixed-up fields.
    EXPECT_EQ(key.source_width, 64);
    EXPECT_EQ(key.width, 256);
    EXPECT_EQ(key.palette_max, 15);
    const size_t length = std::string(kP4).size();
    // One extra char for the terminating zero. That size is exactly enough, and a capacity of
    // length alone is refused rather than giving a truncated name.
    std::vector<char> buffer(length + 1);
    EXPECT_EQ(texpack_format_name(&key, buffer.data(), buffer.size()), 1);
    EXPECT_EQ(texpack_format_name(&key, buffer.data(), length), 0);
    EXPECT_EQ(texpack_format_name(&key, buffer.data(), 0), 0);
    // The key and buffer worked a moment ago, so the mode alone causes this refusal.
    key.mode = 3;
    EXPECT_EQ(texpack_format_name(&key, buffer.data(), buffer.size()), 0);
}

TEST(TexPackName, HashHelpersCoverTheWholeVramAndNothingBeyond) {
    // One word more than VRAM holds, so the oversized count below still describes memory the
    // vector owns.
    const std::vector<uint16_t> vram(kTexPackVramWords + 1, 0);
    EXPECT_EQ(texpack_hash_words_le(vram.data(), 0), 0x2D06800538D394C2ull);
    // With a count of 0 the pointer does not matter. Null with a count of 1 returns 0, the value
    // used for refusals.
    EXPECT_EQ(texpack_hash_words_le(nullptr, 0), 0x2D06800538D394C2ull);
    EXPECT_EQ(texpack_hash_words_le(nullptr, 1), 0u);
    EXPECT_NE(texpack_hash_words_le(vram.data(), kTexPackVramWords), 0u);
    EXPECT_EQ(texpack_hash_words_le(vram.data(), kTexPackVramWords + 1), 0u);

    const size_t words = kTexPackVramWords;
    EXPECT_EQ(texpack_hash_rect(vram.data(), words, 0, 0, 4, 16), 0x093C29F27ECFCF21ull);
    // The rectangle ends exactly on both edges, 1020 + 4 = 1024 and 496 + 16 = 512. It covers the
    // same 64 zero words as the one at the origin, so the hashes agree.
    EXPECT_EQ(texpack_hash_rect(vram.data(), words, 1020, 496, 4, 16), 0x093C29F27ECFCF21ull);
    // 1021 + 4 = 1025 passes the right edge, and the next line passes the bottom with 497 + 16 =
    // 513. Both are refused, not wrapped or clipped.
    EXPECT_EQ(texpack_hash_rect(vram.data(), words, 1021, 0, 4, 16), 0u);
    EXPECT_EQ(texpack_hash_rect(vram.data(), words, 0, 497, 4, 16), 0u);
    // The buffer must cover all of VRAM even when the rectangle itself would fit in less.
    EXPECT_EQ(texpack_hash_rect(vram.data(), words - 1, 0, 0, 4, 16), 0u);
    EXPECT_EQ(texpack_hash_rect(vram.data(), words, 0, 0, 0, 16), 0u);
    EXPECT_EQ(texpack_hash_rect(nullptr, words, 0, 0, 4, 16), 0u);
}

TEST(TexPackName, RectHashEqualsTheWordHashOfTheSameRows) {
    std::vector<uint16_t> vram(kTexPackVramWords);
    // The multiplier is odd, so the low 16 bits do not repeat within 65536 consecutive words. A
    // wrong row or column therefore changes the data being hashed.
    for (size_t i = 0; i < vram.size(); ++i)
        vram[i] = static_cast<uint16_t>(i * 2654435761u);
    // A rectangle wider than one staging chunk, taken row by row.
    constexpr unsigned kX = 3, kY = 5, kW = 1021, kH = 3;
    std::vector<uint16_t> rows;
    // Row 0 runs from word 5 * 1024 + 3 = 5123 up to 6144, the end of that VRAM line, since 3 +
    // 1021 = 1024. The three rows are joined without gaps, 3063 words in all.
    for (unsigned r = 0; r < kH; ++r)
        rows.insert(rows.end(), vram.begin() + (kY + r) * 1024 + kX,
                    vram.begin() + (kY + r) * 1024 + kX + kW);
    EXPECT_EQ(texpack_hash_rect(vram.data(), vram.size(), kX, kY, kW, kH),
              texpack_hash_words_le(rows.data(), rows.size()));
}

} // namespace
