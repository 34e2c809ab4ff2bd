// config.yaml of a pack, read with a small line grammar of our own rather than a YAML library:
// top-level "Key: value" lines and, under "Aliases:", indented "name: path" lines. Whatever the
// grammar does not accept becomes a note of the pack; nothing here fails creation except the
// entry limit an alias can reach.
#include "content/texpack_state.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxConfigBytes = 1048576;
constexpr size_t kMaxLineBytes = 4096;
constexpr uint64_t kMebibyte = 1048576;
constexpr uint64_t kMaxRectHashCapacity = 4096;
constexpr size_t kBlockIndent = 4;
constexpr unsigned kDecimalBase = 10;
// Carriage return is included because lines are split at line feeds only, which leaves it at the
// end of lines from CRLF files.
constexpr const char* kBlank = " \t\r\n";

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Matching quotes are tested first, so a " #" inside a fully quoted value is kept. Unquoted, "a #
// b" gives "a", while "a#b" stays whole because a comment needs a blank before it.
std::string_view unquote(std::string_view text) {
    text = trim(text);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        return text.substr(1, text.size() - 2);
    const size_t comment = text.find(" #");
    if (comment != std::string_view::npos) return trim(text.substr(0, comment));
    return text;
}

// One switch word, or -1 when the value is none of them.
int switch_value(std::string_view value) {
    const std::string folded = texpack_fold_ascii(value);
    for (const char* on : {"1", "on", "yes", "true"})
        if (folded == on) return 1;
    for (const char* off : {"0", "no", "off", "false"})
        if (folded == off) return 0;
    return -1;
}

// Each row ties an option name to a member of TexPackConfig, so apply_option can handle all
// options of one type with one loop.
struct IntegerKey {
    const char* name;
    uint16_t TexPackConfig::*field;
};
struct SwitchKey {
    const char* name;
    uint8_t TexPackConfig::*field;
};

constexpr IntegerKey kIntegerKeys[] = {
    {"MaxVRAMWriteSplits", &TexPackConfig::MaxVRAMWriteSplits},
    {"MaxVRAMWriteCoalesceWidth", &TexPackConfig::MaxVRAMWriteCoalesceWidth},
    {"MaxVRAMWriteCoalesceHeight", &TexPackConfig::MaxVRAMWriteCoalesceHeight},
    {"DumpTextureWidthThreshold", &TexPackConfig::DumpTextureWidthThreshold},
    {"DumpTextureHeightThreshold", &TexPackConfig::DumpTextureHeightThreshold},
    {"DumpVRAMWriteWidthThreshold", &TexPackConfig::DumpVRAMWriteWidthThreshold},
    {"DumpVRAMWriteHeightThreshold", &TexPackConfig::DumpVRAMWriteHeightThreshold},
};
constexpr SwitchKey kSwitchKeys[] = {
    {"DumpTexturePages", &TexPackConfig::DumpTexturePages},
    {"DumpFullTexturePages", &TexPackConfig::DumpFullTexturePages},
    {"DumpTextureForceAlphaChannel", &TexPackConfig::DumpTextureForceAlphaChannel},
    {"DumpVRAMWriteForceAlphaChannel", &TexPackConfig::DumpVRAMWriteForceAlphaChannel},
    {"DumpC16Textures", &TexPackConfig::DumpC16Textures},
    {"ReducePaletteRange", &TexPackConfig::ReducePaletteRange},
    {"ConvertCopiesToWrites", &TexPackConfig::ConvertCopiesToWrites},
    {"ReplacementScaleLinearFilter", &TexPackConfig::ReplacementScaleLinearFilter},
};

// Widened before multiplying, as 4096 MiB would already overflow 32 bits. The minimum means that a
// configuration can lower a budget but not raise it above the default.
uint64_t budget_bytes(uint32_t mebibytes) {
    return std::min<uint64_t>(uint64_t{mebibytes} * kMebibyte, kTexPackDefaultBudget);
}

// Tries the integer table, then the switch table, then the three cache limits. A value that is
// refused leaves the setting as it was and adds a note, and so does an unknown name.
void apply_option(TexPack& pack, std::string_view key, std::string_view value) {
    const std::string name(key);
    for (const IntegerKey& k : kIntegerKeys) {
        if (key != k.name) continue;
        uint16_t v = 0;
        if (texpack_number(value, &v, kDecimalBase))
            pack.config.*k.field = v;
        else
            texpack_note(pack, "invalid config.yaml integer: " + name);
        return;
    }
    for (const SwitchKey& k : kSwitchKeys) {
        if (key != k.name) continue;
        const int v = switch_value(value);
        if (v >= 0)
            pack.config.*k.field = static_cast<uint8_t>(v);
        else
            texpack_note(pack, "invalid config.yaml boolean: " + name);
        return;
    }
    // The chosen address also decides the unit below: the entry count is capped at 4096, so 10000
    // becomes 4096, while the other two are read as MiB and stored in bytes.
    uint64_t* target = key == "MaxHashCacheEntries"            ? &pack.rect_hash_capacity
                       : key == "MaxHashCacheVRAMUsageMB"      ? &pack.snapshot_budget
                       : key == "MaxReplacementCacheVRAMUsage" ? &pack.worker.decode_budget
                                                               : nullptr;
    if (target == nullptr) {
        texpack_note(pack, "unsupported config.yaml option: " + name);
        return;
    }
    uint32_t v = 0;
    if (!texpack_number(value, &v, kDecimalBase)) {
        texpack_note(pack, "invalid config.yaml cache limit: " + name);
        return;
    }
    *target = target == &pack.rect_hash_capacity ? std::min<uint64_t>(v, kMaxRectHashCapacity)
                                                 : budget_bytes(v);
}

