/*
 * Turns key presses and player 1's gamepad state into answers about host actions. One table,
 * s_actions, holds the bindings. A load clears it, lets the file's [KeyMap] lines fill it and then
 * gives the built-in keys to the actions the file left alone, in that order. The event test, the
 * held-key test and the two text functions read that table. The gamepad shortcuts do not use it:
 * they decode a numeric code and poll the pad directly.
 */
#include "host/host_keymap.h"

#include "host/host_input_map.h"
#include "host/host_look.h"
#include "host_base/host_player.h"
#include "platform/platform_sdl3.h"
#include "savestate/api/psx_rewind.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

HostHotkeyPads g_host_hotkey_pads{};

namespace {

constexpr int kMaxBindings = 4;
constexpr size_t kMaxLine = 511;
constexpr uint32_t kModShift = 0x3;
constexpr uint32_t kModCtrl = 0xC0;
constexpr uint32_t kModAlt = 0x300;
constexpr int kMaxScancode = 511;
constexpr int kButtonBack = 4;
constexpr int kShortcutButtonLast = 26;
constexpr int kShortcutAxisFirst = 100;
constexpr int kShortcutAxisLast = 111;
// Codes from here up are chords: the code minus 1000 is a bit mask of gamepad buttons. 1048 gives
// mask 48, bits 4 and 5, so buttons 4 and 5 must be held together.
constexpr int32_t kShortcutChordBase = 1000;
constexpr int kChordButtons = 26;
constexpr int kShortcutAxisThreshold = 16000;

struct Binding {
    int32_t key;
    int32_t scancode;
    int32_t modifiers;
};

// count 0 alone means that nothing has been said about the action, and defaults may fill it. With
// explicitly_set it means that the action stays unbound.
struct Action {
    Binding bindings[kMaxBindings];
    int32_t count;
    int32_t explicitly_set;
};

struct ActionDefaults {
    const char* name;
    Binding bindings[2];
    int count;
};

// The rows stand in the order of HostKeyAction, because an action id indexes this table and
// s_actions alike. The names are the ones matched in config.ini.
constexpr ActionDefaults kActions[kHostKeyActions] = {
    {"Fullscreen",
     {{SDLK_RETURN, SDL_SCANCODE_RETURN, kModAlt}, {SDLK_f, SDL_SCANCODE_F, kModCtrl}},
     2},
    {"Turbo", {{SDLK_TAB, SDL_SCANCODE_TAB, 0}}, 1},
    {"VolumeUp", {{SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0}}, 1},
    {"VolumeDown", {{SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0}}, 1},
    {"DisplayPerf", {{SDLK_f, SDL_SCANCODE_F, 0}}, 1},
    {"Rewind", {{SDLK_F8, SDL_SCANCODE_F8, 0}}, 1},
    {"SaveStateMenu", {{SDLK_F7, SDL_SCANCODE_F7, 0}}, 1},
    {"Scanlines", {{SDLK_F6, SDL_SCANCODE_F6, 0}}, 1},
    {"TurboToggle", {{SDLK_F9, SDL_SCANCODE_F9, 0}}, 1},
    {"CaptureMark", {{SDLK_m, SDL_SCANCODE_M, kModCtrl}}, 1},
    {"OpenLauncher", {{SDLK_l, SDL_SCANCODE_L, kModCtrl}, {SDLK_F10, SDL_SCANCODE_F10, 0}}, 2},
    {"QuickSave", {{SDLK_F5, SDL_SCANCODE_F5, 0}}, 1},
    {"QuickLoad", {{SDLK_F5, SDL_SCANCODE_F5, kModShift}}, 1},
    {"AnalogMode", {{SDLK_F3, SDL_SCANCODE_F3, 0}}, 1},
};

Action s_actions[kHostKeyActions];
// The map holds the defaults before anything loads it.
struct KeymapDefaultsInit {
    // Static storage is zeroed before any constructor runs and kActions is a constant, so
    // apply_defaults() finds each action empty here and fills it.
    KeymapDefaultsInit() { apply_defaults(); }
} s_keymap_defaults_init;

// Left and right variants of a modifier become the same value, and other bits such as Caps Lock
// are dropped. A left Shift of 0x1 becomes 0x3, equal to a right Shift of 0x2 after the same step.
// Both sides of a comparison must pass through here.
uint32_t normalize_mods(uint32_t m) {
    return ((m & kModCtrl) ? kModCtrl : 0) | ((m & kModAlt) ? kModAlt : 0) |
           ((m & kModShift) ? kModShift : 0);
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Removes the prefix from s only on a match in any letter case; otherwise s is left as it was.
bool strip_prefix(std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n || !ieq(s.substr(0, n).c_str(), prefix)) return false;
    s.erase(0, n);
    return true;
}

// Adds one comma-separated piece of a [KeyMap] value. Empty pieces, "(unbound)" and "None" add
// nothing, which is how a line ends up with no binding.
void add_binding(Action& a, std::string piece) {
    piece = trim(piece);
    if (piece.empty() || ieq(piece.c_str(), "(unbound)") || ieq(piece.c_str(), "None")) return;
    uint32_t mods = 0;
    // Repeats until a pass strips nothing, so the prefixes may come in any order. "Ctrl+Shift+F5"
    // loses "Ctrl+" in the first pass and "Shift+" in the second, leaving "F5".
    for (bool more = true; more;) {
        more = false;
        if (strip_prefix(piece, "Shift+")) mods |= kModShift, more = true;
        if (strip_prefix(piece, "Ctrl+")) mods |= kModCtrl, more = true;
        if (strip_prefix(piece, "Alt+")) mods |= kModAlt, more = true;
    }
    const std::string name = trim(piece);
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", name.c_str());
        return;
    }
    // Bindings past the fourth are dropped, which keeps the write inside the array.
    if (a.count >= kMaxBindings) return;
    a.bindings[a.count++] = Binding{static_cast<int32_t>(key),
                                    static_cast<int32_t>(SDL_GetScancodeFromName(name.c_str())),
                                    static_cast<int32_t>(mods)};
}

