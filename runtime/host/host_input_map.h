// Controller maps: which SDL gamepad sources press each of the 24 PS1 inputs (16 buttons and the
// eight stick directions), and input.ini beside the program, which holds the map for every
// gamepad and optional maps per device GUID. The launcher writes the same format.
#pragma once

#include "host_base/host_player.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct PlayerInput;

enum GamepadSourceKind : int32_t {
    kSourceButton = 1,
    kSourceAxisPlus = 2,
    kSourceAxisMinus = 3,
};

struct GamepadSource {
    int32_t kind;
    int32_t index; // SDL gamepad button or axis number
};

struct PsxButtonMap {
    uint16_t mask;    // pad-word bit the entry clears; 0 for stick directions
    const char* name; // "up" .. "rs_right"
    std::vector<GamepadSource> sources;
    uint16_t digital_mask; // d-pad bit a left-stick direction also clears on a digital pad
};

inline constexpr int kControllerMapEntries = 24;
using ControllerMap = std::array<PsxButtonMap, kControllerMapEntries>;

// Entry indexes the pad sampling reads by name.
enum ControllerMapEntry : int {
    kMapLsUp = 16,
    kMapLsDown = 17,
    kMapLsLeft = 18,
    kMapLsRight = 19,
    kMapRsUp = 20,
    kMapRsDown = 21,
    kMapRsLeft = 22,
    kMapRsRight = 23,
};

inline constexpr int32_t kAxisMax = 32767;

// The map of every gamepad without one of its own; names and masks are set before main.
extern ControllerMap controller_map;
// Per-device maps by GUID text (lower-case hex, as SDL prints it); emptied by every load.
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
// Axis threshold and radial stick dead zone where a slot's own is not positive (0..32767).
extern int32_t controller_deadzone;

// Rebuilds the maps from input.ini in the program's folder, creating the file with the defaults
// when nothing exists there, then loads the keyboard binds (on every path).
void load_input_config(const char* argv0);
// The maps from one input.ini: defaults first, then the file, which is created with the defaults
// when nothing exists at `path`.
void load_input_file(const std::string& path);
std::vector<GamepadSource> parse_source_list(const std::string& text);
// Replaces the sources of the entry called `name`; other names change nothing.
void apply_sources_to_map(ControllerMap& map, const std::string& name, const std::string& text);
// Without leading and trailing white space (the isspace set).
std::string trim_copy(const std::string& text);
// The map for the player's device GUID, else the default map.
const ControllerMap& controller_map_for(const PlayerInput& player);
// The default content of input.ini.
const std::string& input_ini_default_text();
// The program's folder for its input files: /proc/self/exe's, else `argv0`'s folder, else empty.
// (Start-up's own helper lives in a library above the host, which the host cannot link.)
std::string input_program_folder(const char* argv0);
// Whole-number text as atoi reads it, saturated to the int range instead of overflowing.
int32_t saturating_atoi(const char* text);

namespace FenwarpV4 {
// Trimmed and lower-cased, as device names are compared.
std::string normalize_launcher_device(const std::string& text);
} // namespace FenwarpV4
