// load_user_settings: settings.toml into UserSettings. A key of the wrong type or outside its
// range is skipped alone; the reader never throws.
#include <cmath>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include "config/config_pad_mode.h"
#include "config/config_runtime_config.h"
#include "config/config_toml_read.h"
#include "config/config_user_settings.h"

namespace FenwarpV4 {

namespace {

namespace fs = std::filesystem;

// Typed look-ups that answer false for an absent key or another TOML type.
bool get_bool(const toml::value& t, const char* key, bool& out) {
    // The presence and type tests come before the read because `at` throws on a missing key and
    // `as_boolean` throws on another type. On a false answer `out` is left as it was, a rule
    // shared by these getters that lets callers pass a field which already holds its default.
    if (!t.contains(key) || !t.at(key).is_boolean()) return false;
    out = t.at(key).as_boolean();
    return true;
}

bool get_int(const toml::value& t, const char* key, int64_t& out) {
    if (!t.contains(key) || !t.at(key).is_integer()) return false;
    out = t.at(key).as_integer();
    return true;
}

// Keeps the low 32 bits of the 64-bit integer, so 4294967297 arrives as 1. The callers judge the
// value after this narrowing; a key that must be bounded on its full value goes through
// take_ranged.
bool get_int32(const toml::value& t, const char* key, int32_t& out) {
    int64_t n = 0;
    if (!get_int(t, key, n)) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
}

bool get_string(const toml::value& t, const char* key, std::string& out) {
    if (!t.contains(key) || !t.at(key).is_string()) return false;
    out = t.at(key).as_string().str;
    return true;
}

// Accepts integers as well as floats, since TOML treats `1` and `1.0` as different types. The
// writer depends on this: its number_text prints 1.0 as `1`, which would be skipped on the next
// load if only floats counted.
bool get_number(const toml::value& t, const char* key, double& out) {
    if (!t.contains(key)) return false;
    const toml::value& v = t.at(key);
    if (v.is_floating())
        out = v.as_floating();
    else if (v.is_integer())
        out = static_cast<double>(v.as_integer());
    else
        return false;
    return true;
}

// Integer `key` accepted within [lo, hi].
void take_ranged(const toml::value& t, const char* key, int64_t lo, int64_t hi, bool& has,
                 int32_t& out) {
    int64_t n = 0;
    // The bounds are compared in 64 bits before the cast, so a huge number cannot wrap into the
    // range: 4294967297 is refused for 1..200 instead of turning into 1. A refused value is not
    // clamped; both the default and the clear flag stay.
    if (get_int(t, key, n) && n >= lo && n <= hi) {
        out = static_cast<int32_t>(n);
        has = true;
    }
}

// Passing the field itself is fine because get_bool writes it only on success.
void take_bool(const toml::value& t, const char* key, bool& has, bool& out) {
    if (get_bool(t, key, out)) has = true;
}

// An empty string counts as absent, so the default text survives and the flag stays clear.
void take_nonempty(const toml::value& t, const char* key, bool& has, std::string& out) {
    std::string text;
    if (get_string(t, key, text) && !text.empty()) {
        out = text;
        has = true;
    }
}

// Follows the empty-means-absent rule of take_nonempty. The text is kept as written: a relative
// path stays relative here and is not joined to the settings folder.
void take_path(const toml::value& t, const char* key, bool& has, fs::path& out) {
    std::string text;
    if (get_string(t, key, text) && !text.empty()) {
        out = fs::path(text);
        has = true;
    }
}

// A word that names one of `words` exactly (case matters); other text is ignored.
void take_word(const std::string& text, std::initializer_list<std::pair<const char*, int>> words,
               bool& has, int32_t& out) {
    for (const auto& [word, value] : words) {
        if (text == word) {
            out = value;
            has = true;
            return;
        }
    }
}

// A known section whose value is not a table is skipped like an absent one.
const toml::value* section(const toml::value& root, const char* name) {
    // The result points into `root`, so it is valid only while the parsed document lives and is
    // not changed.
    if (!root.contains(name) || !root.at(name).is_table()) return nullptr;
    return &root.at(name);
}

// The mask part ends at 2^21 - 1 = 2097151, which gives 2098151 as the largest code. The default
// rewind_pad of 1272, for example, is 1000 plus 272, the mask with bits 4 and 8 set.
constexpr int64_t kMaxPadCode = 2098151; // 1000 plus a 21-bit button mask

void read_video(const toml::value& t, UserSettings& s) {
    std::string text;
    if (get_string(t, "renderer", text))
        take_word(text, {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, s.has_renderer,
                  s.renderer);
    take_ranged(t, "window_width", 640, 7680, s.has_window_width, s.window_width);
    if (get_number(t, "fov_scale", s.fov_scale)) s.has_fov_scale = true;
    take_bool(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    take_bool(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    take_bool(t, "fast_boot", s.has_fast_boot, s.fast_boot);
    take_bool(t, "bios_hle", s.has_bios_hle, s.bios_hle);
    int32_t mode = 0;
    bool flag = false;
    // The key may be an integer or a boolean, and its TOML type picks the branch. An integer
    // outside 0..2 becomes 0 and still raises the flag, unlike take_ranged, which would drop it. A
    // plain `true` means 1, borderless.
    if (get_int32(t, "fullscreen", mode)) {
        s.fullscreen = (mode >= 0 && mode <= 2) ? mode : 0;
        s.has_fullscreen = true;
    } else if (get_bool(t, "fullscreen", flag)) {
        s.fullscreen = flag ? 1 : 0;
        s.has_fullscreen = true;
    }
    take_bool(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    take_bool(t, "render_thread", s.has_render_thread, s.render_thread);
    take_bool(t, "present_thread", s.has_present_thread, s.present_thread);
    take_bool(t, "frame_generation", s.has_frame_generation, s.frame_generation);
    // Several words share a value, and vsync_name writes back one word for each: a file that says
    // "off" is saved as "immediate", and "vsync" as "on".
    if (get_string(t, "vsync", text))
        take_word(
            text,
            {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"vrr", 2}, {"adaptive", -1}},
            s.has_vsync, s.vsync);
    take_bool(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    // The number goes straight into the field and the check decides only the flag. A rate of 45 is
    // therefore still visible in the record, but it counts as unset and is left out of the next
    // save.
    if (get_int32(t, "frame_interpolation_fps", s.frame_interpolation_fps))
        s.has_frame_interpolation_fps = frame_interpolation_fps_valid(s.frame_interpolation_fps);
    // `text` still holds an earlier key's string when this key is absent, so the look-up has to
    // succeed before the text is parsed. Width and height share one flag, raised only when the
    // parser accepts the text.
    if (get_string(t, "aspect_ratio", text) &&
        parse_aspect_ratio(text, &s.aspect_width, &s.aspect_height))
        s.has_aspect_ratio = true;
    take_bool(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
}

void read_hotkeys(const toml::value& t, UserSettings& s) {
    take_ranged(t, "rewind_pad", 0, kMaxPadCode, s.has_rewind_pad, s.rewind_pad);
    take_ranged(t, "save_state_menu_pad", 0, kMaxPadCode, s.has_save_state_menu_pad,
                s.save_state_menu_pad);
    double speed = 0.0;
    // Read into a local first, so that a speed outside 1.0..5.0 leaves the field at its default.
    if (get_number(t, "fast_forward_speed", speed) && std::isfinite(speed) && speed >= 1.0 &&
        speed <= 5.0) {
        // Rounds to the nearest tenth: 2.37 becomes 23.7, then 24.2 with the half added, floor 24,
        // result 2.4. In the same way 2.34 gives 2.3.
        s.fast_forward_speed = std::floor(speed * 10.0 + 0.5) / 10.0;
        s.has_fast_forward_speed = true;
    }
    std::string text;
    // Both words must match in exact lower case, unlike the timing mode below, which is
    // lower-cased first.
    if (get_string(t, "fast_forward_mode", text) && (text == "toggle" || text == "hold")) {
        s.fast_forward_mode = text == "toggle";
        s.has_fast_forward_mode = true;
    }
    take_ranged(t, "fast_forward_pad", 0, kMaxPadCode, s.has_fast_forward_pad, s.fast_forward_pad);
    take_ranged(t, "fast_forward_toggle_pad", 0, kMaxPadCode, s.has_fast_forward_toggle_pad,
                s.fast_forward_toggle_pad);
}

void read_disc(const toml::value& t, UserSettings& s) {
    take_path(t, "path", s.has_disc_path, s.disc_path);
    if (get_int32(t, "selected", s.disc_selected)) {
        // Numbers below 2, including zero and negatives, select disc 1 and still raise the flag,
        // so the corrected number is what a save writes.
        if (s.disc_selected < 2) s.disc_selected = 1;
        s.has_disc_selected = true;
    }
}

void read_memcard(const toml::value& t, UserSettings& s) {
    take_path(t, "dir", s.has_memcard_dir, s.memcard_dir);
    take_path(t, "card1", s.has_card1, s.card1);
    take_path(t, "card2", s.has_card2, s.card2);
    take_bool(t, "enable1", s.has_enable1, s.enable1);
    take_bool(t, "enable2", s.has_enable2, s.enable2);
}

void read_wobbin_timing(const toml::value& t, UserSettings& s) {
    std::string text;
    if (get_string(t, "mode", text)) {
        // Any letter case is accepted, but the lowered word is what gets stored: "Medium" is kept
        // and later saved as "medium". An unlisted word leaves "stock" with the flag clear.
        text = lower_ascii(text);
        for (const char* mode : {"off", "easy", "stock", "medium", "custom", "permissive"}) {
            if (text == mode) {
                s.timing_mode = text;
                s.has_timing_mode = true;
            }
        }
    }
    // Both extras are read whatever the mode is, so they survive a load and save while another
    // mode is chosen.
    take_ranged(t, "extra_early", 0, 60, s.has_extra_early, s.extra_early);
    take_ranged(t, "extra_late", 0, 60, s.has_extra_late, s.extra_late);
}

void read_rewind(const toml::value& t, UserSettings& s) {
    take_bool(t, "enabled", s.has_rewind, s.rewind);
    // The session snaps both to the steps it keeps.
    take_ranged(t, "depth", 1, 200, s.has_rewind_depth, s.rewind_depth);
    take_ranged(t, "interval", 1, 60, s.has_rewind_interval, s.rewind_interval);
}

void read_controller(const toml::value& t, UserSettings& s) {
    for (int i = 0; i < UserSettings::kPlayers; ++i) {
        // Keys count players from 1 while the arrays count from 0, so index 0 reads `p1_device`,
        // `p1_mode` and so on.
        const std::string p = "p" + std::to_string(i + 1);
        take_nonempty(t, (p + "_device").c_str(), s.has_device[i], s.device[i]);
        bool analog = false;
        // The boolean form maps to the same 1 and 2 codes as the word form. The writer emits only
        // the word, so `p1_analog = false` is saved as `p1_mode = "digital"`.
        if (get_bool(t, (p + "_analog").c_str(), analog)) {
            s.pad_mode[i] = analog ? 1 : 2;
            s.has_pad_mode[i] = true;
        }
        std::string word;
        // Read after the boolean so that the word wins when a player has both keys. Any string
        // raises the flag, whatever code the helper gives for it.
        if (get_string(t, (p + "_mode").c_str(), word)) {
            s.pad_mode[i] = pad_mode_from_settings_string(word, 1);
            s.has_pad_mode[i] = true;
        }
        take_ranged(t, (p + "_deadzone").c_str(), 0, 32767, s.has_pad_deadzone[i],
                    s.pad_deadzone[i]);
    }
    take_bool(t, "multitap", s.has_multitap, s.multitap);
    take_bool(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    take_bool(t, "jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    take_ranged(t, "deadzone", 0, 32767, s.has_deadzone, s.deadzone);
    // The shared deadzone is spread only after every player's own key has been read, because own
    // values take precedence. With `deadzone = 5000` and `p2_deadzone = 1000` the players get
    // 5000, 1000, 5000, 5000, 5000. All five flags are then set, so a save writes a line for each
    // player.
    if (!s.has_deadzone) return;
    for (int i = 0; i < UserSettings::kPlayers; ++i) {
        if (s.has_pad_deadzone[i]) continue;
        s.pad_deadzone[i] = s.deadzone;
        s.has_pad_deadzone[i] = true;
    }
}

} // namespace

// Runs in three stages: rule out a missing file, parse it whole, then hand each section to its
// reader. The section readers fill one shared record and touch separate fields, so the order of
// sections in the file does not matter and a missing section leaves its defaults.
UserSettings load_user_settings(const fs::path& path) {
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A path whose status cannot be obtained is treated like a missing file, without
    // `syntax_error`. A folder passes this test and is turned away by the parser instead.
    if (ec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found) return s;

    toml::value root;
    try {
        root = parse_toml_file(path);
    } catch (const std::exception&) {
        // Failure to open the file lands here as well as bad syntax, so either one makes
        // save_user_settings refuse the record.
        UserSettings broken;
        broken.syntax_error = true;
        return broken;
    }

    if (const toml::value* t = section(root, "video")) read_video(*t, s);
    if (const toml::value* t = section(root, "hotkeys")) read_hotkeys(*t, s);
    if (const toml::value* t = section(root, "launcher"))
        take_bool(*t, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    if (const toml::value* t = section(root, "netplay")) {
        take_nonempty(*t, "player_name", s.has_player_name, s.player_name);
        take_nonempty(*t, "lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (const toml::value* t = section(root, "bios"))
        take_path(*t, "path", s.has_bios_path, s.bios_path);
    if (const toml::value* t = section(root, "disc")) read_disc(*t, s);
    if (const toml::value* t = section(root, "memcard")) read_memcard(*t, s);
    if (const toml::value* t = section(root, "localization"))
        take_nonempty(*t, "language", s.has_language, s.language);
    if (const toml::value* t = section(root, "wobbin_timing")) read_wobbin_timing(*t, s);
    if (const toml::value* t = section(root, "controller")) read_controller(*t, s);
    // An out-of-range volume is ignored, not clamped: 120 leaves the default 100 with the flag
    // clear.
    if (const toml::value* t = section(root, "audio"))
        take_ranged(*t, "volume", 0, 100, s.has_volume, s.volume);
    if (const toml::value* t = section(root, "rewind")) read_rewind(*t, s);
    return s;
}

} // namespace FenwarpV4