void read_keymap(std::FILE* f) {
    bool in_keymap = false;
    char buffer[kMaxLine + 2];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        size_t len = std::strlen(buffer);
        // No newline before the end of the file means the line was longer than the buffer. The
        // rest is read away here, or its tail would be parsed as a line of its own.
        if (len > 0 && buffer[len - 1] != '\n' && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        if (len > kMaxLine) len = kMaxLine;
        std::string line(buffer, len);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Any other section header switches reading off again. Without a closing bracket the
            // find gives npos and the rest of the line is taken as the section name.
            in_keymap = ieq(line.substr(1, line.find(']') - 1).c_str(), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        const std::string name = trim(line.substr(0, eq));
        for (int id = 0; id < kHostKeyActions; ++id) {
            if (!ieq(name.c_str(), kActions[id].name)) continue;
            Action& a = s_actions[id];
            // A line replaces what an earlier line for the same action gave, so the last one wins.
            a.count = 0;
            const std::string value = line.substr(eq + 1);
            size_t start = 0;
            // The test includes the end position so that an empty value still makes one pass. For
            // " Tab,F9" (7 characters) the pieces are " Tab" and "F9"; start then becomes 8 and
            // the loop ends.
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                add_binding(a, value.substr(start, comma - start));
                start = comma + 1;
            }
            // Remembers that the file named the action but left it without a usable key, so
            // apply_defaults() does not bind it again.
            if (a.count == 0) a.explicitly_set = 1;
            break;
        }
    }
}

bool regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A one-character key name that would read poorly in a label.
const char* symbol_label(char c) {
    switch (c) {
    case '\'':
    case '"':
        return "APOS";
    case '+':
        return "PLUS";
    case ',':
    case '<':
        return "COMMA";
    case '-':
    case '_':
        return "MINUS";
    case '.':
    case '>':
        return "DOT";
    case '/':
    case '?':
        return "SLASH";
    case ':':
    case ';':
        return "SEMI";
    case '=':
        return "EQUAL";
    case '[':
    case '{':
        return "LBRK";
    case '\\':
    case '|':
        return "BSLH";
    case ']':
    case '}':
        return "RBRK";
    case '`':
    case '~':
        return "GRAVE";
    default:
        return nullptr;
    }
}

