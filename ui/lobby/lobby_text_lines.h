// Line reading for the lobby's small text files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the next line (without its line feed) into `line`, keeping at most `max_chars`
// characters; the rest of a longer line is skipped, so its tail is never read as a line of its
// own. False at the end of the file.
bool lobby_read_line(std::FILE* file, std::string& line, size_t max_chars);
