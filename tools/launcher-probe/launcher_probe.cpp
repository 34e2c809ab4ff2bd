// launcher-probe [OPTIONS] [run | hash FILE | identify FILE | pick-file TITLE PATTERN... |
//                          pick-folder TITLE | pick-save TITLE PATTERN... | model [SCRIPT] |
//                          patch SOURCE PATCH [OUT] | settings-file [FIELD=VALUE...] |
//                          ingest CODE]
// Drives the launcher's entry, hashes and pickers with a zeroed settings record and a game
// description built from the options, and prints what they answered.
//   --console NAME  --title TEXT  --game-id ID  --config-dir DIR  --icon FILE  --disc PATH
//   --verdict SERIAL,REGION,VERDICT[,handoff|content] (content: content check passed, title set)
//   --verdict-by-name (the verdict from the file name)
//   --crc HEX  --sha256 HEX  --sha1 HEX  --known NAME,SHA256,ACCEPTED (repeatable)
//   --netplay-accept ok|REASON  --netplay-launch SESSION,SLOT|none  --netplay-error TEXT
//   --netplay FILE (the scripted fake back end; its slots replace the options' above)
//   --setting FIELD=VALUE or FIELD[N]=VALUE (repeatable)  --print FIELD (repeatable)  --size N
//   --vpad NAME (repeatable: a virtual gamepad attached before the entry)
//   --frames N  --seconds S  --result R  --built-exe PATH (the window's frame loop)
//   --view N  --model FIELD=VALUE  --dump-windows FILE  --log-text FILE  --close-at N (screens)
//   --game rom_patch_io[N]=TEXT  --pak-inspect NAME|OWNER|ID|KIND|fail (other consoles' media)
// The netplay helpers' commands without a window are listed in launcher_probe_lobby.cpp, the model
// script and its options in launcher_probe_model.cpp, the emoji and flag commands in
// launcher_probe_emoji.cpp, the fake mod commit's options in launcher_probe_mods.cpp and the mod
// pages' providers and folder URLs in launcher_probe_modpages.cpp.
#include "config/config_launcher_records.h"
#include "fake_netplay.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_hashes.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_session.h"
#include "launcher_probe_cards.h"
#include "launcher_probe_emoji.h"
#include "launcher_probe_lobby.h"
#include "launcher_probe_media.h"
#include "launcher_probe_model.h"
#include "launcher_probe_modpages.h"
#include "launcher_probe_mods.h"
#include "launcher_probe_screens.h"
#include "launcher_probe_settings.h"
#include "launcher_probe_vpad.h"
#include "platform/platform_clock.h"
#include "screens/launcher_imgui.h"
#include "screens/lobby_connection.h"
#include "util/psx_hash_file.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns the options into a settings record, a game description and fake callbacks, then hands them
// to the command that follows the options, `run` when there is none. Parsing stores most values in
// Options and the rest in globals, because the disc and frame callbacks get no context pointer of
// ours. settings_of and game_info build the launcher's records from those, and the game
// description points into Options, which must therefore outlive it. In a run, probe_frame is
// called for the frames, prints the model's state once and decides when the loop ends.
constexpr const char* kConsole = "PLAYSTATION";
constexpr const char* kGameId = "marrowline";
constexpr const char* kReadyField = "netplay_launch.ready";
constexpr size_t kOutBytes = 1024;
constexpr size_t kDefaultPickBytes = 4096;
constexpr size_t kReportBytes = 4096;
constexpr int kUsage = 2;
constexpr const char* kRendererLabels[] = {"Software", "OpenGL (Recommended)"};
constexpr int32_t kFfSpeedMin = 10;
constexpr int32_t kFfSpeedMax = 50;
constexpr int32_t kFfSpeedScale = 10;

// The settings fields --setting and --print reach, by name (all 32-bit integers).
struct SettingField {
    const char* name;
    size_t offset;
    // For the text fields the same number is the size in bytes, which settings_of passes to
    // snprintf as the limit.
    size_t count = 1; // elements of an array field
};
// Makes the name and the offset from one token, so the option name cannot drift from the member it
// reaches. The member must be an int32_t, as setting_ref reads and writes it as one.
#define PROBE_SETTING(field)                                                                       \
    SettingField {                                                                                 \
#field, offsetof(RecompLauncherCSettings, field)                                           \
    }
