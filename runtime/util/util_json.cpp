/*
 * Wraps text in quotes in one pass over its bytes, escaping as it goes; bytes from 0x80 up pass
 * through, so UTF-8 input stays UTF-8.
 */
#include "util/util_json.h"

#include <cstdio>

namespace {
constexpr unsigned char kFirstPrintable = 32;
} // namespace

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < kFirstPrintable) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
