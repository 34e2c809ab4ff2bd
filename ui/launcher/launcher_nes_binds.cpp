/*
 * Holds the NES key table in one static object and keeps it in step with its text file. Public
 * calls check their indices, then go through ensure(), which calls load() when the table has to be
 * read for that path. load() puts the defaults in first and lets the file's lines override them.
 * Setters and resets change the table before they write, because the write helpers take both the
 * value and the path from it.
 */
#include "launcher/launcher_nes_binds.h"

#include "config/config_atomic_write.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_file_read.h"
#include "launcher/launcher_generic_keybinds.h"
#include "launcher/launcher_ini_text.h"

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr char kDefaultPath[] = "keybinds.ini";
// Sizes the stored path and is also the limit ensure() passes on, so the two have to stay equal
// for an accepted path to be stored uncut.
constexpr size_t kPathBytes = 1024;
constexpr int kDefaultPlayers = 2;
using Pad = std::array<int32_t, kNesButtons>;
using Camera = std::array<int32_t, kNesCameraBinds>;

// Position is the button index used throughout, and kPadDefaults follows the same order. Names
// stay lower case because read_text lowers a key before looking it up.
constexpr std::array<const char*, kNesButtons> kButtonKey = {"up", "down", "left",  "right",
                                                             "a",  "b",    "start", "select"};
// Scancodes by player, then button: 82 is player 0's "up". The empty rows are all 0. Codes need
// not be unique; 49 is "select" for player 0 and "start" for player 1.
constexpr std::array<Pad, kNesPlayers> kPadDefaults = {{
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
    {},
    {},
}};
constexpr std::array<const char*, kNesCameraBinds> kCameraKey = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
// Same order as kCameraKey, so 96 belongs to "look_up" and 98 to "toggle".
constexpr Camera kCameraDefaults = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
constexpr std::array<const char*, 3> kOnValues = {"1", "yes", "true"};
constexpr char kZapper[] = "zapper";
constexpr char kCamera[] = "camera";
constexpr char kMouse[] = "mouse";
constexpr char kCrosshair[] = "crosshair";

constexpr const char* kHeader = "# NES Controller Keybinds\n"
                                "# Edit key names to customize. Use SDL key names.\n"
                                "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
                                "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
                                "\n";
constexpr const char* kZapperComment =
    "# Light gun: mouse aims it with the mouse, crosshair shows where it points.\n"
    "# Values: true or false.\n";
constexpr const char* kCameraComment = "# 3D camera keys, used while a camera mod is enabled.\n";
constexpr const char* kGamepadComment =
    "# Gamepad buttons, by SDL game controller button name.\n"
    "# A button may list several names, separated by commas.\n"
    "# Face buttons: a, b, x, y\n"
    "# Menu buttons: back, guide, start\n"
    "# Shoulders and sticks: leftshoulder, rightshoulder, leftstick, rightstick\n"
    "# D-pad: dpup, dpdown, dpleft, dpright\n";
// Copied into a new file as plain text. read_text ignores these lines, since a gamepad section
// matches neither a player nor the two named sections.
constexpr const char* kGamepadLines = "a = a,b\n"
                                      "b = x,y\n"
                                      "select = back\n"
                                      "start = start\n"
                                      "up = dpup\n"
                                      "down = dpdown\n"
                                      "left = dpleft\n"
                                      "right = dpright\n"
                                      "deadzone = 16000\n"
                                      "analog = true\n";

struct NesBinds {
    std::array<Pad, kNesPlayers> pads;
    Camera camera;
    bool mouse;
    bool crosshair;
    // Set by load() even when the file could not be read, so the defaults then stand as the loaded
    // table.
    bool loaded;
    // The file the table belongs to. Writes go here rather than to the caller's argument, which
    // may be null or empty.
    char path[kPathBytes];
};

NesBinds s_nes;

void set_defaults() {
    s_nes.pads = kPadDefaults;
    s_nes.camera = kCameraDefaults;
    s_nes.mouse = true;
    s_nes.crosshair = true;
}

template <size_t N> int find(const std::array<const char*, N>& names, const std::string& name) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<int>(i);
    return -1;
}

// Accepts the listed words in any letter case; every other value, "on" and an empty one included,
// counts as off. A switch the file does not mention keeps its default of true.
bool is_on(const std::string& value) {
    return find(kOnValues, launcher_ini_lower(value)) >= 0;
}

