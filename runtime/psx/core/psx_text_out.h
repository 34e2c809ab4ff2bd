// Bounded printf-style text assembly into a caller buffer, for the diagnostic JSON reports the
// probes hand to the debug server. Writing stops quietly at the buffer's end (the text is always
// NUL-terminated), so a report that does not fit is cut rather than overrunning memory. A null
// buffer (or size 0) only measures.
#pragma once

#include <cstddef>

class PsxTextOut {
  public:
    PsxTextOut(char* buffer, size_t size) : buf_(buffer), size_(size) {}
    // Appends formatted text; what does not fit is dropped.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // True while at least `margin` bytes (including the terminator) remain.
    bool room(size_t margin) const { return len_ + margin <= size_; }
    // What was written (without the terminator).
    int length() const { return static_cast<int>(len_); }
    // The length the whole text needs, also counting what was dropped.
    int needed() const { return static_cast<int>(needed_); }

  private:
    char* buf_;
    size_t size_;
    size_t len_ = 0;
    size_t needed_ = 0;
};
