/*
 * Carries selected guest RAM fields from one run to the next through a text file. Configuring
 * fills the slot table, clears the earlier read results and loads the file at once. The store
 * lookup then supplies loaded values in place of defaults, and saving reads the fields back from
 * guest RAM, not from the loaded values. All steps share one global state, so configuring must
 * come first, and doing it again discards what was loaded before.
 */
#include "mod_runtime/mod_game_options.h"

#include "config/config_atomic_write.h"
#include "config/config_game_options.h"
#include "psx_cycles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPathLimit = 1024;
constexpr size_t kNameBytes = 32;
constexpr int kLineBytes = 256;
constexpr int kFormatVersion = 1;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr const char* kHeader =
    "# Persistent game options (issue #5). Written by the runtime on exit.\n";

struct Slot {
    uint32_t address = 0;
    int size = 1;
    char name[kNameBytes] = {};
    // Both limits are inclusive and are applied to values read from the file.
    int32_t min = INT32_MIN;
    int32_t max = INT32_MAX;
    int32_t loaded = 0;
    // Tells a loaded 0 apart from a field that the file did not supply.
    bool loaded_valid = false;
};

// The game options file: its path, the option slots and how its last read went.
struct ModGameOptionsState {
    std::string path;
    int count = 0;
    Slot slots[kGameOptionSlots];
    // True only after at least one value was accepted; `fopen` alone says that the file could be
    // opened.
    bool have_file = false;
    bool fopen = false;
    int matched = 0;
    int rejected = 0;
    bool version_bad = false;
};
ModGameOptionsState g_mod_game_options{};

uint32_t current_value(const Slot& s) {
    uint32_t value = psx_read_byte(s.address) & 0xFF;
    // Two-byte fields are little-endian: 0x34 followed by 0x12 gives 0x1234. Reading by bytes
    // needs no alignment.
    if (s.size == 2) value |= (psx_read_byte(s.address + 1) & 0xFF) << 8;
    return value;
}

void load() {
    FILE* f = std::fopen(g_mod_game_options.path.c_str(), "r");
    // A missing file is normal on a first run; every lookup then returns its default.
    if (f == nullptr) return;
    g_mod_game_options.fopen = true;
    char line[kLineBytes];
    int loaded = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        // Base 0 accepts hexadecimal and octal: "0x10" gives 16 and "010" gives 8. Text without
        // digits gives 0.
        const long long value = std::strtoll(eq + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            // Returning here leaves `have_file` false, so values accepted from earlier lines are
            // not used either.
            if (value > kFormatVersion) {
                g_mod_game_options.version_bad = true;
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < g_mod_game_options.count; ++i) {
            Slot& s = g_mod_game_options.slots[i];
            // Names must match exactly; a space before the equals sign makes the line match no
            // slot.
            if (std::strcmp(line, s.name) != 0) continue;
            // The range is tested on the wide value before the cast, so 5000000000 is rejected
            // instead of wrapping into range.
            if (value < s.min || value > s.max) {
                ++g_mod_game_options.rejected;
            } else {
                s.loaded = static_cast<int32_t>(value);
                s.loaded_valid = true;
                ++loaded;
            }
            break;
        }
    }
    std::fclose(f);
    // This counts accepted lines, not slots: a name given twice counts twice and keeps its last
    // accepted value.
    g_mod_game_options.matched = loaded;
    g_mod_game_options.have_file = loaded > 0;
}

