#include "launcher/launcher_settings_file.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_file.h"
#include "launcher/launcher_sidecars.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kConsole = "SUPER NINTENDO";
constexpr const char* kDefaultFile = "config.ini";
constexpr size_t kLineMax = 2047;
constexpr size_t kSectionMax = 63;
constexpr int32_t kVsyncOn = 1;
constexpr int32_t kVsyncOff = 2;
constexpr int32_t kVsyncAdaptive = 3;
constexpr int32_t kGamepadSource = 2;
constexpr const char* kGamepadSection = "GamepadMap";
constexpr std::array<const char*, 2> kEnableGamepadKeys = {"EnableGamepad1", "EnableGamepad2"};
constexpr std::array<const char*, 3> kOutputMethods = {"SDL", "SDL-Software", "OpenGL"};
constexpr std::array<const char*, 3> kAspectNames = {"4:3", "8:7", "1:1"};
// Further words of each aspect: the older names and the digit.
constexpr std::array<std::array<const char*, 2>, 3> kAspectWords = {
    {{"CRT", "0"}, {"SquarePixels", "1"}, {"SquareFrame", "2"}}};

using Kind = LauncherSettingKind;
using Game = RecompLauncherCGameInfo;
using Rec = RecompLauncherCSettings;

#define INT_KEY(sec, key, field, offer, kind, lo, hi)                                              \
    LauncherSettingKey {                                                                           \
        sec, key, #field, offsetof(Rec, field), 0, offer, kind, lo, hi                             \
    }
#define TEXT_KEY(sec, key, field, name, offer)                                                     \
    LauncherSettingKey {                                                                           \
        sec, key, name, offsetof(Rec, field), sizeof(Rec::field), offer, Kind::kText, 0, 0         \
    }

const std::array kKeys{
    INT_KEY("Graphics", "WindowScale", window_scale, nullptr, Kind::kInteger, 1, 8),
    INT_KEY("Graphics", "Fullscreen", fullscreen, nullptr, Kind::kInteger, 0, 2),
    INT_KEY("Graphics", "IgnoreAspectRatio", ignore_aspect_ratio, nullptr, Kind::kFlag, 0, 1),
    INT_KEY("Graphics", "LinearFiltering", linear_filter, nullptr, Kind::kFlag, 0, 1),
    INT_KEY("Graphics", "OutputMethod", output_method, nullptr, Kind::kOutputMethod, 0, 2),
    TEXT_KEY("Graphics", "Shader", shader_path, "shader_path", &Game::offer_shader),
    INT_KEY("Graphics", "DisplayAspect", aspect, &Game::offer_display_aspect, Kind::kAspect, 0, 2),
    INT_KEY("Graphics", "FrameBlend", frame_blend, &Game::offer_frame_blend, Kind::kFlag, 0, 1),
    INT_KEY("Graphics", "VSync", vsync, &Game::offer_vsync, Kind::kVsync, 1, 3),
    TEXT_KEY("Graphics", "Renderer", renderer_id, "renderer_id", &Game::offer_renderer),
    INT_KEY("Sound", "EnableAudio", enable_audio, nullptr, Kind::kFlag, 0, 1),
    INT_KEY("Sound", "AudioFreq", sample_rate, nullptr, Kind::kInteger, 8000, 96000),
    INT_KEY("Sound", "Volume", volume, nullptr, Kind::kInteger, 0, 100),
    INT_KEY("Sound", "Msu1Enabled", msu1_enabled, &Game::offer_msu1, Kind::kFlag, 0, 1),
    TEXT_KEY("Sound", "Msu1Dir", msu1_dir, "msu1_dir", &Game::offer_msu1),
    INT_KEY("General", "SkipLauncher", skip_launcher, nullptr, Kind::kFlag, 0, 1),
    INT_KEY("General", "RunAhead", run_ahead, &Game::offer_run_ahead, Kind::kInteger, 0, 4),
    INT_KEY("Rewind", "Enabled", rewind, &Game::offer_rewind, Kind::kFlag, 0, 1),
    INT_KEY("Rewind", "Depth", rewind_depth, &Game::offer_rewind, Kind::kInteger, 1, 600),
    INT_KEY("Rewind", "Interval", rewind_interval, &Game::offer_rewind, Kind::kInteger, 1, 60),
    INT_KEY("Controller", "SourceP1", input_source[0], nullptr, Kind::kInteger, 0, 2),
    INT_KEY("Controller", "SourceP2", input_source[1], nullptr, Kind::kInteger, 0, 2),
    INT_KEY("GamepadMap", "Deadzone", deadzone_pct[0], nullptr, Kind::kInteger, 0, 100),
    INT_KEY("GamepadMap", "DeadzoneP2", deadzone_pct[1], nullptr, Kind::kInteger, 0, 100),
    TEXT_KEY("Controller", "GuidP1", gamepad_name[0], "gamepad_name[0]", nullptr),
    TEXT_KEY("Controller", "GuidP2", gamepad_name[1], "gamepad_name[1]", nullptr),
};
#undef INT_KEY
#undef TEXT_KEY