constexpr std::array kSettingFields{
    PROBE_SETTING(fullscreen),
    PROBE_SETTING(linear_filter),
    PROBE_SETTING(volume),
    PROBE_SETTING(aspect),
    PROBE_SETTING(window_width),
    PROBE_SETTING(renderer),
    PROBE_SETTING(supersampling),
    PROBE_SETTING(texture_filter),
    PROBE_SETTING(screen_kind),
    PROBE_SETTING(interpolation_fps),
    PROBE_SETTING(language),
    PROBE_SETTING(multitap),
    PROBE_SETTING(ff_speed),
    PROBE_SETTING(rewind_depth),
    PROBE_SETTING(rewind_interval),
    PROBE_SETTING(fmv_filter),
    PROBE_SETTING(vsync),
    PROBE_SETTING(rewind),
    PROBE_SETTING(disc_index),
    PROBE_SETTING(ff_toggle),
    PROBE_SETTING(skip_launcher),
    PROBE_SETTING(window_scale),
    SettingField{kReadyField, offsetof(RecompLauncherCSettings, netplay_launch.ready)},
};
#undef PROBE_SETTING

// The text fields --setting reaches (cut to their size).
constexpr std::array kSettingTexts{
    SettingField{"bios_path", offsetof(RecompLauncherCSettings, bios_path),
                 sizeof(RecompLauncherCSettings::bios_path)},
    SettingField{"nickname", offsetof(RecompLauncherCSettings, nickname),
                 sizeof(RecompLauncherCSettings::nickname)},
    SettingField{"memcard_path[0]", offsetof(RecompLauncherCSettings, memcard_path),
                 kLauncherPathBytes},
    SettingField{"memcard_path[1]",
                 offsetof(RecompLauncherCSettings, memcard_path) + kLauncherPathBytes,
                 kLauncherPathBytes},
#define PROBE_PAK_PATHS(n)                                                                         \
    SettingField{"pak_rom_path[" #n "]", offsetof(RecompLauncherCSettings, pak_rom_path[n]),       \
                 kLauncherPathBytes},                                                              \
        SettingField{"pak_save_path[" #n "]", offsetof(RecompLauncherCSettings, pak_save_path[n]), \
                     kLauncherPathBytes}
    PROBE_PAK_PATHS(0),
    PROBE_PAK_PATHS(1),
    PROBE_PAK_PATHS(2),
    PROBE_PAK_PATHS(3),
#undef PROBE_PAK_PATHS
};

// The per-player array fields --setting reaches as FIELD[N].
constexpr std::array kSettingArrays{
    SettingField{"input_source", offsetof(RecompLauncherCSettings, input_source), kLauncherPlayers},
    SettingField{"deadzone_pct", offsetof(RecompLauncherCSettings, deadzone_pct), kLauncherPlayers},
    SettingField{"pak_enabled", offsetof(RecompLauncherCSettings, pak_enabled), kLauncherPakPorts},
};

// Knows the plain integer fields only, not the texts or FIELD[N], and this is why --print takes
// just those. The pointer leads into a constant table and stays valid.
const SettingField* setting_field(const std::string& name) {
    for (const SettingField& f : kSettingFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Does no checking of its own: the offset must come from the integer tables above, where it is the
// start of a 32-bit member.
int32_t& setting_ref(RecompLauncherCSettings& s, size_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + offset);
}

// The offset of FIELD or of element N of an array field FIELD[N]; none for an unknown name.
std::optional<size_t> setting_offset(const std::string& name) {
    // For "deadzone_pct[1]" the bracket is at 12 and the length is 15, so the base is
    // "deadzone_pct", the digits are "1" and the result is the array's offset plus 4. An empty
    // name has no bracket, so back() is not reached for it.
    const size_t open = name.find('[');
    if (open == std::string::npos || name.back() != ']') {
        const SettingField* f = setting_field(name);
        return f ? std::optional<size_t>(f->offset) : std::nullopt;
    }
    const std::string base = name.substr(0, open);
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    char* end = nullptr;
    const unsigned long n = std::strtoul(digits.c_str(), &end, 10);
    // The empty case needs its own test: strtoul reads "" as 0 with nothing left over, and
    // "deadzone_pct[]" would pass as element 0.
    if (digits.empty() || *end) return std::nullopt;
    for (const SettingField& f : kSettingArrays)
        if (base == f.name && n < f.count) return f.offset + n * sizeof(int32_t);
    return std::nullopt;
}

// The disc verdict --verdict installs.
struct FakeVerdict {
    bool given = false;
    std::string serial;
    std::string region;
    int32_t verdict = 0;
    bool handoff = false;
    bool content = false; // the content check passed, with the title "Test Disc"
};

// Global because the verify callback receives only a path and the record to fill.
FakeVerdict g_verdict;
bool g_verdict_by_name = false;

// The verdict --verdict-by-name answers: from "good", "warn" or "bad" in the image's file name.
int32_t name_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    struct ByName {
        const char* word;
        int32_t verdict;
        const char* serial;
        bool content_ok;
    };
    static constexpr ByName kNames[] = {{"good", 1, "SLUS-00001", true},
                                        {"warn", 2, "SLUS-00001", true},
                                        {"bad", 3, "SLUS-07719", false}};
    // Only the last part of the path counts, so "/bad/good.cue" is judged by "good.cue". A null
    // path becomes an empty name, which matches none of the words.
    const std::string name = std::filesystem::path(path ? path : "").filename().string();
    // The first word in table order wins, wherever it stands in the name: "bad-good.cue" gets the
    // verdict 1 of "good".
    for (const ByName& n : kNames) {
        if (name.find(n.word) == std::string::npos) continue;
        std::snprintf(out->serial, sizeof(out->serial), "%s", n.serial);
        std::snprintf(out->region, sizeof(out->region), "%s", "NTSC-U");
        out->identified = 1;
        out->verdict = n.verdict;
        out->content_ok = n.content_ok ? 1 : 0;
        return 1;
    }
    // No word matched: the call still answers 1 but leaves the record as the caller prepared it,
    // without a serial or the identified mark.
    return 1;
}

