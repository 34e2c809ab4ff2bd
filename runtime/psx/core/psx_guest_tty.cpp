#include "psx/core/psx_guest_tty.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kRingBytes = 65536;
constexpr uint32_t kLineMax = 256;

// The guest console's record: every character in a ring with their count, and the line being
// collected for the log.
struct GuestTtyRecord {
    uint64_t s_guest_tty_total = 0;
    char s_guest_tty_ring[kRingBytes];
    uint32_t s_guest_tty_line_len = 0;
    char s_guest_tty_line[kLineMax + 1];
};
constinit GuestTtyRecord s_tty{};

void flush_line() {
    s_tty.s_guest_tty_line[s_tty.s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_tty.s_guest_tty_line);
    s_tty.s_guest_tty_line_len = 0;
}

} // namespace

void psx_guest_tty_putchar(uint32_t value) {
    const char ch = static_cast<char>(value & 0xFF);
    s_tty.s_guest_tty_ring[s_tty.s_guest_tty_total % kRingBytes] = ch;
    ++s_tty.s_guest_tty_total;
    if (ch == '\n' || s_tty.s_guest_tty_line_len >= kLineMax) {
        flush_line();
        // A character that overflowed the line starts the next one; line ends do not.
        if (ch != '\n' && ch != '\r') s_tty.s_guest_tty_line[s_tty.s_guest_tty_line_len++] = ch;
    } else if (ch != '\r') {
        s_tty.s_guest_tty_line[s_tty.s_guest_tty_line_len++] = ch;
    }
}

size_t psx_guest_tty_snapshot(char* dest, size_t capacity, uint64_t* out_total) {
    if (out_total) *out_total = s_tty.s_guest_tty_total;
    const size_t n = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(capacity), s_tty.s_guest_tty_total, kRingBytes}));
    if (dest && n > 0) {
        const size_t start = static_cast<size_t>((s_tty.s_guest_tty_total - n) % kRingBytes);
        const size_t first = std::min(n, kRingBytes - start);
        std::memcpy(dest, s_tty.s_guest_tty_ring + start, first);
        std::memcpy(dest + first, s_tty.s_guest_tty_ring, n - first);
    }
    return n;
}

void psx_guest_tty_reset() {
    s_tty.s_guest_tty_total = 0;
    s_tty.s_guest_tty_line_len = 0;
}
