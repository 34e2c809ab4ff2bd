/*
 * Turns the argument vector into a StartupOptions record and prints the usage text from one table
 * of options. The parse is a single pass: an argument is offered to the path options, then to the
 * options with a value, then to the flags, and what is left becomes the BIOS path or a message on
 * `err`. Fields that no argument sets keep their defaults. The environment switches go on top of
 * the parsed record and only turn fields on. A new option needs a branch in one of the helpers and
 * a row in the table, because the table decides which message an untaken option gets.
 */
#include "startup/startup_options.h"

#include "host/host_keymap.h"
#include "platform/platform_switch_read.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace {

// One less than the 64-byte address buffers, which leaves the last byte for the terminator.
constexpr size_t kNetAddressKeep = 63;

// Relative text is looked up from the working directory. The error_code overload reports a failed
// lookup as false, where the plain one would throw on an odd argument.
bool names_entry(const std::string& text) {
    std::error_code ec;
    return std::filesystem::exists(text, ec);
}

// Two dashes are required, so a lone "-" inside an unquoted file name such as "Game - Disc 1.cue"
// does not end the run of words in take_path_arg.
bool starts_with_dashes(const char* arg) {
    return std::strncmp(arg, "--", 2) == 0;
}

void keep_address(char (&out)[64], const char* text) {
    // strncpy writes no terminator when the text has 63 characters or more, so the next line sets
    // it. Longer text is cut to its first 63 characters.
    std::strncpy(out, text, kNetAddressKeep);
    out[kNetAddressKeep] = '\0';
}

// The renderer words; anything else leaves the choice as it was and is said on `err`, so a
// misspelt word does not pass for the renderer that runs.
void take_renderer(const char* word, RendererChoice& choice, std::FILE* err) {
    if (std::strcmp(word, "software") == 0)
        choice = RendererChoice::software;
    else if (std::strcmp(word, "opengl") == 0)
        choice = RendererChoice::opengl;
    else if (std::strcmp(word, "vulkan") == 0)
        choice = RendererChoice::vulkan;
    else
        std::fprintf(err,
                     "fenwarp: ignoring --renderer %s: the renderer is software, opengl or vulkan "
                     "(see --help)\n",
                     word);
}

// Options that take a number or a text value; false when `a` is none of them.
bool take_valued(const std::string& a, const char* value, StartupOptions& o, std::FILE* err) {
    // Each --net- option below also switches netplay on, so "--net-slot 1" works without a
    // separate --netplay.
    PsxNetplayConfig& net = o.netplay;
    if (a == "--debug-port") {
        o.debug_port = atoi_saturating(value);
    } else if (a == "--renderer") {
        take_renderer(value, o.renderer, err);
    } else if (a == "--window-title") {
        o.window_title = value;
    } else if (a == "--netplay-query") {
        // The value is consumed but not stored; the option's effect is to ask for the launcher.
        o.launcher = true;
    } else if (a == "--net-slot") {
        net.enabled = 1;
        net.slot = atoi_saturating(value);
    } else if (a == "--net-input-player") {
        net.enabled = 1;
        net.input_player = atoi_saturating(value);
    } else if (a == "--net-bind") {
        net.enabled = 1;
        keep_address(net.bind, value);
    } else if (a == "--net-peer") {
        net.enabled = 1;
        keep_address(net.peer, value);
    } else if (a == "--net-delay") {
        net.enabled = 1;
        net.delay = atoi_saturating(value);
    } else if (a == "--net-session-id") {
        net.enabled = 1;
        // Read as unsigned, because atoi_saturating would flatten every id above 2147483647 to
        // that one number.
        net.session_id = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else {
        return false;
    }
    return true;
}

// Flag options; false when `a` is none of them.
bool take_flag(const std::string& a, StartupOptions& o) {
    if (a == "--launcher-disc-check") {
        o.launcher_disc_check = true;
    } else if (a == "--launcher") {
        o.launcher = true;
        // The setting goes into the process environment, replacing a value already there, so it
        // reaches code that never sees StartupOptions. The --netplay-query option sets the same
        // field without it.
        setenv("RECOMP_LAUNCHER_PREGAME", "1", 1);
    } else if (a == "--no-launcher") {
        o.no_launcher = true;
    } else if (a == "--game-mode") {
        o.game_mode = 1;
    } else if (a == "--no-game-mode") {
        o.game_mode = 0;
    } else if (a == "--headless-opengl") {
        // Implies plain headless too, so code that tests only `headless` also covers this mode.
        o.headless = o.headless_opengl = o.no_launcher = true;
    } else if (a == "--headless") {
        o.headless = o.no_launcher = true;
    } else if (a == "--hidden-window") {
        o.hidden_window = o.no_launcher = true;
    } else if (a == "--netplay") {
        o.netplay.enabled = 1;
    } else {
        return false;
    }
    return true;
}

// Arguments the earlier start-up stages take for themselves (mod plugin audit, set-up self-check,
// regional start-up): not reported as unknown here.
bool taken_by_earlier_stage(const std::string& a) {
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    return a == "--audit-mod-plugins" || a == "--setup-selfcheck" || a.rfind("--regional-", 0) == 0;
}

} // namespace