// Sections count from 1 while indices count from 0: player 0 gives "player1".
std::string player_section(int player) {
    return "player" + std::to_string(player + 1);
}

// Reads the file's lines into the table; `camera_set` marks the camera keys it named.
void read_text(const std::string& text, std::array<bool, kNesCameraBinds>* camera_set) {
    std::string section;
    for (const std::string& raw : launcher_ini_lines(text)) {
        const std::string line = launcher_ini_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // "[Player1]" has its bracket at 8, so substr(1, 7) gives "Player1", lowered to "player1".
        // Text after the bracket is ignored, and a header without one leaves the previous section
        // in force.
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close != std::string::npos)
                section = launcher_ini_lower(launcher_ini_trim(line.substr(1, close - 1)));
            continue;
        }
        // Splitting at the first "=" lets the value itself be "=". The value keeps its letter
        // case, and a "#" or ";" inside it is part of the value, since comments are recognised
        // only at the start of a line.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = launcher_ini_lower(launcher_ini_trim(line.substr(0, eq)));
        const std::string value = launcher_ini_trim(line.substr(eq + 1));
        if (section == kZapper) {
            if (key == kMouse) s_nes.mouse = is_on(value);
            if (key == kCrosshair) s_nes.crosshair = is_on(value);
        } else if (section == kCamera) {
            const int i = find(kCameraKey, key);
            if (i < 0) continue;
            // The key counts as named whatever its value converts to, so load() does not write the
            // default over it. If a key is repeated, the last line wins.
            s_nes.camera[static_cast<size_t>(i)] = recompui_keybinds_name_to_code(value.c_str());
            (*camera_set)[static_cast<size_t>(i)] = true;
        } else {
            // At most one player matches. Under [player2], "left = A" gives p = 1 and b = 2, so
            // pads[1][2] is set. Unknown sections and keys match nothing and are skipped.
            for (int p = 0; p < kNesPlayers; ++p) {
                const int b = section == player_section(p) ? find(kButtonKey, key) : -1;
                if (b >= 0)
                    s_nes.pads[static_cast<size_t>(p)][static_cast<size_t>(b)] =
                        recompui_keybinds_name_to_code(value.c_str());
            }
        }
    }
}

const char* on_off(bool on) {
    return on ? "true" : "false";
}

void append_key(std::string* out, const char* key, int32_t code) {
    out->append(key).append(" = ").append(recompui_keybinds_key_name(code)).append("\n");
}

// Prints the current table, so the defaults have to be in place first. Only the first
// kDefaultPlayers players get a section.
std::string new_file() {
    std::string out = kHeader;
    for (int p = 0; p < kDefaultPlayers; ++p) {
        out += "[" + player_section(p) + "]\n";
        for (int b = 0; b < kNesButtons; ++b)
            append_key(&out, kButtonKey[static_cast<size_t>(b)],
                       s_nes.pads[static_cast<size_t>(p)][static_cast<size_t>(b)]);
        out += "\n";
    }
    out += std::string("[") + kZapper + "]\n" + kZapperComment;
    out += std::string(kMouse) + " = " + on_off(s_nes.mouse) + "\n";
    out += std::string(kCrosshair) + " = " + on_off(s_nes.crosshair) + "\n\n";
    out += std::string("[") + kCamera + "]\n" + kCameraComment;
    for (size_t i = 0; i < kNesCameraBinds; ++i)
        append_key(&out, kCameraKey[i], s_nes.camera[i]);
    out += std::string("\n") + kGamepadComment;
    for (int g = 1; g <= 2; ++g)
        out += (g > 1 ? "\n[gamepad" : "[gamepad") + std::to_string(g) + "]\n" + kGamepadLines;
    return out;
}

// Defaults go in before the read, so whatever the file leaves out already has its value.
void load(const char* path) {
    launcher_ini_copy(s_nes.path, sizeof s_nes.path, path);
    set_defaults();
    s_nes.loaded = true;
    std::string text;
    const LauncherRead read = launcher_file_read(path, &text);
    if (read == LauncherRead::kMissing) {
        psx::atomic_write_file(path, new_file(), nullptr);
        // The new file already names every camera key, so there is nothing left to fill in.
        return;
    }
    // A file that is there but unreadable keeps the defaults in memory and is left alone.
    if (read == LauncherRead::kFailed) return;
    std::array<bool, kNesCameraBinds> camera_set = {};
    read_text(text, &camera_set);
    // A file that names only "look_up" gets the other eleven keys added with their defaults, while
    // its own line stays as it is.
    for (size_t i = 0; i < kNesCameraBinds; ++i)
        if (!camera_set[i])
            launcher_ini_kv_write(path, kCamera, kCameraKey[i],
                                  recompui_keybinds_key_name(s_nes.camera[i]));
}

