/*
 * Holds one scancode per button for two players in s_binds and carries that table to and from
 * keybinds.ini. recompui_keybinds_init chooses the path and then either reads the file over the
 * table or, when there is none, writes the table out. The setters change memory only, so
 * recompui_keybinds_save has to follow for a change to last. Key names are turned into codes and
 * back through SDL, and recompui_keybinds_read_player combines the table with a keyboard state
 * into a pad word.
 */
#include "launcher/launcher_generic_keybinds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file_read.h"
#include "platform/platform_sdl3.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t kPathBytes = 512;
// The longest folder plus the 12 characters of "keybinds.ini" makes 510, which fits the 512-byte
// path with its terminator.
constexpr size_t kFolderMax = 498;
constexpr size_t kPieceMax = 255;
constexpr size_t kAliasChars = 31;
constexpr int32_t kScancodeLast = 511;
constexpr const char* kFileName = "keybinds.ini";
constexpr const char* kUnboundName = "None";
constexpr int kKeyWidth = 7;

constexpr std::array<const char*, kGenericKeybindButtons> kButtons = {
    "a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
    "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Same order as kButtons; the two zeros at the end leave l3 and r3 unbound.
constexpr std::array<int32_t, kGenericKeybindButtons> kDefaults = {27, 29, 22, 4,  6,  25, 40, 229,
                                                                   82, 81, 80, 79, 20, 8,  0,  0};
constexpr std::array<const char*, kGenericKeybindPlayers> kSections = {"player1", "player2"};

struct Alias {
    const char* name;
    int32_t code;
};
// Consulted only for names SDL does not know. The names must be in lower case, because the lookup
// lowers its input before it compares.
constexpr std::array kAliases = {
    Alias{"enter", 40},     Alias{"return", 40},  Alias{"tab", 43},    Alias{"space", 44},
    Alias{"lshift", 225},   Alias{"rshift", 229}, Alias{"lctrl", 224}, Alias{"rctrl", 228},
    Alias{"backslash", 49}, Alias{"esc", 41},     Alias{"escape", 41}, Alias{"backspace", 42},
};

constexpr const char* kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// The SNES pad word's bit for each button that is in it (l2 .. r3 are not).
constexpr std::array<int, kGenericKeybindButtons> kWordBit = {3, 11, 2, 10, 1,  0,  8,  9,
                                                              7, 6,  5, 4,  -1, -1, -1, -1};

// Starts with the defaults in both rows. Loading does not put them back first, so a button without
// a line in the file keeps the value it has.
GenericKeybinds s_binds = {kDefaults, kDefaults};
char s_ini_path[kPathBytes] = {};

size_t row_of(int player) {
    return player == 2 ? 1 : 0;
}

const char* path() {
    return s_ini_path[0] ? s_ini_path : kFileName;
}

} // namespace

const char* recompui_keybinds_key_name(int32_t code) {
    // Codes outside 1..511 are not passed to SDL. "None" is also the answer for a code without a
    // name; it reads back as 0, so such a code does not survive a save and a load.
    if (code < 1 || code > kScancodeLast) return kUnboundName;
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name == nullptr || name[0] == '\0' ? kUnboundName : name;
}