// The player fields' rows, whose change also switches the player's gamepad on or off.
constexpr std::array<size_t, 2> kSourceRows = {20, 21};

const char* file_of(const Game* game) {
    return game->config_ini_path && game->config_ini_path[0] ? game->config_ini_path : kDefaultFile;
}

bool offered(const LauncherSettingKey& k, const Game* game) {
    return k.offer == nullptr || game->*(k.offer) != 0;
}

int32_t& int_field(Rec* s, const LauncherSettingKey& k) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + k.offset);
}

int32_t int_field(const Rec* s, const LauncherSettingKey& k) {
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(s) + k.offset);
}

char* text_field(Rec* s, const LauncherSettingKey& k) {
    return reinterpret_cast<char*>(s) + k.offset;
}

const char* text_field(const Rec* s, const LauncherSettingKey& k) {
    return reinterpret_cast<const char*>(s) + k.offset;
}

std::string_view trim(std::string_view v) {
    const size_t first = v.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
}

bool equals_ci(std::string_view a, const char* b) {
    return lps_streq_ci(std::string(a).c_str(), b);
}

// A whole decimal number with an optional sign.
bool parse_int(std::string_view v, long& out) {
    const std::string text(v);
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
}

// The value of a non-text kind, or false to leave the field.
bool parse_value(const LauncherSettingKey& k, std::string_view v, int32_t& out) {
    long n = 0;
    switch (k.kind) {
    case Kind::kFlag:
        if (equals_ci(v, "true") || equals_ci(v, "false")) {
            out = equals_ci(v, "true") ? 1 : 0;
            return true;
        }
        [[fallthrough]];
    case Kind::kInteger:
        if (!parse_int(v, n) || n < k.min || n > k.max) return false;
        out = static_cast<int32_t>(n);
        return true;
    case Kind::kOutputMethod:
        for (size_t i = 0; i < kOutputMethods.size(); ++i)
            if (equals_ci(v, kOutputMethods[i])) return out = static_cast<int32_t>(i), true;
        return false;
    case Kind::kVsync:
        if (equals_ci(v, "adaptive")) return out = kVsyncAdaptive, true;
        if (v == "0" || equals_ci(v, "false")) return out = kVsyncOff, true;
        if (v == "1" || equals_ci(v, "true")) return out = kVsyncOn, true;
        return false;
    case Kind::kAspect:
        for (size_t i = 0; i < kAspectNames.size(); ++i)
            if (v == kAspectNames[i] || equals_ci(v, kAspectWords[i][0]) || v == kAspectWords[i][1])
                return out = static_cast<int32_t>(i), true;
        return false;
    case Kind::kText:
        return false;
    }
    return false;
}