// Gives the same answer for every image, as the path is not looked at. A serial or region longer
// than its field is cut.
int32_t fake_disc_verify(const char*, RecompLauncherCDiscVerify* out) {
    std::snprintf(out->serial, sizeof(out->serial), "%s", g_verdict.serial.c_str());
    std::snprintf(out->region, sizeof(out->region), "%s", g_verdict.region.c_str());
    out->identified = 1;
    out->verdict = g_verdict.verdict;
    out->regional_handoff = g_verdict.handoff ? 1 : 0;
    if (g_verdict.content) {
        out->content_ok = 1;
        std::snprintf(out->title, sizeof(out->title), "%s", "Test Disc");
    }
    return 1;
}

// What the frame hook does: stop after a number of frames or seconds with a result.
struct FrameDriver {
    // With neither a frame nor a time limit the hook never ends the loop itself; with both, the
    // one reached first does.
    std::optional<int> frames;
    std::optional<double> seconds;
    int result = 1;
    std::optional<std::string> built_exe;
    // Counts the hook's calls. cmd_run passes the final number on after the window has closed.
    int frame = 0;
    // Taken in the first frame and not at program start, so --seconds does not include the time it
    // took to open the window.
    uint64_t start = 0;
};

FrameDriver g_driver;

int probe_frame(LauncherPlatform* p, LauncherModel* m, const LauncherTheme*) {
    model_probe_remember(m);
    // The first call does the one-time work: it lets the screen and card helpers prepare the
    // model, starts the clock and prints the state. The counter is already 1 after this test, so
    // --frames 1 ends the loop in this same call.
    if (g_driver.frame++ == 0) {
        screens_probe_first_frame(m);
        cards_probe_first_frame(m);
        g_driver.start = platform_clock_ticks();
        // Written into the model inside the loop, since the model does not exist before the
        // launcher's entry has built it. The path is cut to the field.
        if (g_driver.built_exe)
            std::snprintf(m->built_exe_path, sizeof(m->built_exe_path), "%s",
                          g_driver.built_exe->c_str());
        std::printf("platform logical=%dx%d pixel=%dx%d ui_scale=%.2f window_scale=%.2f\n",
                    p->logical_width, p->logical_height, p->pixel_width, p->pixel_height,
                    static_cast<double>(p->ui_scale), static_cast<double>(p->window_scale));
        std::printf("model rom_path=%s rom_file_name=%s rom_size_text=%s headline=", m->rom_path,
                    m->rom_file_name, m->rom_size_text);
        char headline[kOutBytes];
        launcher_model_rom_headline(m, headline, sizeof(headline));
        std::printf("%s\n", headline);
        std::printf("disc serial=%s region=%s verdict=%d\n", m->disc_serial, m->disc_region,
                    m->disc_verdict);
        // Flushed so that a script watching the output sees these lines while the window is still
        // open.
        std::fflush(stdout);
    }
    const double elapsed = static_cast<double>(platform_clock_ticks() - g_driver.start) /
                           static_cast<double>(PLATFORM_CLOCK_FREQUENCY);
    // Any value but kLauncherLoopContinue ends the loop, so the --result value is what the entry
    // is told.
    if ((g_driver.frames && g_driver.frame >= *g_driver.frames) ||
        (g_driver.seconds && elapsed >= *g_driver.seconds))
        return g_driver.result;
    return kLauncherLoopContinue;
}

struct FakeNetplay {
    std::optional<std::string> accept; // "ok" or the refusal reason; unset: no accept operation
    bool launch_given = false;
    bool launch_none = false;
    uint32_t session = 0;
    int32_t slot = 0;
    std::optional<std::string> error;
};

