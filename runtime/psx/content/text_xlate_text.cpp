/*
 * Turns translated text into the two-byte full-width codes the game reads. Every encoder first
 * splits the string into characters with the UTF-8 reader, then gets each code by arithmetic for
 * digits and letters or from a small table for punctuation. They differ in their treatment of
 * control characters: messages write marks, transcoding keeps single bytes, and labels turn them
 * into spaces.
 */
#include "psx/content/text_xlate_text.h"

namespace {

constexpr uint16_t kFullwidthSpace = 0x8140;
constexpr uint32_t kFullwidthFirst = 0xFF01;
constexpr uint32_t kFullwidthLast = 0xFF5E;
constexpr uint32_t kFullwidthOffset = 0xFEE0;
constexpr uint32_t kIdeographicSpace = 0x3000;
constexpr uint32_t kAsciiEnd = 0x7F;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kLineFeed = 0x0A;
// The game's text marks, as 16-bit values written low byte first.
constexpr uint16_t kMarkCarriageReturn = 0xFC10;
constexpr uint16_t kMarkFormFeed = 0xFC30;
constexpr uint16_t kMarkLineFeed = 0xFFFE;

struct Punct {
    char ch;
    uint16_t code;
};
// ASCII characters absent here, such as '#' and '~', come out as the full-width space.
constexpr Punct kPunct[] = {
    {'!', 0x8149}, {'"', 0x8168}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
    {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
    {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181},
    {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {']', 0x816E}, {'_', 0x8151},
};

uint32_t fold_to_ascii(uint32_t ch) {
    // U+FF21 minus 0xFEE0 is 0x41, so a full-width 'A' takes the same path as a plain one.
    if (ch >= kFullwidthFirst && ch <= kFullwidthLast) ch -= kFullwidthOffset;
    if (ch == kIdeographicSpace) ch = ' ';
    // Controls below 0x20 pass through; the lookup then finds no match for them and yields the
    // space.
    return ch >= kAsciiEnd ? ' ' : ch;
}

void put_low_first(std::vector<uint8_t>& out, uint16_t code) {
    out.push_back(static_cast<uint8_t>(code & 0xFF));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

} // namespace

uint16_t xlate_fullwidth_code(uint32_t ch) {
    ch = fold_to_ascii(ch);
    // Codes are consecutive within each of the three ranges: '7' gives 0x824F + 7 = 0x8256.
    if (ch >= '0' && ch <= '9') return static_cast<uint16_t>(0x824F + (ch - '0'));
    if (ch >= 'A' && ch <= 'Z') return static_cast<uint16_t>(0x8260 + (ch - 'A'));
    if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(0x8281 + (ch - 'a'));
    for (const Punct& p : kPunct)
        if (static_cast<uint32_t>(p.ch) == ch) return p.code;
    return kFullwidthSpace;
}

std::vector<uint32_t> xlate_utf8_chars(const std::string& text) {
    std::vector<uint32_t> out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < n) {
            out.push_back((b & 0x1Fu) << 6 | (static_cast<uint8_t>(text[i + 1]) & 0x3Fu));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < n) {
            // The mask drops the lead byte's marker bits after the shift: E3 80 80 gives 0xE3000 &
            // 0xFFFF = 0x3000, the ideographic space.
            out.push_back((static_cast<uint32_t>(b) << 12 & 0xFFFFu) |
                          (static_cast<uint8_t>(text[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<uint8_t>(text[i + 2]) & 0x3Fu));
            i += 3;
        } else {
            // Advancing one byte at a time means a four-byte sequence becomes four spaces, one for
            // each of its bytes.
            out.push_back(' ');
            ++i;
        }
    }
    return out;
}

std::vector<uint8_t> xlate_transcode(const std::string& text, bool low_first) {
    std::vector<uint8_t> out;
    for (uint32_t ch : xlate_utf8_chars(text)) {
        // Must come before the lookup, which would turn these three into full-width spaces.
        if (ch == kCarriageReturn || ch == kFormFeed || ch == kLineFeed) {
            out.push_back(static_cast<uint8_t>(ch));
            continue;
        }
        const uint16_t code = xlate_fullwidth_code(ch);
        if (low_first) {
            put_low_first(out, code);
        } else {
            out.push_back(static_cast<uint8_t>(code >> 8));
            out.push_back(static_cast<uint8_t>(code & 0xFF));
        }
    }
    return out;
}

void xlate_pad_fullwidth(std::vector<uint8_t>& bytes, size_t limit) {
    while (bytes.size() + 2 <= limit)
        put_low_first(bytes, kFullwidthSpace);
}

std::vector<uint8_t> xlate_encode_label(const std::string& text, uint32_t width) {
    const size_t even = width & ~1u;
    std::vector<uint8_t> out;
    for (uint32_t ch : xlate_utf8_chars(text)) {
        // Both sizes are even, so this is reached only when the label is exactly full and needs no
        // padding; a width of 9 holds four codes.
        if (out.size() + 2 > even) return out;
        put_low_first(out, xlate_fullwidth_code(ch));
    }
    xlate_pad_fullwidth(out, even);
    return out;
}

bool xlate_append_mark(std::vector<uint8_t>& bytes, uint32_t control) {
    if (control == kCarriageReturn)
        put_low_first(bytes, kMarkCarriageReturn);
    else if (control == kFormFeed)
        put_low_first(bytes, kMarkFormFeed);
    else if (control == kLineFeed)
        put_low_first(bytes, kMarkLineFeed);
    else
        return false;
    return true;
}

std::vector<uint8_t> xlate_encode_message(const std::string& text) {
    std::vector<uint8_t> out;
    // The mark has to be tried first, since the lookup accepts any character: "A" and a line feed
    // give 60 82 FE FF.
    for (uint32_t ch : xlate_utf8_chars(text))
        if (!xlate_append_mark(out, ch)) put_low_first(out, xlate_fullwidth_code(ch));
    return out;
}
