/*
 * Keeps a key and a pad source for each button of four players in s_gen, and stores them in one
 * section per player of an ini file. The public getters and setters check their indices and then
 * go through ensure, which loads the file when launcher_ini_lazy_path asks for it. A change is
 * made in the table first; gen_write_player then reads the file again and rewrites only the lines
 * of that player's section. Getting a bind never writes the file.
 */
#include "launcher/launcher_genesis_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultPath[] = "settings.ini";
constexpr size_t kPathBytes = 1024;
constexpr char kKeyPrefix[] = "key.";
constexpr char kPadPrefix[] = "pad.";
constexpr char kButtonField[] = "button:";
constexpr char kAxisField[] = "axis:";
constexpr char kNoneField[] = "none";

// This order is the button index used throughout: the default tables, the stored arrays and the
// order in which lines are added all follow it.
constexpr std::array<const char*, kGenesisButtons> kGenKeyName = {
    "Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
using Keys = std::array<int32_t, kGenesisButtons>;
// The third and fourth players start with zeros, so they have no keys until some are set.
constexpr std::array<Keys, kGenesisPlayers> kKeyDefaults = {{
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
    {},
    {},
}};
constexpr Keys kPadButtonDefaults = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// What a button listens to on the pad: `kind` is one of the kGenesisPad values and `number` the
// pad's button or axis. `sign` gives the direction of an axis and stays 1 for the other kinds.
struct PadSource {
    int kind;
    int number;
    int sign;
};
using Pads = std::array<PadSource, kGenesisButtons>;

struct GenesisBinds {
    std::array<Keys, kGenesisPlayers> keys;
    std::array<Pads, kGenesisPlayers> pads;
    bool loaded;
    // The file exists but its last load could not read it: it is not written over.
    bool unread;
    char path[kPathBytes];
};

GenesisBinds s_gen;

// The four players share the same pad defaults, unlike the keys.
Pads default_pads() {
    Pads pads{};
    for (size_t b = 0; b < kGenesisButtons; ++b)
        pads[b] = {kGenesisPadButton, kPadButtonDefaults[b], 1};
    return pads;
}

// Changes the table only; a caller that wants the defaults in the file has to write the player
// afterwards.
void reset_player(size_t p) {
    s_gen.keys[p] = kKeyDefaults[p];
    s_gen.pads[p] = default_pads();
}

// Players count from 0 here and from 1 in the file: player 0 has "[input.p1]".
std::string section_of(int player) {
    return "[input.p" + std::to_string(player + 1) + "]";
}

// The player (0..3) a section header names, or -1.
int player_of(const std::string& header) {
    for (int p = 0; p < kGenesisPlayers; ++p)
        if (launcher_ini_lower(header) == launcher_ini_lower(section_of(p))) return p;
    return -1;
}

// Reads "none", "button:<n>" or "axis:<n>:<sign>", and writes `out` only on success, so a bad
// value cannot half-change a bind. "axis:2:-" gives axis 2 with sign -1; a missing sign, or one
// other than "-", gives 1.
bool parse_pad(const std::string& value, PadSource* out) {
    if (value == kNoneField) {
        *out = {kGenesisPadNone, 0, 1};
        return true;
    }
    int number = 0;
    if (value.starts_with(kButtonField)) {
        if (!launcher_ini_decimal(value.substr(sizeof kButtonField - 1), &number)) return false;
        *out = {kGenesisPadButton, number, 1};
        return true;
    }
    if (!value.starts_with(kAxisField)) return false;
    const std::string rest = value.substr(sizeof kAxisField - 1);
    const size_t colon = rest.find(':');
    // Without a colon the count is npos, so the whole rest is taken as the number.
    if (!launcher_ini_decimal(rest.substr(0, colon), &number)) return false;
    const bool negative = colon != std::string::npos && rest.substr(colon + 1) == "-";
    *out = {kGenesisPadAxis, number, negative ? -1 : 1};
    return true;
}

// The button (0..11) of a line's key "<prefix><button>", or -1.
int button_of(const std::string& key, const char* prefix) {
    // Both sides are lowered, so "KEY.UP" in the file still names key.Up.
    const std::string k = launcher_ini_lower(key);
    for (size_t b = 0; b < kGenesisButtons; ++b)
        if (k == launcher_ini_lower(std::string(prefix) + kGenKeyName[b]))
            return static_cast<int>(b);
    return -1;
}

// A line without an equals sign gives its whole trimmed text as the key.
std::string line_key(const std::string& line) {
    return launcher_ini_trim(line.substr(0, line.find('=')));
}

// Lines count only under a known player's header; another section sets `player` to -1 and its
// lines are passed over. A value that cannot be parsed leaves the bind as it was.
void read_text(const std::string& text) {
    int player = -1;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            player = player_of(line);
            continue;
        }
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = line_key(line);
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        const size_t p = static_cast<size_t>(player);
        int number = 0;
        PadSource pad{};
        if (const int b = button_of(key, kKeyPrefix);
            b >= 0 && launcher_ini_decimal(value, &number))
            s_gen.keys[p][static_cast<size_t>(b)] = number;
        else if (const int pb = button_of(key, kPadPrefix); pb >= 0 && parse_pad(value, &pad))
            s_gen.pads[p][static_cast<size_t>(pb)] = pad;
    }
}

