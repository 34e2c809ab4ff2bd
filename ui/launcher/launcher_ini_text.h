// Small text helpers shared by the launcher's binding files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a file's text as a line reader with a buffer of `max_piece` characters sees them:
// a longer line comes as several pieces. Line feeds are removed.
std::vector<std::string> launcher_ini_pieces(std::string_view text, size_t max_piece);
// The text without white space at both ends (or only at the start or the end).
std::string launcher_ini_trim(std::string_view s);
std::string launcher_ini_trim_left(std::string_view s);
std::string launcher_ini_trim_right(std::string_view s);
// ASCII lower case.
std::string launcher_ini_lower(std::string_view s);
// Copies `src` into `dst` of `size` bytes, cut to fit and NUL-terminated (nothing for size 0).
void launcher_ini_copy(char* dst, size_t size, std::string_view src);
