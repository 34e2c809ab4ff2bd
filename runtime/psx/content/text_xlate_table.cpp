// Translation tables: the language and folder choice and the reader of the "translations" folder.
#include "psx/content/text_xlate.h"
#include "psx/content/text_xlate_state.h"

#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "util/util_toml.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include <toml.hpp>

namespace fs = std::filesystem;

// Loading empties the tables, reads each TOML file in name order, sets the pending counters that
// start the RAM passes, and arms the application flag last. Both init and a language change end in
// this same load, under the mutex that the hook also takes before it uses the tables. Each source
// text is hashed with the same function as the texts scanned in RAM, which is how the two meet.
// Malformed items are dropped one by one, and a file that does not parse is dropped whole, so the
// passes can rely on sizes checked here.
std::atomic<bool> g_xlate_apply_armed{false};
// Changed only by init; table reloads and language changes leave it alone.
std::atomic<bool> g_xlate_capture_on{false};

namespace {

// Keys are computed afresh from the source bytes at each load, so this value matters only in that
// the table reader and the RAM scan share it.
constexpr uint64_t kTextKeyStart = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// VRAM size in 16-bit pixels.
constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

// Guarded by the mutex; code outside this file reaches it through text_xlate_tables_locked().
XlateTables s_tables;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Language codes that switch translation off (only entries are read, for the capture marks).
bool language_off(const std::string& lang) {
    return lang.empty() || lang == "off" || lang == "jp";
}

using Table = toml::value::table_type;

// Null when the key is missing. The pointer refers into the parsed table and lives no longer than
// it.
const toml::value* member(const Table& t, const char* key) {
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// A string member; a missing member or one of another type reads as `fallback`.
std::string string_of(const Table& t, const char* key, const std::string& fallback = {}) {
    const toml::value* v = member(t, key);
    return v != nullptr && v->is_string() ? v->as_string().str : fallback;
}

// An integer member stored truncated to 32 bits; missing or of another type: `fallback`.
int64_t int_of(const Table& t, const char* key, int64_t fallback) {
    const toml::value* v = member(t, key);
    return v != nullptr && v->is_integer() ? static_cast<int64_t>(v->as_integer()) : fallback;
}

// The item's translation: its `lang` member when present (no fallback when that is not a string),
// else "en", else nothing.
std::string translation_of(const Table& t, const std::string& lang, const char* suffix = "") {
    // With language "de" and suffix "_hex" this looks for "de_hex", then "en_hex". A member of the
    // own language that is present but empty also stops the fallback, which makes the callers skip
    // the item.
    const std::string own = lang + suffix;
    if (member(t, own.c_str()) != nullptr) return string_of(t, own.c_str());
    return string_of(t, (std::string("en") + suffix).c_str());
}

int32_t term_of(const Table& t) {
    // A missing or unknown word counts as "nul".
    const std::string term = string_of(t, "term", "nul");
    if (term == "ffff" || term == "FFFF") return kXlateTermFfff;
    if (term == "none") return kXlateTermNone;
    return kXlateTermNul;
}

// The tables of one kind in a file, element by element; elements that are not tables are skipped.
template <typename Each> void for_each_item(const Table& root, const char* kind, Each each) {
    const toml::value* items = member(root, kind);
    // A file without this kind, or with something other than an array under its name, simply adds
    // nothing.
    if (items == nullptr || !items->is_array()) return;
    for (const toml::value& item : items->as_array())
        if (item.is_table()) each(item.as_table());
}

struct LoadCounts {
    size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entries(XlateTables& t, const Table& root, LoadCounts& n) {
    for_each_item(root, "entry", [&](const Table& item) {
        const std::vector<uint8_t> source = text_xlate_hex_to_bytes(string_of(item, "src_hex"));
        const std::string text = translation_of(item, t.lang);
        // Empty source bytes also stand for hexadecimal text with a wrong character in it.
        if (source.empty() || text.empty()) return;
        const int32_t term = term_of(item);
        const auto addr = static_cast<uint32_t>(int_of(item, "ram_addr", 0));
        // An entry with an address serves twice: it is patched in place at that address and also
        // found by key when passed as an argument. The address is not checked here; the patch pass
        // tests the span before it writes.
        if (addr != 0) t.msg_inplace.push_back({addr, source, text, term, false});
        // Assignment lets a later entry replace an earlier one with the same source bytes, while
        // the count below still rises for both.
        t.table[text_xlate_key(source.data(), source.size())] = {text, term};
        ++n.entries;
    });
}

void read_labels(XlateTables& t, const Table& root, LoadCounts& n) {
    for_each_item(root, "glyph_label", [&](const Table& item) {
        if (member(item, "addr") == nullptr) return;
        const std::vector<uint8_t> source = text_xlate_hex_to_bytes(string_of(item, "src_hex"));
        const std::string text = translation_of(item, t.lang);
        // Checked as written, before they narrow: a width past the 32-bit limits must not wrap
        // the label's end round into RAM.
        const int64_t addr = int_of(item, "addr", 0);
        // Without a width the label has just the room of its source: 16 hex digits give 8 bytes
        // and so width 8. A larger width leaves a longer translation more space.
        const int64_t width = int_of(item, "width", static_cast<int64_t>(source.size()));
        // The signs are tested before the casts to unsigned, which would turn a negative number
        // into a huge one.
        if (source.empty() || text.empty() || addr <= 0 || width <= 0 ||
            source.size() > static_cast<uint64_t>(width) ||
            !text_xlate_span_in_ram(static_cast<uint64_t>(addr), static_cast<uint64_t>(width)))
            return;
        t.glyph_labels.push_back(
            {static_cast<uint32_t>(addr), static_cast<uint32_t>(width), source, text, false});
        ++n.labels;
    });
}

void read_vram_patches(XlateTables& t, const Table& root, LoadCounts& n) {
    for_each_item(root, "vram_patch", [&](const Table& item) {
        if (member(item, "src_hex") == nullptr) return;
        // Checked as written, before they narrow: a corner past the 32-bit limits must not
        // wrap round into VRAM.
        const int64_t x = int_of(item, "x", -1);
        // A missing coordinate reads as -1 and a missing size as 0, so the range test below
        // refuses both.
        const int64_t y = int_of(item, "y", -1);
        const int64_t w = int_of(item, "w", 0);
        const int64_t h = int_of(item, "h", 0);
        // Subtracting on the VRAM side keeps huge sizes from overflowing a sum. At x = 1000 a
        // width of 24 is the largest accepted, and a corner beyond 1024 leaves a negative limit
        // that no width meets.
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || w > kVramWidth - x || h > kVramHeight - y) return;
        XlateVramPatch p;
        p.x = static_cast<int32_t>(x);
        p.y = static_cast<int32_t>(y);
        p.w = static_cast<int32_t>(w);
        p.h = static_cast<int32_t>(h);
        const size_t pixels = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
        p.expected = text_xlate_hex_to_halfwords(string_of(item, "src_hex"));
        p.replacement = text_xlate_hex_to_halfwords(translation_of(item, t.lang, "_hex"));
        // The apply loop indexes both lists by row and column without a bounds check, so each must
        // hold exactly w * h values. An 8 by 16 patch needs 128 pixels, or 512 hex digits, in each
        // text.
        if (p.expected.size() != pixels || p.replacement.size() != pixels) return;
        t.vram_patches.push_back(std::move(p));
        ++n.patches;
    });
}

void read_separators(XlateTables& t, const Table& root) {
    for_each_item(root, "msg_sep", [&](const Table& item) {
        // A missing or zero address adds no separator.
        const auto addr = static_cast<uint32_t>(int_of(item, "addr", 0));
        if (addr != 0) t.msg_seps.push_back({addr, false});
    });
}

// One table file; false when it is not valid TOML (it then counts for nothing).
bool read_file(XlateTables& t, const fs::path& path, bool off, LoadCounts& n) {
    toml::value root;
    try {
        // The whole file is parsed before anything is added, so a syntax error leaves the tables
        // as they were.
        root = util_toml_parse_file(path);
    } catch (const std::exception&) {
        return false;
    }
    if (!root.is_table()) return false;
    const Table& top = root.as_table();
    read_entries(t, top, n);
    // With translation off, entries are still read so that captured texts can be marked as
    // translated, but nothing that would be patched is kept beyond them.
    if (!off) {
        read_labels(t, top, n);
        read_vram_patches(t, top, n);
        read_separators(t, top);
    }
    ++n.files;
    return true;
}

// The language and the folder stay, since the load that follows needs them. The counters must go
// to zero with the lists, because a folder that is missing ends the load right afterwards.
void clear_tables(XlateTables& t) {
    t.table.clear();
    t.glyph_labels.clear();
    t.vram_patches.clear();
    t.msg_inplace.clear();
    t.msg_seps.clear();
    t.glyph_pending = t.msg_inplace_pending = t.msg_sep_pending = t.vram_patch_n = 0;
}

} // namespace

std::mutex& text_xlate_mutex() {
    // A local static is built on first use, so the mutex is ready even for a caller that runs
    // during static initialisation.
    static std::mutex mutex;
    return mutex;
}

XlateTables& text_xlate_tables_locked() {
    return s_tables;
}

uint64_t text_xlate_key(const uint8_t* bytes, size_t length) {
    uint64_t state = kTextKeyStart;
    for (size_t i = 0; i < length; ++i)
        state = (state ^ bytes[i]) * kFnvPrime;
    return state;
}

std::vector<uint8_t> text_xlate_hex_to_bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    // All characters are checked first, so the conversion below never meets a -1.
    for (char c : hex)
        if (hex_digit(c) < 0) return {};
    // "8140" gives 81 40, and "814" gives just 81.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hex_digit(hex[i]) << 4 | hex_digit(hex[i + 1])));
    return out;
}

