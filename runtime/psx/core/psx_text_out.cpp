/*
 * Formats each piece at the end of the text and counts its full length even when cut: ten
 * characters into size 8 give length 7, needed 10.
 */
#include "psx/core/psx_text_out.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void PsxTextOut::add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool has_room = buf_ != nullptr && len_ + 1 < size_;
    const int n = has_room ? std::vsnprintf(buf_ + len_, size_ - len_, format, args)
                           : std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n <= 0) return;
    needed_ += static_cast<size_t>(n);
    if (has_room) len_ = std::min(size_ - 1, len_ + static_cast<size_t>(n));
}
