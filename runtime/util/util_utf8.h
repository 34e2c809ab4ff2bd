// The one UTF-8 decoder, and the strict UTF-8 check built on it.
#pragma once

#include <cstddef>
#include <string_view>

// The UTF-8 sequence that starts `text`: its length, with its value in *code, or 0 when its lead
// byte cannot start a sequence, a continuation byte is missing or the text ends inside it.
// Overlong forms, surrogates and values above U+10FFFF decode as they stand (util_utf8_valid
// refuses them).
size_t util_utf8_decode(std::string_view text, char32_t* code);

// Whether `text` is strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short.
bool util_utf8_valid(std::string_view text);