// Names and the path travel in JSON strings: quotes, backslashes and control bytes are escaped.
std::string json_text(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

void game_options_configure(const char* path, const uint32_t* addresses, const unsigned char* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxes,
                            int count) {
    // A path that does not fit would be cut into another file's name: such a path arms nothing.
    if (path == nullptr || count <= 0 || std::strlen(path) >= kPathLimit) {
        // A zero count is enough to disarm, because lookups then find no slot and saving returns
        // at once.
        g_mod_game_options.count = 0;
        return;
    }
    g_mod_game_options.path = path;
    g_mod_game_options.count = std::min(count, kGameOptionSlots);
    for (int i = 0; i < g_mod_game_options.count; ++i) {
        Slot& s = g_mod_game_options.slots[i];
        // Clears values loaded under an earlier configuration before the new field takes the slot.
        s = Slot{};
        s.address = addresses ? addresses[i] : 0;
        // Any size other than 2, or a missing size array, means one byte.
        s.size = sizes && sizes[i] == 2 ? 2 : 1;
        const char* name = names && names[i] ? names[i] : "f";
        // The last byte stays zero from the reset above. Names over 31 bytes are cut, and the file
        // is written and matched with the cut name.
        std::strncpy(s.name, name, kNameBytes - 1);
        if (mins) s.min = mins[i];
        if (maxes) s.max = maxes[i];
    }
    g_mod_game_options.have_file = false;
    g_mod_game_options.fopen = false;
    g_mod_game_options.matched = 0;
    g_mod_game_options.rejected = 0;
    g_mod_game_options.version_bad = false;
    // Loading comes last because it matches lines against the filled slots and sets the results
    // just cleared.
    load();
}

void game_options_arm(const char* path, const FenwarpV4::GameOptions& options) {
    std::vector<uint32_t> addresses;
    std::vector<unsigned char> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins;
    std::vector<int32_t> maxes;
    for (const FenwarpV4::GameOption& option : options.options) {
        addresses.push_back(option.address);
        sizes.push_back(static_cast<unsigned char>(option.size));
        // These pointers borrow from `options`; that is enough because configuring copies each
        // name into its slot.
        names.push_back(option.name.c_str());
        mins.push_back(option.has_range ? static_cast<int32_t>(option.min) : INT32_MIN);
        maxes.push_back(option.has_range ? static_cast<int32_t>(option.max) : INT32_MAX);
    }
    game_options_configure(path, addresses.data(), sizes.data(), names.data(), mins.data(),
                           maxes.data(), static_cast<int>(addresses.size()));
}

uint32_t psx_game_option_store(uint32_t address, uint32_t default_value) {
    if (!g_mod_game_options.have_file) return default_value;
    // Segments are ignored, so a slot declared at 0x80012345 also answers for 0x00012345. A loaded
    // -1 is returned as 0xFFFFFFFF, not cut to the field's size.
    for (int i = 0; i < g_mod_game_options.count; ++i)
        if ((g_mod_game_options.slots[i].address & kPhysicalMask) == (address & kPhysicalMask))
            return g_mod_game_options.slots[i].loaded_valid
                       ? static_cast<uint32_t>(g_mod_game_options.slots[i].loaded)
                       : default_value;
    return default_value;
}

void game_options_save_now() {
    // A file written by a newer program is left for it.
    if (g_mod_game_options.count == 0 || g_mod_game_options.version_bad) return;
    // Without earlier loaded values, a file is written only if some field is nonzero now. Once
    // values were loaded, zeros are saved too, since they may be real choices.
    bool any = g_mod_game_options.have_file;
    std::string text = kHeader;
    text += "format_version=" + std::to_string(kFormatVersion) + "\n";
    for (int i = 0; i < g_mod_game_options.count; ++i) {
        // Values are written unsigned, so a byte holding 0xFF is saved as 255 and the field's
        // range must allow that.
        const uint32_t value = current_value(g_mod_game_options.slots[i]);
        any = any || value != 0;
        text += std::string(g_mod_game_options.slots[i].name) + "=" + std::to_string(value) + "\n";
    }
    if (!any) return;
    psx::atomic_write_file(g_mod_game_options.path, text, nullptr);
}

int game_options_debug_json(char* buffer, int capacity) {
    std::string path = g_mod_game_options.path;
    // Windows separators become slashes, which keeps the path free of doubled backslashes in the
    // JSON.
    std::replace(path.begin(), path.end(), '\\', '/');
    char head[2048];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                  "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"",
                  g_mod_game_options.count, g_mod_game_options.have_file ? 1 : 0,
                  g_mod_game_options.fopen ? 1 : 0, g_mod_game_options.matched,
                  g_mod_game_options.rejected, g_mod_game_options.version_bad ? 1 : 0,
                  kFormatVersion);
    std::string text = head + json_text(path) + "\",\"fields\":[";
    // Once the text fills the buffer, further fields would be cut off anyway.
    for (int i = 0; i < g_mod_game_options.count && static_cast<int>(text.size()) < capacity; ++i) {
        const Slot& s = g_mod_game_options.slots[i];
        char field[512];
        // The escaped name lives until this call ends, so its pointer stays valid. Even 31 control
        // bytes grow only to 186 characters, which fits the field buffer.
        std::snprintf(field, sizeof field,
                      "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,"
                      "\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      i ? "," : "", json_text(s.name).c_str(), s.address, s.size, s.min, s.max,
                      static_cast<uint32_t>(s.loaded), s.loaded_valid ? 1 : 0, current_value(s));
        text += field;
    }
    text += "]}";
    if (buffer != nullptr && capacity > 0) {
        // One byte is kept for the terminator: capacity 10 takes at most 9 characters, and
        // capacity 1 gives an empty string.
        const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

int game_options_count() {
    return g_mod_game_options.count;
}