FakeNetplay g_net;

// Answers 0 to accept and 1 to refuse with the given reason, cut to the caller's buffer. It reads
// `accept` without a test, because fill_netplay installs it only when the option was given.
int32_t fake_accept(void*, const char*, char* reason, int32_t reason_size) {
    if (*g_net.accept == "ok") return 0;
    std::snprintf(reason, static_cast<size_t>(reason_size), "%s", g_net.accept->c_str());
    return 1;
}

int32_t fake_get_launch(void*, RecompLauncherCNetplayLaunch* out) {
    if (g_net.launch_none) return 0;
    out->ready = 1;
    out->session = g_net.session;
    out->player_slot = g_net.slot;
    return 1;
}

// Null when no error was set. The text belongs to g_net, so the caller must not free it.
const char* fake_last_error(void*) {
    return g_net.error ? g_net.error->c_str() : nullptr;
}

void fake_launch_taken(void*) {}

// Owns every string the game description points to. After game_info has run, changing or
// destroying this object would leave pointers in that record dangling.
struct Options {
    std::string console = kConsole;
    std::string title;
    std::string game_id;
    std::optional<std::string> config_dir;
    // Filled in by game_info from config_dir, not by an option; it is a member so that the joined
    // path outlives that call.
    std::string config_ini;
    std::string keybinds;
    std::optional<std::string> icon;
    std::optional<std::string> disc;
    std::vector<std::string> prints;
    std::vector<std::pair<size_t, int32_t>> settings; // offset and value
    std::vector<std::pair<const SettingField*, std::string>> setting_texts;
    std::vector<std::string> vpads;
    size_t size = kDefaultPickBytes;
    std::optional<uint32_t> crc;
    std::vector<uint8_t> sha256; // 32 bytes when given
    std::string sha1;
    std::vector<std::string> known; // "NAME,SHA256,ACCEPTED"
    std::vector<RecompLauncherCKnownDump> dumps;
    std::vector<std::string> dump_texts;
    bool netplay = false;
    std::optional<std::string> netplay_script;
    std::vector<std::string> command;
};

// Prints the reason and returns the exit code. The parser uses it as `return usage(...), false`,
// where the comma drops the code and the parser answers false.
int usage(const char* why) {
    std::fprintf(stderr, "launcher-probe: %s\n", why);
    return kUsage;
}

// "7,1" gives session 7 and slot 1, and both numbers are required. "none" makes the launch
// callback answer that there is nothing to start.
bool parse_launch(const std::string& value) {
    if (value == "none") {
        g_net.launch_none = true;
        return true;
    }
    unsigned session = 0;
    int slot = 0;
    if (std::sscanf(value.c_str(), "%u,%d", &session, &slot) != 2) return false;
    g_net.session = session;
    g_net.slot = slot;
    return true;
}

bool parse_verdict(const std::string& value) {
    const size_t a = value.find(',');
    // Searching from a missing first comma would start at position 0, so a missing one is passed
    // on as missing. The serial, region and verdict are all required.
    const size_t b = a == std::string::npos ? a : value.find(',', a + 1);
    if (b == std::string::npos) return false;
    const size_t c = value.find(',', b + 1);
    g_verdict.given = true;
    g_verdict.serial = value.substr(0, a);
    g_verdict.region = value.substr(a + 1, b - a - 1);
    // For "SLUS-00001,NTSC-U,2,handoff" the commas are at 10, 17 and 19, so the verdict is the one
    // character at 18. Without a fourth part `c` is npos, the length becomes huge and substr stops
    // at the end of the text.
    g_verdict.verdict = std::atoi(value.substr(b + 1, c - b - 1).c_str());
    const std::string fourth = c == std::string::npos ? "" : value.substr(c + 1);
    g_verdict.handoff = fourth == "handoff";
    g_verdict.content = fourth == "content";
    return true;
}

bool parse_setting(const std::string& value, Options& o) {
    // Only the first '=' separates, so a value may contain more of them: "bios_path=a=b" stores
    // "a=b".
    const size_t eq = value.find('=');
    for (const SettingField& f : kSettingTexts)
        if (eq != std::string::npos && value.compare(0, eq, f.name) == 0 &&
            std::strlen(f.name) == eq) {
            o.setting_texts.emplace_back(&f, value.substr(eq + 1));
            return true;
        }
    const std::optional<size_t> offset =
        eq == std::string::npos ? std::nullopt : setting_offset(value.substr(0, eq));
    if (!offset) return false;
    // Kept as an offset and a value, as the record does not exist yet; settings_of writes them
    // later in this order, so a repeated field ends with its last value. Text that is not a number
    // is stored as 0.
    o.settings.emplace_back(*offset,
                            static_cast<int32_t>(std::strtol(value.c_str() + eq + 1, nullptr, 10)));
    return true;
}

