#include "psx/core/psx_text_out.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void PsxTextOut::add(const char* format, ...) {
    if (len_ + 1 >= size_) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf_ + len_, size_ - len_, format, args);
    va_end(args);
    if (n > 0) len_ = std::min(size_ - 1, len_ + static_cast<size_t>(n));
}
