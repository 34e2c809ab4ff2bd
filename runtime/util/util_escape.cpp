/*
 * Builds a copy of the text in which each byte below 0x20 becomes four characters and all others,
 * backslash and 0x7F included, pass unchanged.
 */
#include "util/util_escape.h"

#include <cstdio>

namespace {

constexpr unsigned char kFirstPrintable = 0x20;

} // namespace

std::string util_escape_controls(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < kFirstPrintable) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}