bool parse_sha256(const std::string& text, std::vector<uint8_t>& out) {
    constexpr size_t kDigits = 64;
    // The length is checked first, so the loop can take two digits at a time: "0aff..." gives the
    // bytes 0A, FF and so on. A digit that is not hexadecimal leaves *end set and refuses the
    // text.
    if (text.size() != kDigits) return false;
    out.clear();
    for (size_t i = 0; i < kDigits; i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        out.push_back(static_cast<uint8_t>(std::strtoul(pair.c_str(), &end, 16)));
        if (*end) return false;
    }
    return true;
}

// False with a message on a bad option.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        // The first word without "--" starts the command, and the rest is copied as it stands.
        // Options therefore have to come before the command; after it they are its arguments.
        if (arg.rfind("--", 0) != 0) {
            o.command.assign(argv + i, argv + argc);
            return true;
        }
        // Options without a value are tried before the test for a missing value, as otherwise one
        // at the end of the line would be refused.
        if (model_probe_flag(arg)) continue;
        if (const int taken = cards_probe_args(argc, argv, i)) {
            // The helper says how many words it used, the option included, and the loop adds one
            // itself: 3 words taken at i = 2 leave i at 4, and the next turn starts at 5.
            i += taken - 1;
            continue;
        }
        if (arg == "--verdict-by-name") {
            g_verdict_by_name = true;
            continue;
        }
        if (!has_value) return usage(("missing value for " + arg).c_str()), false;
        const std::string value = argv[++i];
        // The helpers are asked in turn and answer alike: negative for a bad value, positive when
        // the option was theirs, 0 to pass it on. An option that two of them know goes to the
        // first one asked, and before the names tested further down.
        const int media_option = media_probe_option(arg, value);
        if (media_option < 0) return usage(("bad value for " + arg + ": " + value).c_str()), false;
        if (media_option > 0) continue;
        const int model_option = model_probe_option(arg, value);
        if (model_option < 0) return usage(("bad value for " + arg + ": " + value).c_str()), false;
        if (model_option > 0) continue;
        const int mods_option = mods_probe_option(arg, value);
        if (mods_option < 0) return usage(("bad value for " + arg + ": " + value).c_str()), false;
        if (mods_option > 0) continue;
        const int screens_option = screens_probe_option(arg, value);
        if (screens_option < 0)
            return usage(("bad value for " + arg + ": " + value).c_str()), false;
        if (screens_option > 0) continue;
        // The Enhancements and Mods pages' providers.
        const int pages_option = modpages_probe_option(arg, value);
        if (pages_option < 0) return usage(("bad value for " + arg + ": " + value).c_str()), false;
        if (pages_option > 0) continue;
        if (arg == "--console")
            o.console = value;
        else if (arg == "--title")
            o.title = value;
        else if (arg == "--game-id")
            o.game_id = value;
        else if (arg == "--disc")
            o.disc = value;
        else if (arg == "--config-dir")
            o.config_dir = value;
        else if (arg == "--icon")
            o.icon = value;
        else if (arg == "--frames")
            g_driver.frames = std::atoi(value.c_str());
        else if (arg == "--seconds")
            g_driver.seconds = std::strtod(value.c_str(), nullptr);
        else if (arg == "--result")
            g_driver.result = std::atoi(value.c_str());
        else if (arg == "--built-exe")
            g_driver.built_exe = value;
        else if (arg == "--verdict") {
            if (!parse_verdict(value))
                return usage("--verdict SERIAL,REGION,VERDICT[,handoff|content]"), false;
        } else if (arg == "--size")
            o.size = std::strtoull(value.c_str(), nullptr, 10);
        else if (arg == "--crc")
            o.crc = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
        else if (arg == "--sha1")
            o.sha1 = value;
        else if (arg == "--known")
            o.known.push_back(value);
        else if (arg == "--sha256") {
            if (!parse_sha256(value, o.sha256)) return usage("--sha256 needs 64 hex digits"), false;
        } else if (arg == "--netplay-accept") {
            g_net.accept = value;
            o.netplay = true;
        } else if (arg == "--netplay-launch") {
            if (!parse_launch(value)) return usage("--netplay-launch SESSION,SLOT|none"), false;
            g_net.launch_given = true;
            o.netplay = true;
        } else if (arg == "--netplay-error") {
            g_net.error = value;
            o.netplay = true;
        } else if (arg == "--netplay") {
            std::string error;
            // The script is loaded while parsing, so a mistake in it ends the program before any
            // window opens.
            if (!fake_netplay::load(value, &error)) return usage(error.c_str()), false;
            o.netplay_script = value;
            o.netplay = true;
        } else if (arg == "--setting") {
            if (!parse_setting(value, o)) return usage(("unknown setting " + value).c_str()), false;
        } else if (arg == "--vpad") {
            o.vpads.push_back(value);
        } else if (arg == "--print") {
            // Checked here so that cmd_run can use the result of setting_field without a null
            // test.
            if (!setting_field(value)) return usage(("unknown setting " + value).c_str()), false;
            o.prints.push_back(value);
        } else {
            return usage(("unknown option " + arg).c_str()), false;
        }
    }
    return true;
}