void apply_line(Rec* s, const Game* game, std::string_view section, std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || section.empty()) return;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    for (const LauncherSettingKey& k : kKeys) {
        if (!equals_ci(section, k.section) || !equals_ci(key, k.key) || !offered(k, game)) continue;
        if (k.kind == Kind::kText) {
            if (value.size() < k.text_bytes) {
                std::memcpy(text_field(s, k), value.data(), value.size());
                text_field(s, k)[value.size()] = '\0';
            }
            return;
        }
        value = trim(value.substr(0, value.find_first_of("#;")));
        int32_t parsed = 0;
        if (parse_value(k, value, parsed)) int_field(s, k) = parsed;
        return;
    }
}

// The next line of at most kLineMax bytes; a longer one is skipped whole (`skipped` set).
bool next_line(FILE* f, std::string& line, bool& skipped) {
    line.clear();
    skipped = false;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < kLineMax)
            line.push_back(static_cast<char>(c));
        else
            skipped = true;
    }
    return any;
}

bool terminated(const char* text, size_t bytes) {
    return std::memchr(text, '\0', bytes) != nullptr;
}

// The value as the file writes it.
std::string value_text(const LauncherSettingKey& k, int32_t v) {
    switch (k.kind) {
    case Kind::kVsync:
        return v == kVsyncOff ? "0" : v == kVsyncAdaptive ? "adaptive" : "1";
    case Kind::kAspect:
        return kAspectNames[static_cast<size_t>(v)];
    case Kind::kOutputMethod:
        return kOutputMethods[static_cast<size_t>(v)];
    default:
        return std::to_string(v);
    }
}

} // namespace

const LauncherSettingKey* launcher_settings_keys(size_t* count) {
    if (count) *count = kKeys.size();
    return kKeys.data();
}

bool launcher_settings_supported(const RecompLauncherCGameInfo* game) {
    return game && game->console_name && lps_streq_ci(game->console_name, kConsole);
}

void launcher_settings_load(RecompLauncherCSettings* settings,
                            const RecompLauncherCGameInfo* game) {
    if (!settings || !launcher_settings_supported(game)) return;
    LauncherFile f = launcher_file_open(file_of(game), "rb");
    if (!f) return;
    std::string line;
    std::string section;
    bool skipped = false;
    while (next_line(f.get(), line, skipped)) {
        if (skipped) continue;
        const std::string_view t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            const size_t close = t.find(']');
            section = close == std::string_view::npos
                          ? std::string()
                          : std::string(trim(t.substr(1, close - 1)).substr(0, kSectionMax));
            continue;
        }
        apply_line(settings, game, section, t);
    }
}

void launcher_settings_save(const RecompLauncherCSettings* current,
                            const RecompLauncherCSettings* before,
                            const RecompLauncherCGameInfo* game) {
    if (!current || !before || !launcher_settings_supported(game)) return;
    const char* path = file_of(game);
    for (const LauncherSettingKey& k : kKeys) {
        if (!offered(k, game)) continue;
        if (k.kind == Kind::kText) {
            const char* now = text_field(current, k);
            const char* was = text_field(before, k);
            if (!terminated(now, k.text_bytes) || !terminated(was, k.text_bytes) ||
                std::strcmp(now, was) == 0 || std::strpbrk(now, "\r\n"))
                continue;
            launcher_ini_kv_write(path, k.section, k.key, now);
            continue;
        }
        const int32_t now = int_field(current, k);
        if (now == int_field(before, k) || now < k.min || now > k.max) continue;
        launcher_ini_kv_write(path, k.section, k.key, value_text(k, now).c_str());
    }
    for (size_t p = 0; p < kSourceRows.size(); ++p) {
        const LauncherSettingKey& k = kKeys[kSourceRows[p]];
        const int32_t now = int_field(current, k);
        if (now != int_field(before, k))
            launcher_ini_kv_write(path, kGamepadSection, kEnableGamepadKeys[p],
                                  now == kGamepadSource ? "true" : "false");
    }
}
