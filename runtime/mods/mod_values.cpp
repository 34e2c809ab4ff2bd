/*
 * Parses and checks short texts, reads files and computes fingerprints; the functions keep no
 * state between calls. Version order rests on parse_semver, with byte order for texts that are not
 * versions. Both fingerprint functions return the digest as hex_bytes spells it, which is the form
 * is_lower_sha256 accepts. Archive names share one normalisation, so a caller tests a name with
 * safe_archive_name first and then builds the path with safe_archive_path.
 */
#include "mods/mod_values.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "util/psx_hash.h"

namespace FenwarpV4 {

namespace {

// 256 MiB; a file of exactly this size is still read.
constexpr uint64_t kMaxFileBytes = 268435456;

// Digits only, so a sign, a space or an empty text fails; leading zeros pass, and "007" gives 7. A
// number above 9223372036854775807 fails instead of wrapping, and `out` changes only on success.
bool parse_component(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        if (__builtin_mul_overflow(value, int64_t{10}, &value) ||
            __builtin_add_overflow(value, int64_t{c - '0'}, &value))
            return false;
    }
    out = value;
    return true;
}

int compare_bytes(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on the text alone and looks at no file or link: a\.\b//c becomes a/b/c, and a/../b becomes
// b.
std::string normalised_generic(const std::string& name) {
    std::string generic = name;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    return std::filesystem::path(generic).lexically_normal().generic_string();
}

} // namespace

// Compares just the prefix, in lower case; what follows it is not looked at.
bool valid_web_url(const std::string& text) {
    return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

ModSemver parse_semver(const std::string& text) {
    ModSemver result;
    std::string core = text;
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
        core = text.substr(0, dash);
        result.prerelease = text.substr(dash + 1);
    }
    const size_t first = core.find('.');
    if (first == std::string::npos) return result;
    const size_t second = core.find('.', first + 1);
    if (second == std::string::npos) return result;
    if (!parse_component(core.substr(0, first), result.major) ||
        !parse_component(core.substr(first + 1, second - first - 1), result.minor) ||
        !parse_component(core.substr(second + 1), result.patch))
        return result;
    result.valid = true;
    return result;
}

// Numbers decide first, so 1.9.0 is below 1.10.0; then a release is above its prereleases, as
// 1.0.0 is above 1.0.0-rc. If either text is not a version, both are compared as bytes.
int compare_semver(const std::string& a, const std::string& b) {
    const ModSemver va = parse_semver(a);
    const ModSemver vb = parse_semver(b);
    if (!va.valid || !vb.valid) return compare_bytes(a, b);
    if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
    if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
    if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
    if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
    return compare_bytes(va.prerelease, vb.prerelease);
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        if (error) *error = "cannot read " + path.string();
        return false;
    }
    // Checked before the buffer is sized, so that a huge file is refused without allocating memory
    // for it.
    if (static_cast<uint64_t>(size) > kMaxFileBytes) {
        if (error) *error = "archive is too large";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0) in.read(reinterpret_cast<char*>(out.data()), size);
    if (!in) {
        if (error) *error = "cannot read " + path.string();
        return false;
    }
    return true;
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

namespace {

std::string sha256_hex(const void* data, size_t size) {
    std::vector<uint8_t> digest(32);
    psx_sha256_compute(data, size, digest.data());
    return hex_bytes(digest);
}

} // namespace

std::string fingerprint_text(const std::string& text) {
    return sha256_hex(text.data(), text.size());
}

std::string fingerprint_bytes(const std::vector<uint8_t>& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

// Upper case is refused; such a text could not equal a digest from hex_bytes.
bool is_lower_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Blanks and underscores may stand anywhere, even inside a pair: "3C 1_A" gives 0x3C and 0x1A. An
// empty text succeeds with no bytes. After a bad digit `out` holds the bytes before it, so use it
// only on success.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_')
            continue;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_digit(digits[i]);
        const int low = hex_digit(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// Names match exactly, case included; `out` keeps its value when none does.
bool parse_value_encoding(const std::string& text, ModValueEncoding& out) {
    static const std::pair<const char*, ModValueEncoding> kNames[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out) {
    static const std::pair<const char*, ModIntegerPredicateOp> kNames[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne},
        {"lt", ModIntegerPredicateOp::lt}, {"le", ModIntegerPredicateOp::le},
        {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

// Absolute names and drive prefixes are refused on the raw text, the parts on the normalised one:
// "a/../b" passes as "b", while "../b", "a/.." and a name ending in a slash fail.
bool safe_archive_name(const std::string& name) {
    if (name.empty() || name.size() > 512) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (name.size() >= 2 && letter && name[1] == ':') return false;
    // A NUL would cut the name short when it reaches the file system.
    if (name.find('\0') != std::string::npos) return false;
    const std::string normal = normalised_generic(name);
    size_t start = 0;
    while (true) {
        const size_t slash = normal.find('/', start);
        // With no slash left the count still exceeds the rest, so substr returns the last part
        // whole.
        const std::string part = normal.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Call it only with a name that safe_archive_name accepted, as nothing is checked here. The shared
// normalisation yields the same parts that were tested there.
std::filesystem::path safe_archive_path(const std::string& name) {
    return std::filesystem::path(normalised_generic(name));
}

} // namespace FenwarpV4
