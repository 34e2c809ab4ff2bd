/*
 * Translates between key names and integer codes in both directions, using a constant alias table
 * and SDL's own scancode names. Name lookup tries SDL first, then the aliases, then a numbered
 * mouse button, and the first match wins, so an alias cannot override a name that SDL knows. The
 * reverse lookup gives mouse text, SDL's name or "None"; its mouse text lives in one static buffer
 * that the next mouse lookup overwrites.
 */
#include "platform/platform_key_names.h"

#include "platform/platform_sdl3.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxAliasChars = 31;

struct KeyAlias {
    const char* name;
    int32_t code;
};

constexpr KeyAlias kAliases[] = {
    {"enter", 40},        {"return", 40},    {"tab", 43},           {"space", 44},
    {"lshift", 225},      {"rshift", 229},   {"lctrl", 224},        {"rctrl", 228},
    {"lalt", 226},        {"ralt", 230},     {"backslash", 49},     {"esc", 41},
    {"escape", 41},       {"backspace", 42}, {"none", 0},           {"lmb", 513},
    {"mouse left", 513},  {"mmb", 514},      {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

constexpr const char kMousePrefix[] = "mouse";
constexpr size_t kMousePrefixChars = sizeof kMousePrefix - 1;

} // namespace

int32_t psx_kb_name_to_scancode(const char* name) {
    if (name == nullptr || name[0] == '\0') return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(sc);
    std::string n(name, strnlen(name, kMaxAliasChars));
    for (char& c : n)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const KeyAlias& a : kAliases)
        if (n == a.name) return a.code;
    const int mouse_buttons = kKeyCodeMouseLast - kKeyCodeMouseFirst + 1;
    // Exactly one digit may follow the prefix: "mouse3" gives 513 + 2 = 515, while "mouse6" and
    // "mouse12" fall through to 0.
    if (n.size() == kMousePrefixChars + 1 && n.starts_with(kMousePrefix) &&
        n[kMousePrefixChars] >= '1' && n[kMousePrefixChars] <= '0' + mouse_buttons)
        return kKeyCodeMouseFirst + (n[kMousePrefixChars] - '1');
    return 0;
}

const char* psx_kb_scancode_to_name(int32_t code) {
    // Room for one digit and the terminator, enough while there are at most nine mouse buttons.
    static char mouse[sizeof "Mouse1"];
    if (code >= kKeyCodeMouseFirst && code <= kKeyCodeMouseLast) {
        std::snprintf(mouse, sizeof mouse, "Mouse%d", code - kKeyCodeMouseFirst + 1);
        return mouse;
    }
    if (code < 1 || code > kKeyCodeScancodeLast) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name == nullptr || name[0] == '\0' ? "None" : name;
}
