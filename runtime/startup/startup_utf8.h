// UTF-8 texts in the UTF-16 form that wide file and dialog interfaces take.
#pragma once

#include <string>

namespace psx_win_utf8 {
// The UTF-16 form of a NUL-terminated UTF-8 text; empty for null or empty. Invalid sequences
// become U+FFFD.
std::u16string from_utf8(const char* text);
// A list of NUL-terminated texts ending with an empty one (two NULs in a row) in UTF-16, NULs
// included; always ends with two NULs. Null gives two NULs.
std::u16string multi_sz_from_utf8(const char* list);
} // namespace psx_win_utf8
