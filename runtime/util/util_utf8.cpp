/*
 * Decodes one sequence at a time by matching its lead byte against a table, then checks whole
 * texts by decoding and dropping sequences until none is left. The decoder looks only at the
 * structure; the range rules live in the validity check.
 */
#include "util/util_utf8.h"

#include <cstdint>
#include <iterator>

namespace {

constexpr unsigned char kContinuation = 0x80, kContinuationMask = 0xC0, kContinuationBits = 0x3F;
constexpr int kContinuationShift = 6;
constexpr char32_t kLargest = 0x10FFFF, kFirstSurrogate = 0xD800, kLastSurrogate = 0xDFFF;

// The lead bytes of one- to four-byte sequences: the bits that tell the length, their value, and
// the payload bits that follow them.
struct Lead {
    unsigned char mask, value, bits;
    char32_t smallest; // the least value that needs this many bytes
};
constexpr Lead kLeads[] = {{0x80, 0x00, 0x7F, 0},
                           {0xE0, 0xC0, 0x1F, 0x80},
                           {0xF0, 0xE0, 0x0F, 0x800},
                           {0xF8, 0xF0, 0x07, 0x10000}};

} // namespace

size_t util_utf8_decode(std::string_view text, char32_t* code) {
    if (text.empty()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // The row index is also the number of continuation bytes that must follow.
    for (size_t extra = 0; extra < std::size(kLeads); ++extra) {
        const Lead& lead = kLeads[extra];
        if ((p[0] & lead.mask) != lead.value) continue;
        if (text.size() <= extra) return 0;
        char32_t value = p[0] & lead.bits;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & kContinuationMask) != kContinuation) return 0;
            // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
            value = value << kContinuationShift | (p[i] & kContinuationBits);
        }
        *code = value;
        return extra + 1;
    }
    return 0;
}

bool util_utf8_valid(std::string_view text) {
    while (!text.empty()) {
        char32_t code = 0;
        const size_t bytes = util_utf8_decode(text, &code);
        // The test for 0 must come first, as it keeps bytes - 1 inside the table. C0 80 decodes to
        // 0 from two bytes, below the 0x80 of its row, and is refused as overlong.
        if (bytes == 0 || code < kLeads[bytes - 1].smallest || code > kLargest ||
            (code >= kFirstSurrogate && code <= kLastSurrogate))
            return false;
        text.remove_prefix(bytes);
    }
    return true;
}