void load(const char* path) {
    launcher_ini_copy(s_gen.path, sizeof s_gen.path, path);
    // Defaults first, so that players and buttons the file does not mention still have binds.
    for (size_t p = 0; p < kGenesisPlayers; ++p)
        reset_player(p);
    s_gen.loaded = true;
    std::string text;
    // Only a file that is there but cannot be read blocks later writes; for a missing one the
    // first change creates it.
    s_gen.unread = launcher_file_read(path, &text) == LauncherRead::kFailed;
    read_text(text);
}

bool ensure(const char* path) {
    bool reload = false;
    if (!launcher_ini_lazy_path(&path, kDefaultPath, s_gen.path, s_gen.loaded, kPathBytes, &reload))
        return false;
    if (reload) load(path);
    return true;
}

std::string key_line(size_t p, size_t b) {
    return std::string(kKeyPrefix) + kGenKeyName[b] + " = " + std::to_string(s_gen.keys[p][b]);
}

// Writes the forms that parse_pad reads: axis 2 with sign -1 on the first button gives "pad.Up =
// axis:2:-". The longest value, an axis with an 11-character number, needs 19 bytes with its
// terminator and fits the 32.
std::string pad_line(size_t p, size_t b) {
    const PadSource& s = s_gen.pads[p][b];
    char value[32];
    if (s.kind == kGenesisPadButton)
        std::snprintf(value, sizeof value, "%s%d", kButtonField, s.number);
    else if (s.kind == kGenesisPadAxis)
        std::snprintf(value, sizeof value, "%s%d:%c", kAxisField, s.number, s.sign < 0 ? '-' : '+');
    else
        std::snprintf(value, sizeof value, "%s", kNoneField);
    return std::string(kPadPrefix) + kGenKeyName[b] + " = " + value;
}

