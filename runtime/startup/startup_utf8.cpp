/*
 * Decodes UTF-8 by hand into UTF-16, one code point at a time, and replaces malformed input
 * instead of failing. The public functions only work out where the input ends; the shared decoder
 * runs to that bound, so a NUL inside it is converted like any other character.
 */
#include "startup/startup_utf8.h"

#include <cstring>

namespace psx_win_utf8 {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kPlaneSize = 0x10000;

// UTF-8 bytes [text, end) to UTF-16, NULs kept.
std::u16string convert(const unsigned char* p, const unsigned char* end) {
    std::u16string out;
    while (p < end) {
        const unsigned char lead = *p++;
        int more = 0;
        char32_t cp = lead;
        char32_t min = 0;
        // The bytes C0, C1 and F5 to FF cannot start a valid sequence, so they reach the
        // replacement branch together with stray continuation bytes.
        if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, cp = lead & 0x07, min = 0x10000;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, cp = lead & 0x0F, min = 0x800;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, cp = lead & 0x1F, min = 0x80;
        } else if (lead >= 0x80) {
            out += kReplacement;
            continue;
        }
        bool valid = true;
        for (int i = 0; i < more; ++i) {
            // The offending byte is not consumed and is decoded next as a lead: E2 41 gives
            // U+FFFD, then A.
            if (p >= end || (*p & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (!valid || cp < min || cp > kMaxCodePoint ||
            (cp >= kSurrogateFirst && cp <= kSurrogateLast)) {
            out += kReplacement;
        } else if (cp >= kPlaneSize) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200 and so gives the pair D83D
            // DE00.
            cp -= kPlaneSize;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace

std::u16string from_utf8(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    return convert(p, p + std::strlen(text));
}

std::u16string multi_sz_from_utf8(const char* list) {
    if (list == nullptr) return std::u16string(2, u'\0');
    const char* p = list;
    while (*p != '\0')
        p += std::strlen(p) + 1;
    const auto* begin = reinterpret_cast<const unsigned char*>(list);
    std::u16string out = convert(begin, reinterpret_cast<const unsigned char*>(p) + 1);
    if (out.empty() || out.back() != u'\0') out += u'\0';
    // An empty list converts to a single NUL, so the second is added here.
    if (out.size() < 2 || out[out.size() - 2] != u'\0') out += u'\0';
    return out;
}

} // namespace psx_win_utf8
