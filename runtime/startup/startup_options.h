// The program's command line and the environment switches start-up reads itself.
#pragma once

#include "platform/platform_env.h"
#include "savestate/api/netplay_config.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

constexpr const char* kDefaultBiosArgument = "bios/OpenBIOS.BIN";

enum class RendererChoice : int { none = -1, software = 0, opengl = 1, vulkan = 2 };

struct StartupOptions {
    std::string bios = kDefaultBiosArgument;
    bool bios_given = false;
    std::optional<std::string> game;
    std::optional<std::string> disc;
    int debug_port = -1;
    std::optional<std::string> memcard_dir;
    RendererChoice renderer = RendererChoice::none;
    std::optional<std::string> window_title;
    bool launcher = false;
    bool launcher_disc_check = false;
    bool no_launcher = false;
    int game_mode = -1; // -1 automatic, 0 off, 1 on
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
    PsxNetplayConfig netplay{};
};

// The value of the path option at argv[i]: the longest run of the following arguments (up to the
// first beginning with "--") that, joined with single blanks, names an existing file-system entry;
// else the next argument alone. `i` is left on the last argument taken. Requires i + 1 < argc.
std::string take_path_arg(int argc, char** argv, int& i);

// One command-line option as the usage text shows it.
struct StartupOptionInfo {
    const char* name;
    const char* value; // the value's name, null for a flag
    const char* help;
};
// Every option the parse below takes, in the order the usage text lists them.
extern const StartupOptionInfo kStartupOptionTable[];
extern const size_t kStartupOptionCount;

// True when an argument from the second on is "--help" or "-h".
bool startup_help_requested(int argc, char** argv);
// The usage text: the command forms, every option of the table and the default hotkeys.
void print_startup_usage(std::FILE* out, const char* program);

// Reads the arguments from the second on into `o`; ignored positional arguments and arguments
// beginning with "-" that no option takes (other than those of the earlier stages: mod plugin
// audit, set-up self-check, regional start-up) are reported on `err`. Never fails.
void parse_startup_args(int argc, char** argv, StartupOptions& o, std::FILE* err);
// PSX_HEADLESS and PSX_HIDDEN_WINDOW, after the arguments.
void apply_startup_env(StartupOptions& o);

// `atoi`'s reading (blanks, sign, leading digits; 0 for none), saturated to the int range.
int atoi_saturating(const char* text);
// A number saturated to the int range, as atoi_saturating reads one.
int int_saturating(int64_t value);
