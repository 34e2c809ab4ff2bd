/*
 * Splits the text of binding files into lines, joins lines again, and trims, parses, cleans and
 * copies single values. The functions share no state: they return new strings or write through the
 * caller's pointers. Joining ends each line with a line feed, so text split and joined again gains
 * a final one if it had none.
 */
#include "launcher/launcher_ini_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The cast is needed because std::isspace is undefined for negative values other than EOF, and
// bytes above 0x7F are negative where char is signed.
bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// `max_piece` must be at least 1, or `pos` would never advance. With 4, "abcdef\ngh" gives "abcd",
// "ef" and "gh". A line of exactly 4 characters is followed by an empty piece, because its line
// feed falls just outside the limit.
std::vector<std::string> launcher_ini_pieces(std::string_view text, size_t max_piece) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t limit = std::min(text.size(), pos + max_piece);
        const size_t nl = text.find('\n', pos);
        if (nl != std::string_view::npos && nl < limit) {
            pieces.emplace_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        } else {
            pieces.emplace_back(text.substr(pos, limit - pos));
            pos = limit;
        }
    }
    return pieces;
}

std::vector<std::string> launcher_ini_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The end of the text acts as a line feed, and `pos` then passes the size and ends the
        // loop. "a\n\nb" gives "a", "" and "b".
        if (nl == std::string_view::npos) nl = text.size();
        lines.emplace_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

std::string launcher_ini_join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out.append(line).append("\n");
    return out;
}

bool launcher_ini_decimal(std::string_view text, int* out) {
    // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the loop needs no
    // overflow check.
    constexpr size_t kMaxDigits = 9;
    if (text.empty() || text.size() > kMaxDigits) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

bool launcher_ini_lazy_path(const char** path, const char* fallback, const char* loaded_path,
                            bool loaded, size_t size, bool* reload) {
    if (*path == nullptr || (*path)[0] == '\0') *path = fallback;
    // A length equal to `size` is refused too, as the NUL needs a byte.
    if (std::strlen(*path) >= size) return false;
    *reload = !loaded || std::strcmp(loaded_path, *path) != 0;
    return true;
}

std::string launcher_ini_trim_left(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && is_space(s[b]))
        ++b;
    return std::string(s.substr(b));
}

std::string launcher_ini_trim_right(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && is_space(s[e - 1]))
        --e;
    return std::string(s.substr(0, e));
}

std::string launcher_ini_trim(std::string_view s) {
    return launcher_ini_trim_left(launcher_ini_trim_right(s));
}

std::string launcher_ini_blank_controls(std::string_view s) {
    std::string out(s);
    // Compared as unsigned, bytes from 0x80 up, such as those of UTF-8 names, are kept.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

std::string launcher_ini_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void launcher_ini_copy(char* dst, size_t size, std::string_view src) {
    if (dst == nullptr || size == 0) return;
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