namespace {

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view v) {
    const size_t first = v.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return v.substr(first, v.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

std::string lower(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// `row` carries the current section from one line to the next: 0 or 1 for a player, and -1 before
// the first header or under an unknown one, where binds are skipped. Section names must match
// exactly, while button names may be in either case.
void read_line(int& row, std::string_view raw) {
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
        // For "[player1]" the bracket is at 8, so 7 characters after the first are taken. Without
        // a closing bracket the count becomes huge and substr takes the rest of the line.
        const std::string_view name = line.substr(1, line.find(']') - 1);
        row = name == kSections[0] ? 0 : name == kSections[1] ? 1 : -1;
        return;
    }
    const size_t eq = line.find('=');
    if (row < 0 || eq == std::string_view::npos) return;
    const std::string key = lower(trim(line.substr(0, eq)));
    for (size_t b = 0; b < kButtons.size(); ++b)
        if (key == kButtons[b]) {
            // The copy supplies the terminator that a view lacks. A name that nobody knows gives
            // 0, so the button ends up unbound and does not keep its former key.
            s_binds[static_cast<size_t>(row)][b] =
                recompui_keybinds_name_to_code(std::string(trim(line.substr(eq + 1))).c_str());
            return;
        }
}

} // namespace

int32_t recompui_keybinds_name_to_code(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    // SDL goes first, so an alias can never change the meaning of a name that SDL knows.
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(sc);
    const std::string n = lower(std::string_view(name).substr(0, kAliasChars));
    for (const Alias& a : kAliases)
        if (n == a.name) return a.code;
    return 0;
}

int recompui_keybinds_init(const char* folder_path) {
    // The old path is dropped first: if the new one has no folder, or one that is too long, path()
    // falls back to the working folder.
    s_ini_path[0] = '\0';
    if (folder_path != nullptr) {
        const char* slash = std::strrchr(folder_path, '/');
        const char* back = std::strrchr(folder_path, '\\');
        // Both kinds of separator are accepted and the later one ends the folder, which keeps it:
        // "roms/game.bin" has a folder of 5 characters and gives "roms/keybinds.ini".
        if (back && (!slash || back > slash)) slash = back;
        const size_t folder = slash ? static_cast<size_t>(slash - folder_path) + 1 : 0;
        if (folder > 0 && folder <= kFolderMax)
            std::snprintf(s_ini_path, sizeof s_ini_path, "%.*s%s", static_cast<int>(folder),
                          folder_path, kFileName);
    }
    std::string text;
    const LauncherRead read = launcher_file_read(path(), &text);
    if (read == LauncherRead::kMissing) return recompui_keybinds_save();
    if (read == LauncherRead::kFailed) return 0; // there but unreadable: left alone
    int row = -1;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // A longer line is cut; its rest is not read as a line of its own.
        read_line(row, std::string_view(text).substr(at, std::min(end - at, kPieceMax)));
        // After a last line without a newline this goes one past the size, which ends the loop.
        at = end + 1;
    }
    std::printf("[Keybinds] Loaded %s\n", path());
    return 1;
}

// Builds the file from the header and the table alone, so comments or extra lines added by hand
// are not carried over. A failed write returns 0 and leaves the table as it is.
int recompui_keybinds_save() {
    std::string out = kHeader;
    char line[kPathBytes];
    for (int p = 0; p < kGenericKeybindPlayers; ++p) {
        out += "[" + std::string(kSections[static_cast<size_t>(p)]) + "]\n";
        for (size_t b = 0; b < kButtons.size(); ++b) {
            // Names are padded to 7 characters so that the equals signs line up.
            std::snprintf(line, sizeof line, "%-*s = %s\n", kKeyWidth, kButtons[b],
                          recompui_keybinds_key_name(s_binds[static_cast<size_t>(p)][b]));
            out += line;
        }
        out += "\n";
    }
    if (!psx::atomic_write_file(path(), out, nullptr)) return 0;
    std::printf("[Keybinds] Wrote %s\n", path());
    return 1;
}

const GenericKeybinds& recompui_keybinds_get() {
    return s_binds;
}

int recompui_keybinds_button_count() {
    return kGenericKeybindButtons;
}

const char* recompui_keybinds_button_name(int index) {
    return index >= 0 && index < kGenericKeybindButtons ? kButtons[static_cast<size_t>(index)]
                                                        : "?";
}

int32_t recompui_keybinds_get_button(int player, int index) {
    if (index < 0 || index >= kGenericKeybindButtons) return 0;
    return s_binds[row_of(player)][static_cast<size_t>(index)];
}

// Stores the code unchecked and does not look for another button with the same key;
// recompui_keybinds_key_name and recompui_keybinds_read_player do the range tests when they use
// it.
void recompui_keybinds_set_button(int player, int index, int32_t code) {
    if (index < 0 || index >= kGenericKeybindButtons) return;
    s_binds[row_of(player)][static_cast<size_t>(index)] = code;
}

void recompui_keybinds_reset_player(int player) {
    s_binds[row_of(player)] = kDefaults;
}

// `key_state` must reach scancode 511, since a bind may index that far. With the defaults, holding
// keys 27 and 29 presses a and b, which set bits 3 and 11: 8 + 2048 = 2056.
uint16_t recompui_keybinds_read_player(const uint8_t* key_state, int player) {
    if (key_state == nullptr) return 0;
    uint16_t word = 0;
    for (size_t b = 0; b < kButtons.size(); ++b) {
        const int32_t code = s_binds[row_of(player)][b];
        // The bit is tested first because l2, r2, l3 and r3 have -1, which cannot be a shift
        // count.
        if (kWordBit[b] >= 0 && code > 0 && code <= kScancodeLast && key_state[code])
            word = static_cast<uint16_t>(word | (1u << kWordBit[b]));
    }
    return word;
}

void recompui_keybinds_forget_for_test() {
    s_binds = {kDefaults, kDefaults};
    s_ini_path[0] = '\0';
}