// Even codes mean the negative direction and odd ones the positive. Code 105 is axis 2 pushed
// above 16000; code 100 is axis 0 below -16000.
bool axis_pushed(SDL_Gamepad* pad, int code) {
    const int axis = (code - kShortcutAxisFirst) / 2;
    const int value = SDL_GetGamepadAxis(pad, axis);
    return (code % 2) != 0 ? value > kShortcutAxisThreshold : value < -kShortcutAxisThreshold;
}

} // namespace

bool ieq(const char* text, const char* name) {
    if (text == nullptr || name == nullptr) return false;
    for (; *text && *name; ++text, ++name)
        if (std::tolower(static_cast<unsigned char>(*text)) !=
            std::tolower(static_cast<unsigned char>(*name)))
            return false;
    // The loop stops at the end of the shorter text, so equality needs both to end here: "Tab"
    // does not match "Tabs".
    return *text == *name;
}

const char* host_keymap_action_name(int action) {
    return action >= 0 && action < kHostKeyActions ? kActions[action].name : "";
}

// Fills only actions with no binding that the file did not unbind, so calling it again changes
// nothing.
int apply_defaults() {
    for (int id = 0; id < kHostKeyActions; ++id) {
        Action& a = s_actions[id];
        if (a.count != 0 || a.explicitly_set) continue;
        for (int i = 0; i < kActions[id].count; ++i)
            a.bindings[i] = kActions[id].bindings[i];
        a.count = kActions[id].count;
    }
    return 1;
}

int host_keymap_load(const char* path) {
    // Also clears explicitly_set, so that an action unbound by the previous file gets its default
    // back.
    std::memset(s_actions, 0, sizeof s_actions);
    if (path != nullptr && path[0] != '\0') {
        if (std::FILE* f = std::fopen(path, "r")) {
            read_keymap(f);
            std::fclose(f);
        }
    }
    return apply_defaults();
}

void load_host_keymap(const char* argv0) {
    const std::string dir = input_program_folder(argv0);
    const std::string beside = (dir.empty() ? std::string() : dir + "/") + "config.ini";
    // Just one file is read; the two places are not merged. A directory named config.ini does not
    // count.
    if (regular_file(beside))
        host_keymap_load(beside.c_str());
    else if (regular_file("config.ini"))
        host_keymap_load("config.ini");
    else
        host_keymap_load(nullptr);
}

bool host_keymap_match_event(int action, int32_t key_code, int32_t scancode, uint32_t modifiers) {
    if (action < 0 || action >= kHostKeyActions) return false;
    const Action& a = s_actions[action];
    const uint32_t mods = normalize_mods(modifiers);
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        // A match on either the key code or the scancode is enough. Scancode 0 is left out, since
        // host_keymap_match() passes it to mean that none is known.
        const bool key = b.key == key_code || (scancode > 0 && b.scancode == scancode);
        // Modifiers must be equal, not merely included: F5 saves and Shift+F5 loads, and neither
        // may set off the other.
        if (key && normalize_mods(static_cast<uint32_t>(b.modifiers)) == mods) return true;
    }
    return false;
}

bool host_keymap_match(int action, int32_t key_code, uint32_t modifiers) {
    return host_keymap_match_event(action, key_code, 0, modifiers);
}

int host_keymap_down(int action, const uint8_t* keyboard_state, uint32_t modifiers) {
    if (action < 0 || action >= kHostKeyActions || keyboard_state == nullptr) return 0;
    const Action& a = s_actions[action];
    const uint32_t mods = normalize_mods(modifiers);
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        // Only scancodes index the state array, and the range test keeps the read inside its 512
        // entries.
        if (b.scancode >= 1 && b.scancode <= kMaxScancode && keyboard_state[b.scancode] &&
            normalize_mods(static_cast<uint32_t>(b.modifiers)) == mods)
            return 1;
    }
    return 0;
}

