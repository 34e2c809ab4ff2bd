// Value parsers shared by the manifest reader, the store and the archive installer: web links,
// semantic versions, hex byte texts, encodings, predicates, safe package-relative names, whole
// file reads and text fingerprints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace FenwarpV4 {

struct ModSemver {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

// True when the text begins with "https://" or "http://" (case-sensitive); nothing else is looked
// at.
bool valid_web_url(const std::string& text);

ModSemver parse_semver(const std::string& text);
// Negative, zero or positive; only the sign means anything.
int compare_semver(const std::string& a, const std::string& b);

// Whole file as raw bytes; at most 256 MiB.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

// SHA-256 of the text's bytes as 64 lowercase hexadecimal digits.
std::string fingerprint_text(const std::string& text);
std::string fingerprint_bytes(const std::vector<uint8_t>& bytes);
// Two lowercase hexadecimal digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// Exactly 64 characters of "0"-"9" and "a"-"f".
bool is_lower_sha256(const std::string& text);

// Whitespace and "_" are dropped; an even number of hex digits remains, or the parse fails.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out);
bool parse_value_encoding(const std::string& text, ModValueEncoding& out);
bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out);

// A package-relative name that stays inside its package: "/" and "\" both separate components.
bool safe_archive_name(const std::string& name);
// The normalised relative path of a name that passed `safe_archive_name`, with "\" turned into
// "/" so it joins as separate components on this host.
std::filesystem::path safe_archive_path(const std::string& name);

} // namespace FenwarpV4