std::vector<uint16_t> text_xlate_hex_to_halfwords(const std::string& hex) {
    const std::vector<uint8_t> bytes = text_xlate_hex_to_bytes(hex);
    if (bytes.size() % 2 != 0) return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // "4081" gives the bytes 40 81 and so the value 0x8140.
    return out;
}

void text_xlate_load_tables_locked() {
    XlateTables& t = s_tables;
    // Cleared before the folder is looked at, so a missing folder leaves no translations of the
    // previous language behind.
    clear_tables(t);
    std::error_code ec;
    // The error_code form does not throw; a folder that cannot be examined counts as missing.
    if (t.dir.empty() || !fs::exists(t.dir, ec)) {
        g_xlate_apply_armed = false;
        text_xlate_capture_remark_locked();
        return;
    }
    const bool off = language_off(t.lang);
    LoadCounts n;
    // Sorted by name, so when two files define the same text the later name wins everywhere.
    std::vector<PlatformDirEntry> files;
    platform_fs_list_dir(t.dir, "*.toml", files);
    for (const PlatformDirEntry& f : files) {
        const fs::path path = fs::path(t.dir) / f.name;
        if (path.extension() != ".toml" || !fs::is_regular_file(path, ec)) continue;
        // The result is not needed: a broken file is passed over and the rest are still read.
        read_file(t, path, off, n);
    }
    // The RAM passes run only while these counters are above zero, so they must be set after
    // reading. Reloaded items start unpatched and wait for their source bytes; a place that
    // already shows a translation therefore usually stays pending.
    t.glyph_pending = static_cast<int32_t>(t.glyph_labels.size());
    t.msg_inplace_pending = static_cast<int32_t>(t.msg_inplace.size());
    t.msg_sep_pending = static_cast<int32_t>(t.msg_seps.size());
    t.vram_patch_n = static_cast<int32_t>(t.vram_patches.size());
    // Set after the lists are complete. The hook reads the flag without the lock but then waits on
    // the mutex for the tables, so it does not see them half filled.
    g_xlate_apply_armed =
        !off && (!t.table.empty() || !t.glyph_labels.empty() || !t.vram_patches.empty() ||
                 !t.msg_inplace.empty() || !t.msg_seps.empty());
    // The marks depend on the table just read, so they are renewed after every load.
    text_xlate_capture_remark_locked();
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu "
                 "msg-inplace from %zu file(s) in %s (lang=%s apply=%s)\n",
                 n.entries, n.labels, n.patches, t.msg_inplace.size(), n.files, t.dir.c_str(),
                 t.lang.c_str(), g_xlate_apply_armed ? "on" : "off");
}

