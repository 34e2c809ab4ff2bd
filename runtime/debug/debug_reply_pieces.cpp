/*
 * Formats text onto the end of a string, and writes a list into the open reply entry by entry,
 * refusing an entry once the text still to come might not fit.
 */
#include "debug/debug_reply_pieces.h"

#include "debug/debug_requests.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kLineFeed = 1;
constexpr size_t kCommaPiece = 2; // "," and its line feed
// Room for the numbers of the closing piece (counts written after the list).
constexpr size_t kClosingSlack = 64;

} // namespace

void text_appendf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        const size_t at = out.size();
        // vsnprintf also writes a terminator, so one extra byte is held for it and cut off again
        // below.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, args);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}

bool DebugPieceList::add(const std::string& entry) {
    const size_t comma = emitted_ ? kCommaPiece : 0;
    // With closing_ at 10, a second entry of 20 bytes asks for 2 + 20 + 1 + 10 + 1 + 64 = 98
    // bytes.
    if (!debug_reply_fits(comma + entry.size() + kLineFeed + closing_ + kLineFeed + kClosingSlack))
        return false;
    if (emitted_) debug_server_send_line(",");
    debug_server_send_line(entry.c_str());
    ++emitted_;
    return true;
}
