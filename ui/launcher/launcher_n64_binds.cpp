/*
 * Keeps one in-memory table of bindings for two devices with two slots per input, backed by a text
 * file. The get, set and reset calls pass through ensure, which loads the table when needed: load
 * puts the defaults in place and read_line lays the file's lines over them. After a change,
 * write_file rebuilds the whole file from the table. The shared state is s_n64, which also
 * remembers the path to write to. The label function works apart from the table and turns a kind
 * and number into display text.
 */
#include "launcher/launcher_n64_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_ini_text.h"
#include "platform/platform_sdl3.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char kDefaultPath[] = "input.cfg";
constexpr size_t kPathBytes = 1024;
constexpr int kDevices = 2;
constexpr int kSlots = 2;
constexpr int kScancodeLast = 511;
constexpr std::array<const char*, kDevices> kDevName = {"kb", "pad"};
// An entry's position is the input index that callers, the device arrays and both default tables
// use, while the file stores the name. Reordering here alone would shift the defaults to other
// inputs, and after a rename, lines saved under the old name are ignored.
constexpr std::array<const char*, kN64BindInputs> kN64InputKey = {
    "A",         "B",          "Z",        "START",      "DPAD_UP",    "DPAD_DOWN",
    "DPAD_LEFT", "DPAD_RIGHT", "L",        "R",          "C_UP",       "C_DOWN",
    "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// The field's text before ':' for kinds 1..7.
constexpr std::array<const char*, 7> kFieldKind = {"key",    "button",   "axis+",   "axis-",
                                                   "joybtn", "joyaxis+", "joyaxis-"};
constexpr char kNoneField[] = "none";

constexpr const char* kHeader =
    "# Input bindings of this N64 port, managed by the launcher's per-controller rebinding menu.\n"
    "# One line per binding: <dev>.<input>.<idx>=<field>, idx 0 or 1.\n"
    "# dev: kb (the keyboard) or pad (every gamepad).\n"
    "# field: key:N, button:N, axis+:N, axis-:N, joybtn:N, joyaxis+:N, joyaxis-:N or none.\n";

constexpr std::array<const char*, 15> kButtonLabel = {
    "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
    "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
constexpr std::array<const char*, 6> kAxisPlusLabel = {
    "L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
// Axes 4 and 5 have the same label in both axis tables, so a trigger reads LT or RT whichever
// direction was bound.
constexpr std::array<const char*, 6> kAxisMinusLabel = {
    "L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

struct Binding {
    int kind = kN64BindUnset;
    int number = -1;
};
using Device = std::array<std::array<Binding, kSlots>, kN64BindInputs>;

constexpr Binding unset() {
    return {};
}
constexpr Binding key(int code) {
    return {kN64BindKey, code};
}
constexpr Binding button(int n) {
    return {kN64BindButton, n};
}
constexpr Binding plus(int axis) {
    return {kN64BindAxisPlus, axis};
}
constexpr Binding minus(int axis) {
    return {kN64BindAxisMinus, axis};
}

// Rows follow kN64InputKey. The numbers are SDL scancodes, as the label function hands them to
// SDL_GetScancodeName.
constexpr Device kN64DefaultsKb = {{
    {key(27), unset()},
    {key(29), unset()},
    {key(225), key(44)},
    {key(40), key(88)},
    {key(82), unset()},
    {key(81), unset()},
    {key(80), unset()},
    {key(79), unset()},
    {key(20), unset()},
    {key(8), unset()},
    {key(12), unset()},
    {key(14), unset()},
    {key(13), unset()},
    {key(15), unset()},
    {key(26), unset()},
    {key(22), unset()},
    {key(4), unset()},
    {key(7), unset()},
}};
// Rows follow kN64InputKey, with numbers that index the label tables: row 2 (Z) holds plus(4) and
// plus(5), shown as LT and RT, and row 10 (C_UP) holds minus(3), shown as R-Stick Up.
constexpr Device kN64DefaultsPad = {{
    {button(0), unset()},
    {button(1), unset()},
    {plus(4), plus(5)},
    {button(6), unset()},
    {button(11), unset()},
    {button(12), unset()},
    {button(13), unset()},
    {button(14), unset()},
    {button(9), unset()},
    {button(10), unset()},
    {minus(3), unset()},
    {plus(3), unset()},
    {minus(2), unset()},
    {plus(2), unset()},
    {minus(1), unset()},
    {plus(1), unset()},
    {minus(0), unset()},
    {plus(0), unset()},
}};
constexpr std::array<const Device*, kDevices> kDefaults = {&kN64DefaultsKb, &kN64DefaultsPad};

struct N64Binds {
    std::array<Device, kDevices> devices;
    // Also set after a failed read, when the table still serves bindings from memory.
    bool loaded;
    // The file exists but its last load could not read it: it is not written over.
    bool unread;
    // The path load was given; write_file saves here and takes no path of its own.
    char path[kPathBytes];
};

N64Binds s_n64;

template <size_t N> int find(const std::array<const char*, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

// Splits at the first colon and turns the position in kFieldKind into a kind by adding 1:
// "axis+:4" matches entry 2 and gives kind 3, number 4. On failure *out is left untouched.
bool parse_field(std::string_view field, Binding* out) {
    if (field == kNoneField) {
        *out = unset();
        return true;
    }
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const int kind = find(kFieldKind, field.substr(0, colon));
    int number = 0;
    if (kind < 0 || !launcher_ini_decimal(field.substr(colon + 1), &number)) return false;
    *out = {kind + 1, number};
    return true;
}

// Applies one line of the form dev.input.idx=field, skipping whatever does not parse so that the
// binding already in the table stays. "pad.Z.1=axis+:5" sets device 1, input 2, slot 1. Spaces are
// not trimmed around the names or the index.
void read_line(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    const size_t first = key.find('.');
    // A missing first dot is passed on as npos, because npos + 1 wraps to 0 and would restart the
    // search at the beginning.
    const size_t second = first == std::string_view::npos ? first : key.find('.', first + 1);
    if (second == std::string_view::npos) return;
    const int dev = find(kDevName, key.substr(0, first));
    const int input = find(kN64InputKey, key.substr(first + 1, second - first - 1));
    const std::string_view idx = key.substr(second + 1);
    Binding b;
    if (dev < 0 || input < 0 || (idx != "0" && idx != "1") || !parse_field(line.substr(eq + 1), &b))
        return;
    auto& slots = s_n64.devices[static_cast<size_t>(dev)][static_cast<size_t>(input)];
    // A line for slot 0 replaces the input's whole default, so a default second binding does not
    // linger beside the player's choice. Slot 1 must therefore come after slot 0 in the file, the
    // order write_file uses.
    if (idx == "0") slots[1] = unset();
    slots[idx == "0" ? 0 : 1] = b;
}

void load(const char* path) {
    launcher_ini_copy(s_n64.path, sizeof s_n64.path, path);
    // Defaults go in before the file is read, so inputs it does not mention keep them.
    for (size_t d = 0; d < kDevices; ++d)
        s_n64.devices[d] = *kDefaults[d];
    s_n64.loaded = true;
    std::string text;
    s_n64.unread = launcher_file_read(path, &text) == LauncherRead::kFailed;
    for (const std::string& line : launcher_ini_lines(text))
        read_line(line);
}

// The table loaded from `path`; false when the path does not fit (a cut path names another
// file).
bool ensure(const char* path) {
    bool reload = false;
    // The path goes in by address, so load below uses whatever path the helper leaves there.
    if (!launcher_ini_lazy_path(&path, kDefaultPath, s_n64.path, s_n64.loaded, kPathBytes, &reload))
        return false;
    if (reload) load(path);
    return true;
}

void write_file() {
    // After a failed read, changes stay in memory and the file keeps its contents.
    if (s_n64.unread) return;
    std::string out = kHeader;
    char line[96];
    for (int d = 0; d < kDevices; ++d)
        for (int i = 0; i < kN64BindInputs; ++i)
            for (int idx = 0; idx < kSlots; ++idx) {
                const Binding& b =
                    s_n64.devices[static_cast<size_t>(d)][static_cast<size_t>(i)][idx];
                if (b.kind == kN64BindUnset) continue;
                // The range check keeps kind - 1 inside kFieldKind, since rui_n64_binds_set stores
                // the caller's kind unchecked. A kind outside it is written as "none".
                if (b.kind >= kN64BindKey && b.kind <= kN64BindJoyAxisMinus)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevName[d],
                                  kN64InputKey[i], idx, kFieldKind[b.kind - 1], b.number);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s\n", kDevName[d], kN64InputKey[i],
                                  idx, kNoneField);
                out += line;
            }
    psx::atomic_write_file(s_n64.path, out, nullptr);
}

// Callers test this before casting the indexes to size_t, where a negative value would become a
// huge one.
bool in_range(int dev, int input, int idx) {
    return dev >= 0 && dev < kDevices && input >= 0 && input < kN64BindInputs && idx >= 0 &&
           idx < kSlots;
}

} // namespace

void rui_n64_binds_init(const char* path) {
    // Clearing the mark first has ensure treat the table as not loaded, even for the same path.
    s_n64.loaded = false;
    ensure(path);
}

void rui_n64_binds_get(const char* path, int dev, int input, int idx, int* kind, int* number) {
    // Outputs are filled before the checks, so a bad index or an unusable path reads as unset with
    // number -1. Either pointer may be null.
    if (kind) *kind = kN64BindUnset;
    if (number) *number = -1;
    if (!in_range(dev, input, idx) || !ensure(path)) return;
    const Binding& b = s_n64.devices[static_cast<size_t>(dev)][static_cast<size_t>(input)][idx];
    if (kind) *kind = b.kind;
    if (number) *number = b.number;
}

void rui_n64_binds_set(const char* path, int dev, int input, int idx, int kind, int number) {
    if (!in_range(dev, input, idx) || !ensure(path)) return;
    // Changes one slot and leaves the other alone. An unset kind drops the caller's number and
    // stores -1.
    s_n64.devices[static_cast<size_t>(dev)][static_cast<size_t>(input)][idx] =
        kind == kN64BindUnset ? unset() : Binding{kind, number};
    write_file();
}

void rui_n64_binds_reset_device(const char* path, int dev) {
    if (dev < 0 || dev >= kDevices || !ensure(path)) return;
    // The other device keeps its bindings, though both are written out again.
    s_n64.devices[static_cast<size_t>(dev)] = *kDefaults[static_cast<size_t>(dev)];
    write_file();
}

void rui_n64_binds_label(int kind, int number, char* out, size_t cap) {
    // Looks the number up in a label table and falls back to the generic word outside it: button 9
    // gives "LB", button 15 gives "Button".
    const auto named = [number](const auto& names, const char* other) {
        return number >= 0 && number < static_cast<int>(names.size())
                   ? names[static_cast<size_t>(number)]
                   : other;
    };
    char text[32];
    switch (kind) {
    case kN64BindKey: {
        // SDL is asked just for 1 to 511; other numbers, and keys SDL has no name for, become text
        // such as "Key 600".
        const char* name = number > 0 && number <= kScancodeLast
                               ? SDL_GetScancodeName(static_cast<SDL_Scancode>(number))
                               : nullptr;
        if (name && name[0])
            launcher_ini_copy(out, cap, name);
        else {
            std::snprintf(text, sizeof text, "Key %d", number);
            launcher_ini_copy(out, cap, text);
        }
        return;
    }
    case kN64BindButton:
        return launcher_ini_copy(out, cap, named(kButtonLabel, "Button"));
    case kN64BindAxisPlus:
        return launcher_ini_copy(out, cap, named(kAxisPlusLabel, "Axis+"));
    case kN64BindAxisMinus:
        return launcher_ini_copy(out, cap, named(kAxisMinusLabel, "Axis-"));
    case kN64BindJoyButton:
        std::snprintf(text, sizeof text, "Btn %d", number);
        break;
    case kN64BindJoyAxisPlus:
        std::snprintf(text, sizeof text, "Axis %d+", number);
        break;
    case kN64BindJoyAxisMinus:
        std::snprintf(text, sizeof text, "Axis %d-", number);
        break;
    default:
        return launcher_ini_copy(out, cap, "\xE2\x80\x94");
    }
    launcher_ini_copy(out, cap, text);
}

// Drops the table without saving, so the next access has to load it again.
void rui_n64_binds_forget_for_test() {
    s_n64 = N64Binds{};
}
