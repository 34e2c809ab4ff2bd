// The one strict UTF-8 check.
#pragma once

#include <string_view>

// Whether `text` is strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short.
bool util_utf8_valid(std::string_view text);
