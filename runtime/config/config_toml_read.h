// Small reading helpers shared by the game.toml readers of this folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

namespace FenwarpV4 {

// Parses a whole TOML file. A folder or an unopenable file fails with the library's own
// "file open error" text instead of being read as garbage.
toml::value parse_toml_file(const std::filesystem::path& file);

// ASCII-only lower-casing, byte by byte.
std::string lower_ascii(std::string text);

// Physical guest address: the segment bits cleared, so KUSEG/KSEG0/KSEG1 aliases meet.
constexpr uint32_t physical_address(uint32_t address) {
    return address & 0x1FFFFFFFu;
}

// Reads `key` as T when the table has it; returns whether it was present. Wrong types raise the
// TOML library's type error.
template <class T> bool read_key(const toml::value& table, const char* key, T& out) {
    if (!table.contains(key)) return false;
    out = toml::find<T>(table, key);
    return true;
}

// A hex-string key through parse_hex; returns whether it was present.
bool read_hex_key(const toml::value& table, const char* key, const std::string& field,
                  uint32_t& out);

// An array of hex strings, appended to `out` in file order; returns whether it was present.
bool read_hex_list(const toml::value& table, const char* key, const std::string& field,
                   std::vector<uint32_t>& out);

// Whether `table` holds `key` as a sub-table (a non-table value is not one).
bool has_table(const toml::value& table, const char* key);

// The sub-table `key` of `table`, or null when the key is absent. A value of another type raises
// the TOML library's type error.
const toml::value* find_table(const toml::value& table, const char* key);

} // namespace FenwarpV4
