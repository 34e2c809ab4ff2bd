// A text builder for crash-path reports: it writes into a caller's fixed buffer, never allocates
// and uses no stdio, so it runs in signal context. A piece that does not fit entirely is dropped
// (the text stays as it was before it); the text is always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

class ReportText {
  public:
    ReportText(char* buffer, size_t capacity) : buf_(buffer), cap_(capacity) { buf_[0] = '\0'; }

    size_t length() const { return len_; }
    const char* data() const { return buf_; }
    // Cuts the text back to an earlier length.
    void truncate(size_t length);

    // Each call appends one whole piece or nothing.
    ReportText& str(const char* text);
    ReportText& bytes(const char* text, size_t length);
    ReportText& u64(uint64_t value);
    ReportText& i64(int64_t value);
    // "0x" and exactly `digits` upper-case digits ("0x%08X" for 8).
    ReportText& hex_fixed(uint64_t value, int digits);
    // "0x" and the digits without leading zeros ("0x%llX").
    ReportText& hex(uint64_t value);
    // Two lower-case digits per byte.
    ReportText& hex_bytes(const uint8_t* data, size_t count);
    // A text for a JSON string: `"` and `\` escaped, control characters dropped (or, with
    // `blank_controls`, every character below 0x21 written as a space), at most `max_out` bytes
    // of output.
    ReportText& escaped(const char* text, size_t max_out, bool blank_controls = false);

  private:
    bool room(size_t n) const { return len_ + n < cap_; }
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
};

// Writes `length` bytes to `path` through "<path>.tmp" (never through a symbolic link planted
// under that name), flushed to disk when `durable`, and a rename, with system calls only (usable
// in signal context). False when any step failed; the old file then stays whole.
bool report_write_file_atomic(const char* path, const char* data, size_t length,
                              bool durable = true);
// Writes all `length` bytes to `fd`, retrying interrupted and short writes; false on an error.
bool report_write_all(int fd, const char* data, size_t length);
