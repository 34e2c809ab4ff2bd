/*
 * Builds report text in a caller's fixed buffer and writes finished data to disk with plain system
 * calls. The number and hexadecimal appenders format into small stack arrays and hand them to
 * bytes, which checks the room; hex_bytes checks for itself and writes directly. The file writer
 * goes through a temporary name, so a reader of the final path never meets a half-written report.
 */
#include "psx/trace/debug_report_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";
constexpr size_t kMaxPath = 512;

} // namespace

void ReportText::truncate(size_t length) {
    if (length < len_) {
        len_ = length;
        buf_[len_] = '\0';
    }
}

ReportText& ReportText::bytes(const char* text, size_t length) {
    // room needs the sum to stay strictly below the capacity, which keeps a byte for the NUL: a
    // buffer of 8 takes 7 characters.
    if (!room(length)) return *this;
    std::memcpy(buf_ + len_, text, length);
    len_ += length;
    buf_[len_] = '\0';
    return *this;
}

ReportText& ReportText::str(const char* text) {
    return bytes(text, std::strlen(text));
}

ReportText& ReportText::u64(uint64_t value) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are reversed below; testing at the end lets 0 print as "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return bytes(out, static_cast<size_t>(n));
}

ReportText& ReportText::i64(int64_t value) {
    if (value >= 0) return u64(static_cast<uint64_t>(value));
    const size_t mark = len_;
    str("-");
    if (len_ == mark) return *this;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude does not
    // fit in the signed type.
    u64(0 - static_cast<uint64_t>(value));
    // If the digits did not fit, the sign is taken back so that no lone "-" stays.
    if (len_ == mark + 1) truncate(mark);
    return *this;
}

ReportText& ReportText::hex_fixed(uint64_t value, int digits) {
    char out[20] = {'0', 'x'};
    for (int i = 0; i < digits; ++i)
        out[2 + i] = kHexUpper[(value >> (4 * (digits - 1 - i))) & 0xF];
    return bytes(out, static_cast<size_t>(2 + digits));
}

ReportText& ReportText::hex(uint64_t value) {
    int digits = 1;
    // The limit of 16 also prevents a shift by 64, which is undefined. For 0x1F0 the loop stops at
    // 3 digits.
    while (digits < 16 && (value >> (4 * digits)) != 0)
        ++digits;
    return hex_fixed(value, digits);
}

ReportText& ReportText::hex_bytes(const uint8_t* data, size_t count) {
    if (!room(count * 2)) return *this;
    for (size_t i = 0; i < count; ++i) {
        buf_[len_++] = kHexLower[data[i] >> 4];
        buf_[len_++] = kHexLower[data[i] & 0xF];
    }
    buf_[len_] = '\0';
    return *this;
}

ReportText& ReportText::escaped(const char* text, size_t max_out, bool blank_controls) {
    char out[1024];
    size_t n = 0;
    if (max_out > sizeof out) max_out = sizeof out;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool quote = c == '"' || c == '\\';
        const size_t need = quote ? 2 : 1;
        if (!quote && c < 0x20 && !blank_controls) continue;
        // The pair of backslash and character is tested as one, so an escape is never split. The
        // output stays below max_out: a limit of 4 yields at most 3 bytes.
        if (n + need >= max_out) break;
        if (quote) out[n++] = '\\';
        out[n++] = (blank_controls && c < 0x21) ? ' ' : static_cast<char>(c);
    }
    return bytes(out, n);
}

bool report_write_all(int fd, const char* data, size_t length) {
    size_t off = 0;
    while (off < length) {
        const ssize_t w = write(fd, data + off, length - off);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, otherwise the loop could spin forever.
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

bool report_write_file_atomic(const char* path, const char* data, size_t length, bool durable) {
    char tmp[kMaxPath];
    const size_t n = std::strlen(path);
    // The 5 bytes are ".tmp" and its NUL, so a path may have up to 507 characters.
    if (n + 5 > sizeof tmp) return false;
    std::memcpy(tmp, path, n);
    std::memcpy(tmp + n, ".tmp", 5);
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The flush must come before the rename, or a power loss could leave the new name on
    // incomplete data.
    const bool ok = report_write_all(fd, data, length) && (!durable || fsync(fd) == 0);
    // close stands first in the condition so that the descriptor is released even when writing
    // failed.
    if (close(fd) != 0 || !ok) {
        unlink(tmp);
        return false;
    }
    return rename(tmp, path) == 0;
}