std::string hex(const uint8_t* bytes, size_t n) {
    // One character more than the digits for the terminating zero that a C-style writer adds; it
    // is dropped again so that the string's length is exactly 2 * n.
    std::string out(n * 2 + 1, '\0');
    launcher_hex_lower(bytes, n, out.data());
    out.pop_back();
    return out;
}

int cmd_hash(const std::string& file) {
    uint8_t digest[32] = {};
    // Hashes the file twice, once by path and once from memory, so the two SHA-256 values can be
    // compared. For a file that cannot be read the first line has no digest, and the second shows
    // the hashes of empty input.
    const int r = psx_sha256_file(file, digest);
    std::printf("sha256_file=%d %s\n", r, r == 0 ? hex(digest, sizeof(digest)).c_str() : "");
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    uint8_t sha256[32];
    uint8_t sha1[20];
    char sha1_hex[41];
    recompui_sha256_compute(bytes.data(), bytes.size(), sha256);
    recompui_sha1_compute(bytes.data(), bytes.size(), sha1);
    recompui_sha1_hex(sha1, sha1_hex);
    std::printf("sha256=%s sha1=%s crc32=%08X\n", hex(sha256, sizeof(sha256)).c_str(), sha1_hex,
                recompui_crc32_compute(bytes.data(), bytes.size()));
    return 0;
}

int cmd_pick(const Options& o) {
    const std::string& name = o.command[0];
    const char* title = o.command.size() > 1 ? o.command[1].c_str() : nullptr;
    std::vector<const char*> patterns;
    for (size_t i = 2; i < o.command.size(); ++i)
        patterns.push_back(o.command[i].c_str());
    // One zero byte longer than the size given to the picker, so the printed path is terminated in
    // any case. With --size 0 the picker gets a null buffer, which shows its answer to a caller
    // without room.
    std::vector<char> buf(o.size + 1, '\0');
    char* out = o.size ? buf.data() : nullptr;
    const int count = static_cast<int>(patterns.size());
    int r = 0;
    if (name == "pick-folder")
        r = launcher_try_pick_folder(title, out, o.size);
    else if (name == "pick-file")
        r = launcher_try_pick_file(title, patterns.data(), count, "Test files", out, o.size);
    else
        r = launcher_try_pick_save_file(title, patterns.data(), count, "Test files", out, o.size);
    std::printf("pick=%d path=%s\n", r, buf.data());
    return 0;
}