// Serves both the usage text and the parser's choice of message. A null value name marks a flag
// and prints without a placeholder.
const StartupOptionInfo kStartupOptionTable[] = {
    {"--bios", "FILE", "BIOS image (default: the bundled one beside the program)"},
    {"--game", "FILE", "game.toml to use (default: the one beside the program)"},
    {"--disc", "FILE", "disc image to play (.cue, .bin, .img, .iso, .chd)"},
    {"--memcard-dir", "FOLDER", "folder for memory cards and other saved state"},
    {"--debug-port", "N", "debug server port (the server runs only with PSX_DEBUG_SERVER=1)"},
    {"--renderer", "NAME", "software, opengl or vulkan"},
    {"--window-title", "TEXT", "title of the game window"},
    {"--launcher", nullptr, "open the launcher even when settings skip it"},
    {"--no-launcher", nullptr, "start the game straight away"},
    {"--netplay-query", "ANY", "open the launcher for netplay"},
    {"--launcher-disc-check", nullptr, "check the disc as the launcher does, print the verdict"},
    {"--game-mode", nullptr, "fullscreen console-like session"},
    {"--no-game-mode", nullptr, "never game mode"},
    {"--headless", nullptr, "no window, no audio, no controllers"},
    {"--headless-opengl", nullptr, "headless with a hidden OpenGL context"},
    {"--hidden-window", nullptr, "game window created hidden"},
    {"--netplay", nullptr, "netplay on"},
    {"--net-slot", "N", "netplay local slot"},
    {"--net-input-player", "N", "netplay input player"},
    {"--net-bind", "ADDRESS", "netplay bind address"},
    {"--net-peer", "ADDRESS", "netplay peer address"},
    {"--net-delay", "N", "netplay input delay in frames"},
    {"--net-session-id", "N", "netplay session id"},
    {"--help", nullptr, "print this text and exit (also -h)"},
};
// Computed here because the header declares the array without a size, so other files cannot take
// std::size of it.
const size_t kStartupOptionCount = std::size(kStartupOptionTable);

namespace {

bool is_table_option(const std::string& a) {
    for (const StartupOptionInfo& opt : kStartupOptionTable)
        if (a == opt.name) return true;
    return false;
}

} // namespace

// Looks at every argument without regard to its role, so a "-h" standing where an option's value
// belongs counts as well.
bool startup_help_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

void print_startup_usage(std::FILE* out, const char* program) {
    std::fprintf(out,
                 "Usage: %s [OPTION...] [BIOS]\n"
                 "Plays the game on its disc; without options it opens the launcher.\n\nOptions:\n",
                 program != nullptr && program[0] != '\0' ? program : "marrowline");
    // Width of the left column. A longer form is not cut; it pushes its help text to the right.
    constexpr int kNameColumn = 28;
    for (const StartupOptionInfo& opt : kStartupOptionTable) {
        std::string form = opt.name;
        if (opt.value != nullptr) form = form + " " + opt.value;
        std::fprintf(out, "  %-*s %s\n", kNameColumn, form.c_str(), opt.help);
    }
    std::fprintf(out, "\nHotkeys in the game (config.ini [KeyMap] changes them):\n");
    for (int action = 0; action < kHostKeyActions; ++action)
        std::fprintf(out, "  %-*s %s\n", kNameColumn, host_keymap_bindings_text(action).c_str(),
                     host_keymap_action_name(action));
    std::fflush(out);
}

