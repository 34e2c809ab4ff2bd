/*
 * Edits a settings file as text lines instead of re-serialising it, so comments and key order
 * outside the changed line survive. upsert_game_toml_controller_bool reads the whole file, finds
 * the [controller] section, then replaces the key, inserts it or appends a new section. The result
 * is parsed as TOML before the write, so the simple line matching need not be a full parser: an
 * edit that no longer parses is refused, not saved.
 */
#include "config/config_controller_upsert.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <toml.hpp>

#include "config/config_atomic_write.h"
#include "util/util_toml.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

// The text after leading blanks and tabs.
std::string_view after_blanks(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool is_header(const std::string& line) {
    const std::string_view rest = after_blanks(line);
    return !rest.empty() && rest.front() == '[';
}

// "[[controller]]" yields "[controller" because the first of each bracket is used, so an array of
// tables is not taken for the section.
std::string header_name(const std::string& line) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return line.substr(open + 1, close - open - 1);
}

bool is_blank(const std::string& line) {
    return after_blanks(line).empty();
}

bool read_whole_file(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    // On some platforms a folder opens as a stream, so it is refused explicitly.
    if (!in || fs::is_directory(path, ec)) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    // Line ends are normalised to LF, as the text-mode read of the game's own tools does.
    std::string raw = buffer.str();
    content.clear();
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) content += raw[i];
    return true;
}

bool parses_as_toml(const std::string& text, const fs::path& path) {
    try {
        util_toml_parse_text(text, path.string());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (key == nullptr || *key == '\0') return false;

    std::string content;
    std::error_code ec;
    // Looks at the link itself, so a dangling link counts as nothing there and starts from empty
    // content. A status that fails for another reason falls through to the read, which must then
    // succeed.
    const fs::file_status st = fs::symlink_status(path, ec);
    const bool nothing_there =
        st.type() == fs::file_type::not_found ||
        (st.type() == fs::file_type::symlink && !fs::exists(fs::status(path, ec)));
    if (!nothing_there && !read_whole_file(path, content)) return false;

    const std::string new_line = std::string(key) + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    std::istringstream split(content);
    for (std::string line; std::getline(split, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_blank(lines[i]) || !is_header(lines[i])) continue;
        if (header_name(lines[i]) == "controller") {
            header = i;
            break;
        }
    }

    std::string result;
    if (header == lines.size()) {
        result = content;
        if (!result.empty() && result.back() != '\n') result += '\n';
        result += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end]))
            ++end;
        const std::string with_space = std::string(key) + " =";
        const std::string without_space = std::string(key) + "=";
        bool replaced = false;
        size_t last_content = header;
        for (size_t i = header + 1; i < end; ++i) {
            if (is_blank(lines[i])) continue;
            // Counted before the comment test, so a trailing comment also keeps its place above an
            // inserted key. For "[controller]", "a = 1", "", "[video]" the new line goes in at
            // index 2, before the blank line.
            last_content = i;
            const std::string_view rest = after_blanks(lines[i]);
            if (replaced || rest.front() == '#') continue;
            // The "=" belongs to the prefix, so key "pad" does not match "pad_two = 1". A match
            // replaces the whole line, indentation and trailing comment included.
            if (rest.substr(0, with_space.size()) == with_space ||
                rest.substr(0, without_space.size()) == without_space) {
                lines[i] = new_line;
                replaced = true;
            }
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<long>(last_content) + 1, new_line);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) result += '\n';
            result += lines[i];
        }
        // getline drops the final line end, so it is put back when the content had one.
        if (!content.empty() && content.back() == '\n') result += '\n';
    }

    // A file the game.toml reader would then refuse is left as it was.
    if (!parses_as_toml(result, path)) return false;
    return psx::atomic_write_file(path, result, nullptr);
}

} // namespace FenwarpV4
