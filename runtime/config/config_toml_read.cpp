/*
 * Gives the configuration readers shared TOML helpers for opening a file, folding case and
 * fetching hex values or tables. The hex readers return false for an absent key and leave their
 * output alone.
 */
#include "config/config_toml_read.h"

#include <stdexcept>
#include <system_error>

#include "config/config_game_config.h"
#include "util/util_toml.h"

namespace FenwarpV4 {

toml::value parse_toml_file(const std::filesystem::path& file) {
    std::error_code ec;
    // Some systems let a stream open a directory, so it is refused first; with ec, a missing file
    // falls through to the parser.
    if (std::filesystem::is_directory(file, ec))
        throw std::runtime_error("toml::parse: file open error -> " + file.string());
    return util_toml_parse_file(file);
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool read_hex_key(const toml::value& table, const char* key, const std::string& field,
                  uint32_t& out) {
    std::string text;
    if (!read_key(table, key, text)) return false;
    out = parse_hex(text, field);
    return true;
}

// Appends, so values already in out stay.
bool read_hex_list(const toml::value& table, const char* key, const std::string& field,
                   std::vector<uint32_t>& out) {
    std::vector<std::string> texts;
    if (!read_key(table, key, texts)) return false;
    for (const std::string& text : texts)
        out.push_back(parse_hex(text, field));
    return true;
}

bool has_table(const toml::value& table, const char* key) {
    return table.contains(key) && table.at(key).is_table();
}

// Null means absent; a present non-table throws, where has_table returns false. The pointer refers
// into table and must not outlive it.
const toml::value* find_table(const toml::value& table, const char* key) {
    if (!table.contains(key)) return nullptr;
    const toml::value& value = toml::find(table, key);
    value.as_table();
    return &value;
}

} // namespace FenwarpV4
