/*
 * Reads byte by byte; an empty line or a last one without a line feed still counts.
 */
#include "lobby/lobby_text_lines.h"

bool lobby_read_line(std::FILE* file, std::string& line, size_t max_chars) {
    line.clear();
    int c = std::fgetc(file);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
        if (line.size() < max_chars) line.push_back(static_cast<char>(c));
    return true;
}