// The game description of the options: this console's as the host fills it (game id, media word,
// renderer labels, the offer flags); another console gets only its name.
RecompLauncherCGameInfo game_info(Options& o) {
    // The record borrows its texts from `o` and may be used only while `o` lives. Call it once per
    // Options: the known dumps are appended to vectors, and a second call could move the strings
    // that the first record points to.
    RecompLauncherCGameInfo info{};
    info.console_name = o.console.c_str();
    info.title = o.title.empty() ? nullptr : o.title.c_str();
    const bool playstation = o.console == kConsole;
    // An ID from the options wins; without one this console falls back to kGameId and another
    // console gets null.
    info.game_id = !o.game_id.empty() ? o.game_id.c_str() : playstation ? kGameId : nullptr;
    if (playstation) {
        info.media_word = "Disc";
        info.pad_mode_per_player = 1;
        info.offer_window_size = 1;
        info.offer_renderer = 1;
        info.renderer_labels = kRendererLabels;
        info.renderer_count = 2;
        info.offer_deadzone_steps = 1;
        info.offer_vsync = 1;
        info.offer_vrr = 1;
        info.offer_smooth_motion = 1;
        info.hide_linear_filter = 1;
        info.ff_speed_min = kFfSpeedMin;
        info.ff_speed_max = kFfSpeedMax;
        info.ff_speed_scale = kFfSpeedScale;
    }
    if (o.config_dir) {
        o.config_ini = *o.config_dir + "/config.ini";
        o.keybinds = *o.config_dir + "/keybinds.ini";
        info.config_ini_path = o.config_ini.c_str();
        info.keybinds_path = o.keybinds.c_str();
    }
    if (o.icon) info.window_icon_path = o.icon->c_str();
    if (g_verdict.given) info.disc_verify = fake_disc_verify;
    // Comes after --verdict, so when both options are given the verdict by file name is the one
    // used.
    if (g_verdict_by_name) info.disc_verify = name_disc_verify;
    if (o.crc) {
        info.rom_crc32 = *o.crc;
        info.has_rom_crc32 = 1;
    }
    if (!o.sha256.empty()) {
        info.rom_sha256 = o.sha256.data();
        info.rom_sha256_count = 1;
    }
    // Static because the record keeps a pointer to this array, which has to survive the return.
    static const char* sha1_list[1];
    if (!o.sha1.empty()) {
        sha1_list[0] = o.sha1.c_str();
        info.rom_sha1 = sha1_list;
        info.rom_sha1_count = 1;
    }
    // NAME,SHA256,ACCEPTED: the texts stay in dump_texts, which is filled first.
    for (const std::string& k : o.known) {
        // "Demo" alone gives an empty hash and "0", so not accepted; "Demo,AB" gives the hash "AB"
        // and again "0". A missing comma is npos, and substr then takes the rest of the text.
        const size_t a = k.find(','), b = k.find(',', a == std::string::npos ? a : a + 1);
        o.dump_texts.push_back(k.substr(0, a));
        o.dump_texts.push_back(a == std::string::npos ? "" : k.substr(a + 1, b - a - 1));
        o.dump_texts.push_back(b == std::string::npos ? "0" : k.substr(b + 1));
    }
    // Three texts make one dump. The pointers are taken in this second pass because a growing
    // vector moves its strings, and short strings keep their characters inside the object that
    // moves.
    for (size_t i = 0; i + 2 < o.dump_texts.size(); i += 3) {
        RecompLauncherCKnownDump d{};
        d.name = o.dump_texts[i].c_str();
        d.sha256_hex = o.dump_texts[i + 1].c_str();
        d.accepted = std::atoi(o.dump_texts[i + 2].c_str()) != 0;
        o.dumps.push_back(d);
    }
    // Taken after the last push_back for the same reason: growth would have moved the array.
    info.known_dumps = o.dumps.empty() ? nullptr : o.dumps.data();
    info.known_dump_count = static_cast<int32_t>(o.dumps.size());
    // The helpers come after the options, so whatever they set in the record replaces the value
    // above. The mod pages are handed the game ID, which has to be settled by then.
    model_probe_apply(info);
    media_probe_apply(info);
    mods_probe_apply(info, model_probe_provider());
    modpages_probe_apply(info, info.game_id);
    cards_probe_apply(info);
    return info;
}

int cmd_identify(Options& o, const std::string& file) {
    const RecompLauncherCGameInfo info = game_info(o);
    // Static storage gives the model zeroed contents and keeps it off the stack. It is used for a
    // single file, as the program ends after this command.
    static LauncherModel model;
    launcher_model_copy_game(&model, &info);
    launcher_model_set_rom(&model, file.c_str());
    char headline[kOutBytes];
    launcher_model_rom_headline(&model, headline, sizeof(headline));
    std::printf("verdict=%d headline=%s size=%s\n", model.rom_verdict, headline,
                model.rom_size_text);
    std::vector<char> report(kReportBytes);
    launcher_model_rom_report(&model, report.data(), report.size());
    std::printf("%ssha256=%s\n", report.data(), model.rom_sha256_hex);
    return 0;
}

RecompLauncherCSettings settings_of(const Options& o) {
    // Starts from zero, so a field that no option named is 0 or an empty text. The texts are cut
    // to the field's size, with the terminating zero counted in it.
    RecompLauncherCSettings settings{};
    for (const auto& [offset, value] : o.settings)
        setting_ref(settings, offset) = value;
    for (const auto& [field, text] : o.setting_texts)
        std::snprintf(reinterpret_cast<char*>(&settings) + field->offset, field->count, "%s",
                      text.c_str());
    return settings;
}

int cmd_model(Options& o) {
    const RecompLauncherCSettings settings = settings_of(o);
    const RecompLauncherCGameInfo info = game_info(o);
    return model_probe_run(settings, info, o.disc ? o.disc->c_str() : nullptr,
                           o.command.size() > 1 ? o.command[1] : std::string());
}

void fill_netplay(const Options& o, RecompLauncherCNetplayCallbacks& net) {
    // Null without --netplay-accept, so the launcher sees a back end that lacks this operation and
    // not one that refuses.
    net.accept_handoff = g_net.accept ? fake_accept : nullptr;
    net.get_launch = fake_get_launch;
    net.last_error = fake_last_error;
    net.launch_taken = fake_launch_taken;
    // Comes last, so that the scripted back end can replace the simple callbacks set above.
    if (o.netplay_script) fake_netplay::fill(&net);
}

