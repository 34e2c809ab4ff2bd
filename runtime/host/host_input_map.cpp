/*
 * Turns input.ini text into tables of gamepad sources, one shared table and one per device GUID
 * listed in the file. A load first puts the built-in defaults in the shared table, then lets the
 * file's lines replace entries one at a time; the source text goes through a parser that resolves
 * names to SDL button or axis numbers. Lookups pick a table by GUID and fall back to the shared
 * one. The tables are plain globals without a lock and a load rewrites them in place, so loads and
 * lookups must not overlap.
 */
#include "host/host_input_map.h"

#include "host/host_keybinds.h"
#include "host_base/host_player.h"
#include "platform/platform_fs.h"
#include "platform/platform_sdl3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// `sources` uses the syntax of input.ini, since it is both parsed by parse_source_list and written
// to the default file.
struct MapEntryDefault {
    const char* name;
    uint16_t mask;
    uint16_t digital_mask;
    const char* sources;
};

// The order matters: rows 16 to 23 must match ControllerMapEntry. A left-stick row repeats the
// d-pad bit of its direction, so ls_up carries 0x0010 like up, while the right-stick rows have no
// digital bit.
constexpr MapEntryDefault kEntries[kControllerMapEntries] = {
    {"up", 0x0010, 0, "dpup"},         {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},     {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},        {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"}, {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},     {"select", 0x0001, 0, "back"},
    {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},  {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},        {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

constexpr int kLeftTriggerAxis = 4;
constexpr int kRightTriggerAxis = 5;
constexpr int32_t kDeadzoneMin = 0;

// Fills in names and masks but leaves the sources empty, so the map presses nothing until
// load_input_file has run.
ControllerMap make_named_map() {
    ControllerMap map;
    for (int i = 0; i < kControllerMapEntries; ++i)
        map[i] = PsxButtonMap{kEntries[i].mask, kEntries[i].name, {}, kEntries[i].digital_mask};
    return map;
}

std::string lower_copy(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `none` is kept apart from `plus` because a missing sign is refused for a stick axis but means
// plus for a trigger.
enum class Sign { none, plus, minus };

// In the trigger and stick tables `kind` is 0 and not read, as the sign picks the axis kind there.
struct NamedSource {
    const char* name;
    int32_t kind;
    int32_t index;
};

// Names with a fixed source; a sign is ignored.
constexpr NamedSource kFixedNames[] = {
    {"a", kSourceButton, 0},
    {"b", kSourceButton, 1},
    {"x", kSourceButton, 2},
    {"y", kSourceButton, 3},
    {"back", kSourceButton, 4},
    {"view", kSourceButton, 4},
    {"select", kSourceButton, 4},
    {"guide", kSourceButton, 5},
    {"start", kSourceButton, 6},
    {"menu", kSourceButton, 6},
    {"leftstick", kSourceButton, 7},
    {"rightstick", kSourceButton, 8},
    {"leftshoulder", kSourceButton, 9},
    {"lb", kSourceButton, 9},
    {"l1", kSourceButton, 9},
    {"rightshoulder", kSourceButton, 10},
    {"rb", kSourceButton, 10},
    {"r1", kSourceButton, 10},
    {"dpup", kSourceButton, 11},
    {"dpadup", kSourceButton, 11},
    {"dpdown", kSourceButton, 12},
    {"dpaddown", kSourceButton, 12},
    {"dpleft", kSourceButton, 13},
    {"dpadleft", kSourceButton, 13},
    {"dpright", kSourceButton, 14},
    {"dpadright", kSourceButton, 14},
    {"lsright", kSourceAxisPlus, 0},
    {"lsleft", kSourceAxisMinus, 0},
    {"lsdown", kSourceAxisPlus, 1},
    {"lsup", kSourceAxisMinus, 1},
    {"rsright", kSourceAxisPlus, 2},
    {"rsleft", kSourceAxisMinus, 2},
    {"rsdown", kSourceAxisPlus, 3},
    {"rsup", kSourceAxisMinus, 3},
};

// Trigger names: positive unless the sign was "-".
constexpr NamedSource kTriggerNames[] = {
    {"lefttrigger", 0, kLeftTriggerAxis}, {"lt", 0, kLeftTriggerAxis},
    {"l2", 0, kLeftTriggerAxis},          {"righttrigger", 0, kRightTriggerAxis},
    {"rt", 0, kRightTriggerAxis},         {"r2", 0, kRightTriggerAxis},
};

// Stick axis names: they need a sign.
constexpr NamedSource kStickNames[] = {
    {"leftx", 0, 0}, {"lefty", 0, 1}, {"rightx", 0, 2}, {"righty", 0, 3}};

// Tries the tables above before SDL's own names, so aliases such as "lb" work and SDL is asked
// just for the rest. `out` is written on success alone. "lefttrigger" gives axis 4 plus with or
// without a "+", while "lefty-" gives axis 1 minus.
bool source_for(const std::string& name, Sign sign, GamepadSource& out) {
    const int32_t signed_kind = sign == Sign::minus ? kSourceAxisMinus : kSourceAxisPlus;
    for (const NamedSource& n : kFixedNames)
        if (name == n.name) return out = {n.kind, n.index}, true;
    for (const NamedSource& n : kTriggerNames)
        if (name == n.name) return out = {signed_kind, n.index}, true;
    for (const NamedSource& n : kStickNames)
        if (name == n.name) {
            // An unsigned stick name has no direction to press, so it is refused and
            // parse_source_list drops it.
            if (sign == Sign::none) return false;
            return out = {signed_kind, n.index}, true;
        }
    if (const int button = SDL_GetGamepadButtonFromString(name.c_str()); button >= 0)
        return out = {kSourceButton, button}, true;
    if (const int axis = SDL_GetGamepadAxisFromString(name.c_str()); axis >= 0)
        return out = {signed_kind, axis}, true;
    return false;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Leaves `enabled` untouched for a word in neither list, so a misspelt value keeps the setting
// from before.
bool parse_enabled(const std::string& value, bool& enabled) {
    static const char* const kOn[] = {"1", "true", "yes", "on"};
    static const char* const kOff[] = {"0", "false", "no", "off"};
    const std::string v = lower_copy(value);
    for (const char* w : kOn)
        if (v == w) return enabled = true, true;
    for (const char* w : kOff)
        if (v == w) return enabled = false, true;
    return false;
}

// Keeps names and masks, which apply_sources_to_map needs to find an entry later.
void clear_sources(ControllerMap& map) {
    for (PsxButtonMap& e : map)
        e.sources.clear();
}

// True when nothing exists at `path`; a failed query for another reason is not taken as absence,
// so a file that is only unreachable for now is never replaced by the defaults.
bool nothing_at(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void write_default_file(const std::string& path) {
    // A null file ends this quietly; the caller has already put the same defaults in memory.
    std::FILE* f = platform_fs_create_exclusive(path);
    if (f == nullptr) return;
    const std::string& text = input_ini_default_text();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The current section decides where a key goes, and keys in unknown sections are skipped. Source
// lines take effect at once, while `enabled` is collected and applied after the last line, so its
// place in the file does not matter.
void read_file(std::istream& in) {
    std::string section;
    ControllerMap* device = nullptr;
    bool enabled = true;
    std::string raw;
    while (std::getline(in, raw)) {
        // Both marks start a comment at any column: "cross = a ; jump" leaves "cross = a". Without
        // a mark `cut` is npos and the whole line is kept.
        const size_t cut = raw.find_first_of("#;");
        const std::string line = trim_copy(raw.substr(0, cut));
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower_copy(trim_copy(line.substr(1, line.size() - 2)));
            device = nullptr;
            static const std::string kDevicePrefix = "mapping.";
            if (section.size() > kDevicePrefix.size() && section.starts_with(kDevicePrefix)) {
                const std::string guid = section.substr(kDevicePrefix.size());
                // A new device starts from a copy of the shared map as read up to this line, so
                // [mapping] lines further down do not reach it. A repeated section goes on with
                // the map it already has. The pointer stays good while more devices are added,
                // because unordered_map does not move its elements.
                device = &controller_maps_by_guid.try_emplace(guid, controller_map).first->second;
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = lower_copy(trim_copy(line.substr(0, eq)));
        const std::string value = trim_copy(line.substr(eq + 1));
        if (section == "mapping") {
            apply_sources_to_map(controller_map, key, value);
        } else if (section == "controller") {
            // The clamp turns -5 into 0 and 40000 into 32767; text without a number gives 0.
            if (key == "deadzone")
                controller_deadzone =
                    std::clamp(saturating_atoi(value.c_str()), kDeadzoneMin, kAxisMax);
            else if (key == "enabled")
                parse_enabled(value, enabled);
        } else if (device != nullptr) {
            apply_sources_to_map(*device, key, value);
        }
    }
    if (!enabled) {
        // Switching off works by removing the sources, so the device maps have to be emptied too,
        // or a pad with its own map would still press buttons.
        clear_sources(controller_map);
        for (auto& [guid, map] : controller_maps_by_guid)
            clear_sources(map);
    }
}

} // namespace

ControllerMap controller_map = make_named_map();
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
int32_t controller_deadzone = kDefaultDeadzone;

std::string trim_copy(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

int32_t saturating_atoi(const char* text) {
    if (text == nullptr) return 0;
    // strtol saturates at the range of long, which can be wider than int, so the clamp is still
    // needed: "99999999999" gives INT_MAX, "12ab" gives 12 and "ab" gives 0.
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// Splits at commas and keeps the order; an unknown name is dropped without affecting its
// neighbours. "A, none, lefty-" gives button 0 and axis 1 minus. Empty text or "none" gives an
// empty list, which unbinds the input.
std::vector<GamepadSource> parse_source_list(const std::string& text) {
    std::vector<GamepadSource> out;
    size_t start = 0;
    // `<=` admits the empty text and a trailing comma as one more empty piece. On the last piece
    // `comma` is the text size, so `start` moves past it and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string piece = lower_copy(trim_copy(text.substr(start, comma - start)));
        start = comma + 1;
        if (piece.empty() || piece == "none" || piece == "disabled") continue;
        Sign sign = Sign::none;
        const char last = piece.back();
        // The character before the sign must belong to a word, so a lone "-" or "a+-" keeps its
        // ending and is looked up as it stands.
        if (piece.size() >= 2 && (last == '+' || last == '-') &&
            word_char(piece[piece.size() - 2])) {
            sign = last == '+' ? Sign::plus : Sign::minus;
            piece.pop_back();
        }
        GamepadSource s{};
        if (source_for(piece, sign, s)) out.push_back(s);
    }
    return out;
}

void apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text) {
    for (PsxButtonMap& e : map)
        if (name == e.name) {
            // Text with no usable source leaves the entry unbound, not at its default.
            e.sources = parse_source_list(text);
            return;
        }
}

// The player's GUID must be lower case to match, because read_file lower-cases its keys. A
// reference to a device map ends with the next load, which clears those maps.
const ControllerMap& controller_map_for(const PlayerInput& player) {
    if (player.device_guid[0] == '\0') return controller_map;
    const auto it = controller_maps_by_guid.find(player.device_guid);
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

const std::string& input_ini_default_text() {
    // Built once, on first use. The [mapping] lines come from kEntries, so a freshly written file
    // agrees with the defaults in memory.
    static const std::string text = [] {
        std::string t =
            "; Fenwarp input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are "
            "digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (const MapEntryDefault& e : kEntries)
            t += std::string(e.name) + " = " + e.sources + "\n";
        return t;
    }();
    return text;
}

void load_input_file(const std::string& path) {
    // The defaults go in first so that an entry the file leaves out returns to its default,
    // whatever an earlier load had set.
    for (int i = 0; i < kControllerMapEntries; ++i)
        apply_sources_to_map(controller_map, kEntries[i].name, kEntries[i].sources);
    controller_maps_by_guid.clear();
    if (nothing_at(path)) {
        write_default_file(path);
        return;
    }
    std::ifstream in(path);
    // When the file exists but cannot be opened, the defaults just set stay in force.
    if (in) read_file(in);
}

std::string input_program_folder(const char* argv0) {
    std::string dir;
    if (platform_fs_exe_dir(dir)) return dir;
    // Without the executable's folder, "bin/game" gives "bin" and a bare "game" gives an empty
    // string.
    const std::string fallback = argv0 != nullptr ? argv0 : "";
    const size_t slash = fallback.rfind('/');
    return slash == std::string::npos ? std::string() : fallback.substr(0, slash);
}

void load_input_config(const char* argv0) {
    const std::string dir = input_program_folder(argv0);
    // An empty folder leaves the plain file name, which is looked up in the current directory.
    load_input_file((dir.empty() ? std::string() : dir + "/") + "input.ini");
    psx_keybinds_init(argv0);
}

namespace FenwarpV4 {
std::string normalize_launcher_device(const std::string& text) {
    return lower_copy(trim_copy(text));
}
} // namespace FenwarpV4