// A path relative to the replacements folder that stays inside it and names an image; "\" also
// separates elements. Empty when refused.
std::string alias_path(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '\\') return {};
    std::string path(text);
    // Done before the split, so that "..\x" is seen as ".." and "x" and not as one
    // harmless-looking element.
    for (char& c : path)
        if (c == '\\') c = '/';
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view element = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        // Only a whole element counts: "a..b/x" passes, but "ui/../x" is refused even though it
        // would end up inside the folder.
        if (element == "..") return {};
        const bool drive =
            element.size() >= 2 && element[1] == ':' &&
            ((element[0] >= 'A' && element[0] <= 'Z') || (element[0] >= 'a' && element[0] <= 'z'));
        // A drive prefix matters only at the start of the path, where "C:x" or "C:/x" would lead
        // away from the folder.
        if (start == 0 && drive) return {};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!texpack_image_extension(fs::path(path).filename().string())) return {};
    return path;
}

// Problems with the path or its target become notes, and the rest of the file is still read.
void add_alias(TexPack& pack, const TexPackKey& key, std::string_view path_text) {
    const std::string path = alias_path(path_text);
    if (path.empty()) {
        texpack_note(pack, "unsupported alias path");
        return;
    }
    const fs::path target = pack.replacements_dir / path;
    std::error_code ec;
    // The error_code overload does not throw on a file system error; it returns false, which is
    // treated like a missing target.
    if (!fs::is_regular_file(target, ec)) {
        texpack_note(pack, "alias target missing");
        return;
    }
    char name[kTexPackNameBytes] = {};
    texpack_format_name(&key, name, sizeof name);
    // Compared by the name formatted from the key, not by the spelling in the file. An entry
    // already present under that name wins, and the alias is dropped without a note.
    if (pack.names.count(name) != 0) return;
    texpack_add_entry(pack, key, target.string());
}

// The lines of the file, split at line feeds; the file was admitted by size already.
std::vector<std::string> read_lines(const fs::path& file, uint64_t size) {
    std::vector<std::string> lines;
    // Binary mode keeps the bytes as stored, so the count read can be compared with the size on
    // disk on every platform.
    std::ifstream in(file, std::ios::binary);
    if (!in) return lines;
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Cuts the buffer to what was really read, so a file that shrank since it was measured leaves
    // no run of zero bytes at the end.
    text.resize(static_cast<size_t>(in.gcount()));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed is kept, and a final line feed adds no empty line:
        // "a\nb" and "a\nb\n" both give two lines.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Must be given the raw line, since trimming removes the very indent it looks for.
bool nested(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

} // namespace

// Walks the lines with one piece of state, whether the latest top-level key was "Aliases". A
// missing file is normal and adds no note.
void texpack_read_config(TexPack& pack, const fs::path& root) {
    const fs::path file = root / "config.yaml";
    std::error_code ec;
    if (!fs::exists(file, ec) || ec) return;
    const uint64_t size = fs::file_size(file, ec);
    if (ec || size > kMaxConfigBytes) {
        texpack_note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    const std::vector<std::string> lines = read_lines(file, size);
    bool aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string_view trimmed = trim(line);
        // Tested before the length limit, so a long comment line is skipped without a note.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (line.size() > kMaxLineBytes) {
            texpack_note(pack, "oversized config.yaml line");
            continue;
        }
        // Splits at the first colon, so later ones stay in the value.
        const size_t colon = trimmed.find(':');
        if (colon == std::string_view::npos) {
            texpack_note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string_view key = unquote(trimmed.substr(0, colon));
        const std::string_view value = unquote(trimmed.substr(colon + 1));
        if (!nested(line)) {
            // Any other top-level key closes the alias section, and indented lines after it are
            // then reported as unsupported.
            aliases = key == "Aliases";
            if (!aliases) apply_option(pack, key, value);
            continue;
        }
        if (!aliases) {
            texpack_note(pack, "unsupported nested config.yaml option: " + std::string(key));
            continue;
        }
        TexPackKey parsed;
        // The parser takes a C string, and a view into the line has no terminator of its own,
        // hence the copy.
        if (texpack_parse_name(std::string(key).c_str(), &parsed) == 0) {
            texpack_note(pack, "invalid alias key");
            continue;
        }
        // These four block markers mean that the path stands on the following line; any other
        // value is the path itself.
        if (value != "|" && value != "|-" && value != ">" && value != ">-") {
            add_alias(pack, parsed, value);
            continue;
        }
        if (i + 1 >= lines.size()) {
            texpack_note(pack, "unsupported alias block");
            continue;
        }
        // Consumes the following line even when its indent is refused, so it is not read again as
        // an option. Only this one line belongs to the block.
        const std::string& next = lines[++i];
        const size_t indent = next.find_first_not_of(" \t");
        // An indent of 4 passes and 2 is noted. A blank line has no indent to measure, so it goes
        // on to add_alias, which refuses the empty path.
        if (indent != std::string::npos && indent < kBlockIndent)
            texpack_note(pack, "unsupported alias block");
        else
            add_alias(pack, parsed, trim(next));
    }
}