// Tries every join instead of stopping at the first hit, so a longer existing name wins over a
// shorter one. For "--disc My Game.cue", "My" names nothing, "My Game.cue" exists, and `i` ends on
// "Game.cue". For "--disc game.cue bios.bin" the join names nothing, so `best` stays on "game.cue"
// and the parse later meets "bios.bin" as a positional argument.
std::string take_path_arg(int argc, char** argv, int& i) {
    const int first = i + 1;
    std::string candidate = argv[first];
    int best = names_entry(candidate) ? first : -1;
    std::string best_text = best >= 0 ? candidate : std::string();
    for (int j = first + 1; j < argc && !starts_with_dashes(argv[j]); ++j) {
        candidate += ' ';
        candidate += argv[j];
        if (names_entry(candidate)) {
            best = j;
            best_text = candidate;
        }
    }
    // Nothing matched, so just one word is consumed and the missing path is passed on as typed.
    // Words after it go back to the parse.
    if (best < 0) {
        i = first;
        return argv[first];
    }
    i = best;
    return best_text;
}

void parse_startup_args(int argc, char** argv, StartupOptions& o, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        // Copied before take_path_arg moves `i`, so the comparisons below still see the option and
        // not its value.
        const std::string a = argv[i];
        // False for the last argument. A value option there falls through both value stages to the
        // message about its missing value.
        const bool has_value = i + 1 < argc;
        if (has_value &&
            (a == "--bios" || a == "--game" || a == "--disc" || a == "--memcard-dir")) {
            std::string value = take_path_arg(argc, argv, i);
            if (a == "--bios") {
                o.bios = std::move(value);
                o.bios_given = true;
            } else if (a == "--game") {
                o.game = std::move(value);
            } else if (a == "--disc") {
                o.disc = std::move(value);
            } else {
                o.memcard_dir = std::move(value);
            }
            continue;
        }
        if (has_value && take_valued(a, argv[i + 1], o, err)) {
            // Steps over the value, which would otherwise be parsed as an argument of its own.
            ++i;
            continue;
        }
        // Empty arguments are dropped here, which also makes the a[0] below a real character.
        if (take_flag(a, o) || a.empty()) continue;
        if (a[0] == '-') {
            // For example, a trailing "--net-slot" is in the table but no helper took it, so the
            // message asks for a value instead of calling the option unknown.
            if (is_table_option(a))
                std::fprintf(err, "fenwarp: ignoring %s: it needs a value (see --help)\n",
                             a.c_str());
            else if (!taken_by_earlier_stage(a))
                std::fprintf(err, "fenwarp: ignoring unknown option %s (see --help)\n", a.c_str());
            continue;
        }
        // The first positional argument counts only while no BIOS is chosen. A --bios that comes
        // later still replaces it, as that branch does not test bios_given.
        if (!o.bios_given) {
            o.bios = a;
            o.bios_given = true;
        } else {
            std::fprintf(err,
                         "fenwarp: ignoring unexpected positional argument after BIOS "
                         "selection: %s\n",
                         a.c_str());
        }
    }
}

// Must follow the parse to work on its result. A switch that is off changes nothing, so it cannot
// undo an option. The hidden window switch leaves no_launcher as parsed, unlike the
// --hidden-window option.
void apply_startup_env(StartupOptions& o) {
    if (fenwarp_switch::PSX_HEADLESS()) o.headless = o.no_launcher = true;
    if (fenwarp_switch::PSX_HIDDEN_WINDOW()) o.hidden_window = true;
}

int atoi_saturating(const char* text) {
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    // Takes at most one sign, so "+-5" has no leading digit and reads as 0.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        // The cap is INT_MAX + 1, the magnitude of INT_MIN, so "-2147483648" comes out exact while
        // "2147483648" becomes 2147483647 at the final return. Capping after each digit also keeps
        // the next multiplication by ten far inside long long, however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int int_saturating(int64_t value) {
    // After the clamp the value fits an int, so the narrowing cast loses nothing.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}