// The table loaded from `path`; false when the path does not fit (a cut path names another
// file).
bool ensure(const char* path) {
    bool reload = false;
    // Takes the path by address so that the default name can replace a null or empty one before
    // load() sees it.
    if (!launcher_ini_lazy_path(&path, kDefaultPath, s_nes.path, s_nes.loaded, kPathBytes, &reload))
        return false;
    if (reload) load(path);
    return true;
}

void write_button(int player, int button) {
    launcher_ini_kv_write(
        s_nes.path, player_section(player).c_str(), kButtonKey[static_cast<size_t>(button)],
        recompui_keybinds_key_name(
            s_nes.pads[static_cast<size_t>(player)][static_cast<size_t>(button)]));
}

void write_camera(int index) {
    launcher_ini_kv_write(s_nes.path, kCamera, kCameraKey[static_cast<size_t>(index)],
                          recompui_keybinds_key_name(s_nes.camera[static_cast<size_t>(index)]));
}

bool valid(int player, int button) {
    return player >= 0 && player < kNesPlayers && button >= 0 && button < kNesButtons;
}

} // namespace

// Clearing the flag makes ensure() read the file again even when the path is unchanged, which
// picks up edits made outside the launcher.
void rui_nes_binds_init(const char* path) {
    s_nes.loaded = false;
    ensure(path);
}

int32_t rui_nes_binds_get(const char* path, int player, int button) {
    // Indices are checked first, so a call with a bad one neither loads the table nor creates a
    // file.
    if (!valid(player, button) || !ensure(path)) return 0;
    return s_nes.pads[static_cast<size_t>(player)][static_cast<size_t>(button)];
}

void rui_nes_binds_set(const char* path, int player, int button, int32_t scancode) {
    if (!valid(player, button) || !ensure(path)) return;
    s_nes.pads[static_cast<size_t>(player)][static_cast<size_t>(button)] = scancode;
    write_button(player, button);
}

void rui_nes_binds_reset(const char* path, int player) {
    // Button 0 is always in range, so this tests only the player.
    if (!valid(player, 0) || !ensure(path)) return;
    s_nes.pads[static_cast<size_t>(player)] = kPadDefaults[static_cast<size_t>(player)];
    for (int b = 0; b < kNesButtons; ++b)
        write_button(player, b);
}

// Either pointer may be null to skip that switch. When the path does not fit, both outputs are
// left untouched, so callers should set them beforehand.
void rui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    if (!ensure(path)) return;
    if (mouse) *mouse = s_nes.mouse ? 1 : 0;
    if (crosshair) *crosshair = s_nes.crosshair ? 1 : 0;
}

// Any nonzero argument means on. Both switches are written even if only one changed.
void rui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    if (!ensure(path)) return;
    s_nes.mouse = mouse != 0;
    s_nes.crosshair = crosshair != 0;
    launcher_ini_kv_write(s_nes.path, kZapper, kMouse, on_off(s_nes.mouse));
    launcher_ini_kv_write(s_nes.path, kZapper, kCrosshair, on_off(s_nes.crosshair));
}

int32_t rui_nes_camera_bind_get(const char* path, int index) {
    if (index < 0 || index >= kNesCameraBinds || !ensure(path)) return 0;
    return s_nes.camera[static_cast<size_t>(index)];
}

void rui_nes_camera_bind_set(const char* path, int index, int32_t scancode) {
    if (index < 0 || index >= kNesCameraBinds || !ensure(path)) return;
    s_nes.camera[static_cast<size_t>(index)] = scancode;
    write_camera(index);
}

void rui_nes_camera_bind_reset(const char* path) {
    if (!ensure(path)) return;
    s_nes.camera = kCameraDefaults;
    for (int i = 0; i < kNesCameraBinds; ++i)
        write_camera(i);
}

// Zeroes the table, the path and the loaded flag without touching the file, so the next call loads
// afresh.
void rui_nes_binds_forget_for_test() {
    s_nes = NesBinds{};
}