void text_xlate_init(const char* base_folder, const char* default_language) {
    const std::string env_lang = fenwarp_switch::PSX_LANG().value_or("");
    const std::string capture = fenwarp_switch::PSX_XLATE_CAPTURE().value_or("");
    std::lock_guard<std::mutex> lock(text_xlate_mutex());
    XlateTables& t = s_tables;
    if (!env_lang.empty())
        t.lang = env_lang;
    else if (default_language != nullptr && default_language[0] != '\0')
        t.lang = default_language;
    if (base_folder != nullptr && base_folder[0] != '\0')
        t.dir = (fs::path(base_folder) / "translations").string();
    // Only the first character counts: '0' switches capture off, '1' switches it on, and anything
    // else leaves it unchanged.
    if (!capture.empty() && capture[0] == '0') g_xlate_capture_on = false;
    if (!capture.empty() && capture[0] == '1') g_xlate_capture_on = true;
    // Runs even when language and folder are unchanged, so a second init reads the files again.
    text_xlate_load_tables_locked();
}

void text_xlate_set_language(const char* language) {
    std::string code = fenwarp_switch::PSX_LANG().value_or("");
    // While PSX_LANG is set, the requested language is ignored and the code normally equals the
    // current one, which ends the call below.
    if (code.empty() && language != nullptr) code = language;
    std::lock_guard<std::mutex> lock(text_xlate_mutex());
    // Returning here keeps the patched marks and counters. An empty code differs from a real
    // language and loads with translation off.
    if (code == s_tables.lang) return;
    s_tables.lang = code;
    text_xlate_load_tables_locked();
}
