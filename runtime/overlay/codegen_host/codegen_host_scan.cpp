/*
 * Picks two settings out of the game.toml text with plain prefix tests, and loads whole files for
 * such scans. Both scanners cut the text with split_lines and step over leading blanks before
 * comparing. The disc scan carries two flags from line to line, one for being in [game] and one
 * for being in the array, while the cache scan carries only its latest verdict. Nothing is kept
 * between calls.
 */
#include "overlay/codegen_host/codegen_host_scan.h"

#include "overlay/codegen_host/codegen_host_paths.h"
#include "overlay/codegen_host/codegen_host_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// The scanners read a file in lines of at most this many characters; a longer line goes on as
// the next one.
constexpr size_t kDiscLineChars = 1599;
constexpr size_t kCacheLineChars = 510;
constexpr size_t kDiscPathMax = 1023;

// An empty line yields an empty entry, and a final newline adds none. With a width of 1599, a line
// of 3200 characters becomes pieces of 1599, 1599 and 2.
std::vector<std::string> split_lines(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop == begin) lines.emplace_back();
        for (size_t at = begin; at < stop; at += width)
            lines.push_back(text.substr(at, std::min(width, stop - at)));
        begin = stop + 1;
    }
    return lines;
}

size_t skip_blanks(const std::string& line, size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}

bool is_absolute(const std::string& path) {
    return !path.empty() &&
           (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

} // namespace

std::vector<std::string> codegen_scan_disc_list(const std::string& text, const std::string& root) {
    std::vector<std::string> paths;
    bool in_game = false;
    bool in_array = false;
    for (const std::string& line : split_lines(text, kDiscLineChars)) {
        size_t at = skip_blanks(line, 0);
        if (!in_array) {
            if (at >= line.size() || line[at] == '#' || line[at] == '\r') continue;
            if (line[at] == '[') {
                in_game = line.compare(at, 6, "[game]") == 0;
                continue;
            }
            // A longer key such as discs_old passes this prefix test but fails the next one, which
            // wants '=' after the blanks.
            if (!in_game || line.compare(at, 5, "discs") != 0) continue;
            at = skip_blanks(line, at + 5);
            if (at >= line.size() || line[at] != '=') continue;
            // From here on headers and keys are not looked for: later lines count as array content
            // until a ']' outside quotes or the end of the text.
            in_array = true;
            ++at;
        }
        bool done = false;
        for (; at < line.size(); ++at) {
            if (line[at] == '#') break;
            if (line[at] == ']') {
                done = true;
                break;
            }
            if (line[at] != '"') continue;
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos) break; // an unclosed string is dropped
            const std::string path = line.substr(at + 1, close - at - 1);
            if (path.size() <= kDiscPathMax && paths.size() < kCodegenMaxDiscs)
                paths.push_back(path);
            // Jumping to the closing quote keeps a '#' or ']' inside a path from ending the line
            // or the array.
            at = close;
        }
        if (done) break;
    }
    for (std::string& path : paths) {
        std::string joined;
        if (!is_absolute(path) && codegen_join_path(joined, kCodegenRootBytes, root, path))
            path = joined;
    }
    return paths;
}

bool codegen_scan_overlay_cache(const std::string& text) {
    bool on = false;
    for (const std::string& line : split_lines(text, kCacheLineChars)) {
        size_t at = skip_blanks(line, 0);
        // compare accepts a start equal to the line's length, so an empty line just fails to
        // match. Table headers are ignored, so the key counts in whichever table it stands.
        if (line.compare(at, 13, "overlay_cache") != 0) continue;
        at = skip_blanks(line, at + 13);
        if (at >= line.size() || line[at] != '=') continue;
        at = skip_blanks(line, at + 1);
        on = line.compare(at, 4, "true") == 0;
    }
    return on;
}

std::string codegen_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
