// Small text helpers shared by the launcher's binding files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a file's text as a line reader with a buffer of `max_piece` characters sees them:
// a longer line comes as several pieces. Line feeds are removed.
std::vector<std::string> launcher_ini_pieces(std::string_view text, size_t max_piece);
// The lines of a file's text, split at line feeds (which are removed); a last line without one
// counts too. Carriage returns stay.
std::vector<std::string> launcher_ini_lines(std::string_view text);
// The lines again, each ended by a line feed.
std::string launcher_ini_join_lines(const std::vector<std::string>& lines);
// A decimal number of at most nine digits and nothing else; false (and `out` untouched) otherwise.
bool launcher_ini_decimal(std::string_view text, int* out);
// For a binding file loaded on first use: the path asked for (`fallback` for null or empty) and
// whether the table must be loaded from it (nothing loaded yet, or another file). False when the
// path does not fit `size` bytes, since a cut path would name another file.
bool launcher_ini_lazy_path(const char** path, const char* fallback, const char* loaded_path,
                            bool loaded, size_t size, bool* reload);
// The text without white space at both ends (or only at the start or the end).
std::string launcher_ini_trim(std::string_view s);
std::string launcher_ini_trim_left(std::string_view s);
std::string launcher_ini_trim_right(std::string_view s);
// Device names and GUIDs become lines and section headers of the files: bytes below 0x20 and
// 0x7F would add lines of their own, so they are written as blanks.
std::string launcher_ini_blank_controls(std::string_view s);
// ASCII lower case.
std::string launcher_ini_lower(std::string_view s);
// Copies `src` into `dst` of `size` bytes, cut to fit and NUL-terminated (nothing for size 0).
void launcher_ini_copy(char* dst, size_t size, std::string_view src);