// Replaces the player's lines in its section where they are, inserts the missing ones after the
// section's last line that is not blank, or appends the whole section; the file's other lines
// stay.
void gen_write_player(int player) {
    // The table then holds defaults in place of binds that could not be read, and writing them
    // would lose the user's own.
    if (s_gen.unread) return;
    std::string text;
    // A fresh read keeps what has changed in the file since the load; a missing file gives no
    // lines and leads to the append branch.
    if (launcher_file_read(s_gen.path, &text) == LauncherRead::kFailed) return;
    std::vector<std::string> lines = launcher_ini_lines(text);
    const size_t p = static_cast<size_t>(player);
    // The line count stands for "not found"; the loop ends at the first matching header.
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i)
        if (player_of(launcher_ini_trim(lines[i])) == player) header = i;
    if (header == lines.size()) {
        // A blank line separates the new section from the text before it, unless the file is empty
        // or already ends in one.
        if (!lines.empty() && !launcher_ini_trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back(section_of(player));
        for (size_t b = 0; b < kGenesisButtons; ++b)
            lines.push_back(key_line(p, b));
        for (size_t b = 0; b < kGenesisButtons; ++b)
            lines.push_back(pad_line(p, b));
    } else {
        // `end` is the next section's header or the end of the file, so the lines of other
        // sections are never touched.
        size_t end = header + 1;
        while (end < lines.size() && launcher_ini_trim(lines[end]).rfind('[', 0) != 0)
            ++end;
        std::array<bool, kGenesisButtons> key_done = {}, pad_done = {};
        // Starting at the header puts the new lines right under it when the section is empty.
        // Comments move `last` on but blank lines do not, so the gap before the next section stays
        // below the inserted lines.
        size_t last = header;
        for (size_t i = header + 1; i < end; ++i) {
            const std::string line = launcher_ini_trim(lines[i]);
            if (!line.empty()) last = i;
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            const std::string key = line_key(line);
            if (const int b = button_of(key, kKeyPrefix); b >= 0) {
                // The whole line is rebuilt from the table. Repeated lines for one button each get
                // the same value, so their order no longer matters.
                lines[i] = key_line(p, static_cast<size_t>(b));
                key_done[static_cast<size_t>(b)] = true;
            } else if (const int pb = button_of(key, kPadPrefix); pb >= 0) {
                lines[i] = pad_line(p, static_cast<size_t>(pb));
                pad_done[static_cast<size_t>(pb)] = true;
            }
        }
        // Collected first and inserted in one go after the scan, because an insertion during it
        // would shift `end` and the indices. With `last` at 9 the new lines start at index 10,
        // keys before pad sources.
        std::vector<std::string> missing;
        for (size_t b = 0; b < kGenesisButtons; ++b)
            if (!key_done[b]) missing.push_back(key_line(p, b));
        for (size_t b = 0; b < kGenesisButtons; ++b)
            if (!pad_done[b]) missing.push_back(pad_line(p, b));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), missing.begin(),
                     missing.end());
    }
    psx::atomic_write_file(s_gen.path, launcher_ini_join_lines(lines), nullptr);
}

// Tested before ensure and before the casts to size_t, so a bad index neither loads the file nor
// wraps into a huge one.
bool valid(int player, int button) {
    return player >= 0 && player < kGenesisPlayers && button >= 0 && button < kGenesisButtons;
}

} // namespace

void rui_genesis_binds_init(const char* path) {
    // Clearing the flag makes the path helper treat the table as not loaded, even for an unchanged
    // path.
    s_gen.loaded = false;
    ensure(path);
}

int32_t rui_genesis_binds_get_key(const char* path, int player, int button) {
    if (!valid(player, button) || !ensure(path)) return 0;
    return s_gen.keys[static_cast<size_t>(player)][static_cast<size_t>(button)];
}

void rui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* number,
                               int* sign) {
    // The answer for a bad index or a refused path is "none", 0 and 1. Each of the three output
    // pointers may be null.
    PadSource s{kGenesisPadNone, 0, 1};
    if (valid(player, button) && ensure(path))
        s = s_gen.pads[static_cast<size_t>(player)][static_cast<size_t>(button)];
    if (kind) *kind = s.kind;
    if (number) *number = s.number;
    if (sign) *sign = s.sign;
}

// Other buttons that hold the same scancode keep it, so one key may serve several buttons.
void rui_genesis_binds_set_key(const char* path, int player, int button, int32_t scancode) {
    if (!valid(player, button) || !ensure(path)) return;
    s_gen.keys[static_cast<size_t>(player)][static_cast<size_t>(button)] = scancode;
    gen_write_player(player);
}

void rui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int number,
                               int sign) {
    if (!valid(player, button) || !ensure(path)) return;
    PadSource s{kGenesisPadNone, 0, 1};
    // An unknown kind is stored as none, and the sign is reduced to one of two values: -5 becomes
    // -1, and 0 becomes 1.
    if (kind == kGenesisPadButton || kind == kGenesisPadAxis) s = {kind, number, sign < 0 ? -1 : 1};
    s_gen.pads[static_cast<size_t>(player)][static_cast<size_t>(button)] = s;
    gen_write_player(player);
}

void rui_genesis_binds_reset(const char* path, int player) {
    // Button 0 is always in range, so this tests the player alone. The reset covers that player's
    // keys and pad sources and leaves the other three as they are.
    if (!valid(player, 0) || !ensure(path)) return;
    reset_player(static_cast<size_t>(player));
    gen_write_player(player);
}

void rui_genesis_binds_forget_for_test() {
    s_gen = GenesisBinds{};
}