// One error ingest over a model built as a run builds it: the status line, and the fields of the
// name prompt or the host dialog when the ingest opened one.
int cmd_ingest(Options& o) {
    // The error text is placed in the scripted back end below, so there is nothing to ingest from
    // without one.
    if (!o.netplay_script) return usage("ingest needs --netplay FILE");
    const RecompLauncherCSettings settings = settings_of(o);
    RecompLauncherCGameInfo info = game_info(o);
    RecompLauncherCNetplayCallbacks net{};
    fill_netplay(o, net);
    info.netplay = &net;
    info.netplay_enabled = 1;
    fake_netplay::set("last_error", o.command[1]);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), &settings, &info, o.disc ? o.disc->c_str() : nullptr);
    // A copy from before the ingest. Comparing the two shows which dialogs the ingest itself
    // opened; one that was already open after the model was built is not reported.
    const auto before = std::make_unique<LauncherModel>(*model);
    np_ingest_last_error(model.get(), &net);
    std::printf("status=%s\n", model->netplay_status);
    if (model->player_name_open && !before->player_name_open)
        std::printf("player_name=%s\nplayer_name_open=%d\nplayer_name_error=%s\n",
                    model->nickname_display, model->player_name_open, model->player_name_error);
    if (model->host_dialog_open && !before->host_dialog_open)
        std::printf("host_error=%s\n", model->host_error);
    return 0;
}

int cmd_run(Options& o) {
    RecompLauncherCSettings settings = settings_of(o);
    // Attached before the launcher's entry, so the pads are present when it starts. One that
    // cannot be attached ends the program with 1, apart from the 2 of bad usage.
    for (const std::string& name : o.vpads)
        if (probe_vpad_attach(name.c_str()) < 0) return 1;
    RecompLauncherCGameInfo info = game_info(o);
    // Declared at function level because the record keeps its address, and it must outlive the
    // call that runs the window.
    RecompLauncherCNetplayCallbacks net{};
    if (o.netplay) {
        fill_netplay(o, net);
        info.netplay = &net;
        info.netplay_enabled = 1;
    }
    // Everything that acts on frames is installed before the entry below, which returns only when
    // its loop is over.
    launcher_backend_set_frame_hook(probe_frame);
    model_probe_before_run();
    screens_probe_before_run();
    char out[kOutBytes] = {};
    const int result =
        recomp_launcher_run_window("launcher-probe", &settings, &info, "",
                                   o.disc ? o.disc->c_str() : nullptr, out, sizeof(out));
    char relaunch[kOutBytes] = {};
    recomp_launcher_relaunch_exe(relaunch, sizeof(relaunch));
    std::printf("result=%d out=%s relaunch=%s\n", result, out, relaunch);
    model_probe_after_run(g_driver.frame);
    // Read from the record after the run, which was passed by a pointer the launcher may write
    // through, so these lines show the settings as it left them and not as the options gave them.
    for (const std::string& field : o.prints)
        std::printf("%s=%d\n", field.c_str(), setting_ref(settings, setting_field(field)->offset));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return kUsage;
    // The helpers are asked for their commands before this program's own names are compared, so a
    // helper that claims one of those names would take it over. A known command with the wrong
    // number of words matches no line and ends as an unknown command.
    if (o.command.empty() || o.command[0] == "run") return cmd_run(o);
    if (lobby_probe_handles(o.command[0])) return lobby_probe_run(o.command);
    if (emoji_probe_handles(o.command[0])) return emoji_probe_run(o.command);
    if (cards_probe_handles(o.command[0]))
        return cards_probe_run(settings_of(o), game_info(o), o.command);
    if (settings_probe_handles(o.command[0])) return settings_probe_run(o.command);
    if (media_probe_handles(o.command[0])) return media_probe_run(o.command);
    if (modpages_probe_handles(o.command[0])) return modpages_probe_run(o.command);
    if (o.command[0] == "hash" && o.command.size() == 2) return cmd_hash(o.command[1]);
    if (o.command[0] == "identify" && o.command.size() == 2) return cmd_identify(o, o.command[1]);
    if (o.command[0] == "model" && o.command.size() <= 2) return cmd_model(o);
    if (o.command[0] == "settings-file")
        return media_probe_settings_file(settings_of(o), game_info(o), o.command);
    if (o.command[0] == "ingest" && o.command.size() == 2) return cmd_ingest(o);
    if (o.command[0] == "pick-file" || o.command[0] == "pick-folder" || o.command[0] == "pick-save")
        return cmd_pick(o);
    return usage("unknown command");
}