// Uses the same prefixes and commas that read_keymap() accepts, though always in the order Ctrl,
// Alt, Shift.
std::string host_keymap_bindings_text(int action) {
    std::string text;
    if (action < 0 || action >= kHostKeyActions) return text;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const auto mods = static_cast<uint32_t>(a.bindings[i].modifiers);
        if (!text.empty()) text += ", ";
        if (mods & kModCtrl) text += "Ctrl+";
        if (mods & kModAlt) text += "Alt+";
        if (mods & kModShift) text += "Shift+";
        const char* name = SDL_GetKeyName(a.bindings[i].key);
        text += name != nullptr && name[0] != '\0' ? name : "?";
    }
    return text.empty() ? std::string("(unbound)") : text;
}

const char* host_keymap_label(int action, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return "";
    std::string label;
    if (action >= 0 && action < kHostKeyActions) {
        const Action& a = s_actions[action];
        if (a.count == 0) {
            if (!a.explicitly_set && action == kHostKeyRewind) label = "F8";
            if (!a.explicitly_set && action == kHostKeySaveStateMenu) label = "F7";
        } else {
            const Binding& b = a.bindings[0];
            const auto mods = static_cast<uint32_t>(b.modifiers);
            if (mods & kModCtrl) label += "Ctrl+";
            if (mods & kModAlt) label += "Alt+";
            if (mods & kModShift) label += "Shift+";
            const char* name = SDL_GetKeyName(b.key);
            std::string key = name == nullptr ? "" : name;
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (key.empty())
                key = "?";
            else if (const char* sym = key.size() == 1 ? symbol_label(key[0]) : nullptr)
                key = sym;
            // Among ASCII characters, those past 'Z' become '?'. A lone '[' has already become
            // "LBRK" above and so keeps a readable label.
            for (char& c : key)
                if (static_cast<unsigned char>(c) < ' ' || c > 'Z') c = '?';
            label += key;
        }
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", label.c_str());
    return buffer;
}

int hotkey_shortcut_down(int slot, int32_t code) {
    SDL_Gamepad* pad = g_players[0].gamepad;
    if (code <= 0 || pad == nullptr) return 0;
    // The range test comes first because a shift by a negative count or by 32 and more is
    // undefined.
    bool direct =
        slot >= 0 && slot < 32 && (g_host_hotkey_pads.direct_shortcut_allowed & (1u << slot)) != 0;
    // While rewind is off or blocked, only the way without Back is closed; a chord held together
    // with Back is still reported.
    if (slot == kShortcutRewind) direct = direct && g_rewind_enabled && !psx_rewind_title_blocked();
    const bool back = SDL_GetGamepadButton(pad, kButtonBack);
    if (code < kShortcutChordBase) {
        // Plain codes always need Back as well: code 1 is button 0 with Back, and code 26 is
        // button 25.
        if (!back) return 0;
        if (code >= kShortcutAxisFirst && code <= kShortcutAxisLast) return axis_pushed(pad, code);
        if (code >= 1 && code <= kShortcutButtonLast) return SDL_GetGamepadButton(pad, code - 1);
        return 0;
    }
    const auto mask = static_cast<uint32_t>(code - kShortcutChordBase);
    if (mask == 0) return 0;
    // A power of two has one bit set. Code 1512 has mask 512, button 9 alone, and needs Back or
    // the slot's direct permission. Chords of two or more buttons need neither.
    const bool single = (mask & (mask - 1)) == 0;
    if (single && !direct && !back) return 0;
    for (int b = 0; b < 32; ++b) {
        if (!(mask & (1u << b))) continue;
        // A mask bit beyond the known buttons can never be held, so such a chord never fires.
        if (b >= kChordButtons || !SDL_GetGamepadButton(pad, b)) return 0;
    }
    return 1;
}

int psx_debug_toggle_key(int, char* buffer, int size) {
    if (buffer != nullptr && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "unavailable (debug tools not built)");
    return 0;
}
