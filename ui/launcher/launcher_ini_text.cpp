#include "launcher/launcher_ini_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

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
