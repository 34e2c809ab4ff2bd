// Restarting the program with its own arguments (the in-game menu's relaunch for restart-only
// settings), and the command-line quoting that writes an argument list as one text.
#pragma once

#include <cstddef>

// Writes `arg` (null counts as empty) in command-line form into `dst`: copied as it is when it
// is non-empty and holds no blank or double quote, else wrapped in double quotes with the
// backslashes before a quote or the closing quote doubled and the quotes escaped. Returns the
// length of the whole quoted form; with `dst` null it only measures, else it writes at most
// `cap - 1` characters and terminates the text when `cap` is above 0.
size_t psx_win_cmdline_quote(const char* arg, char* dst, size_t cap);

// Every argument quoted, one space between them, in a buffer the caller frees with free(); an
// empty text for `argc` of 0 or less; null when memory runs out.
char* psx_win_cmdline_join(int argc, const char* const* argv);

// Starts the program again with these arguments in place of this process; returns -1 (errno set)
// only when that failed, and the caller reports it.
int psx_relaunch_self(int argc, const char* const* argv);
