// save_user_settings: UserSettings as a complete new settings.toml, flagged values only.
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "config/config_atomic_write.h"
#include "config/config_relative_path.h"
#include "config/config_user_settings.h"

namespace FenwarpV4 {

namespace {

namespace fs = std::filesystem;

// `%g` keeps six significant digits and drops trailing zeros: 2.5 stays `2.5`, 1.2345678 becomes
// `1.23457` and 1.0 becomes `1`. The last is a TOML integer, which get_number accepts on reading.
std::string number_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Plain `char` may be signed, which would make the bytes of a UTF-8 sequence negative and
        // so less than 0x20. The unsigned copy keeps them out of the escape branch, and they are
        // copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", u);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Builds the file text in memory, strictly in call order. TOML assigns a key to the last header
// above it, so a section call must come before the lines that belong to it. Each prefix carries
// the key, its padding and the equals sign. The folder is fixed at construction and serves only
// path().
class SettingsText {
  public:
    explicit SettingsText(fs::path folder) : folder_(std::move(folder)) {}

    // The leading newline puts a blank line between sections.
    void section(const char* header) { text_ += std::string("\n[") + header + "]\n"; }
    // The value is written verbatim and must already be valid TOML; free text has to go through
    // string() or path(), which quote it.
    void line(const char* prefix, const std::string& value) { text_ += prefix + value + "\n"; }
    void integer(const char* prefix, int32_t value) { line(prefix, std::to_string(value)); }
    void boolean(const char* prefix, bool value) { line(prefix, value ? "true" : "false"); }
    void number(const char* prefix, double value) { line(prefix, number_text(value)); }
    void string(const char* prefix, const std::string& value) { line(prefix, quoted(value)); }
    // Paths inside the settings folder are stored relative to it, so a moved install still
    // finds them.
    void path(const char* prefix, const fs::path& value) {
        // Quoting doubles the backslashes of a Windows path, so `D:\discs` is stored as
        // `D:\\discs` and reads back unchanged.
        line(prefix, quoted(relative_to_folder(value, folder_).string()));
    }
    void raw(const std::string& text) { text_ += text; }
    const std::string& text() const { return text_; }

  private:
    fs::path folder_;
    std::string text_;
};

// The reverse of the reader's word list for `renderer`. Any code other than 1 or 2 is written as
// "software", so the output is a word the reader knows.
const char* renderer_name(int32_t renderer) {
    return renderer == 1 ? "opengl" : renderer == 2 ? "vulkan" : "software";
}

// Any negative value gives "adaptive", and a positive value other than 2 falls back to "on".
const char* vsync_name(int32_t vsync) {
    if (vsync == 0) return "immediate";
    if (vsync < 0) return "adaptive";
    return vsync == 2 ? "vrr" : "on";
}

double stored_speed(double speed) {
    if (!std::isfinite(speed)) return 4.0;
    const double clamped = speed < 1.0 ? 1.0 : (speed > 5.0 ? 5.0 : speed);
    return std::floor(clamped * 10.0 + 0.5) / 10.0;
}

void write_video(SettingsText& w, const UserSettings& s) {
    // This header is written even when no video flag is set. It uses raw() because the opening
    // remarks already end in a blank line.
    w.raw("[video]\n");
    if (s.has_renderer) w.string("renderer          = ", renderer_name(s.renderer));
    if (s.has_window_width) w.integer("window_width      = ", s.window_width);
    if (s.has_fov_scale) w.number("fov_scale         = ", s.fov_scale);
    if (s.has_auto_skip_fmv) w.boolean("auto_skip_fmv     = ", s.auto_skip_fmv);
    if (s.has_fast_boot) w.boolean("fast_boot         = ", s.fast_boot);
    if (s.has_bios_hle) w.boolean("bios_hle          = ", s.bios_hle);
    // Written as a number even if the file held a boolean, so `true` comes back as 1.
    if (s.has_fullscreen) w.integer("fullscreen        = ", s.fullscreen);
    if (s.has_low_latency_input) w.boolean("low_latency_input = ", s.low_latency_input);
    if (s.has_render_thread) w.boolean("render_thread = ", s.render_thread);
    if (s.has_present_thread) w.boolean("present_thread = ", s.present_thread);
    if (s.has_frame_generation) w.boolean("frame_generation = ", s.frame_generation);
    if (s.has_vsync) w.string("vsync             = ", vsync_name(s.vsync));
    if (s.has_frame_interpolation) w.boolean("frame_interpolation = ", s.frame_interpolation);
    if (s.has_frame_interpolation_fps)
        w.integer("frame_interpolation_fps = ", s.frame_interpolation_fps);
    // Written as one string such as "16:9", the form in which the reader takes both numbers from a
    // single key.
    if (s.has_aspect_ratio)
        w.string("aspect_ratio      = ",
                 std::to_string(s.aspect_width) + ":" + std::to_string(s.aspect_height));
    if (s.has_adaptive_view) w.boolean("adaptive_view     = ", s.adaptive_view);
}

void write_hotkeys(SettingsText& w, const UserSettings& s) {
    // Avoids an empty section. The test has to name every flag used below: a new hotkey left out
    // of it would be lost whenever it was the only one set.
    if (!(s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad ||
          s.has_fast_forward_toggle_pad || s.has_fast_forward_speed || s.has_fast_forward_mode))
        return;
    w.section("hotkeys");
    if (s.has_rewind_pad) w.integer("rewind_pad = ", s.rewind_pad);
    if (s.has_save_state_menu_pad) w.integer("save_state_menu_pad = ", s.save_state_menu_pad);
    if (s.has_fast_forward_speed)
        w.number("fast_forward_speed = ", stored_speed(s.fast_forward_speed));
    if (s.has_fast_forward_mode)
        w.string("fast_forward_mode = ", s.fast_forward_mode ? "toggle" : "hold");
    if (s.has_fast_forward_pad) w.integer("fast_forward_pad = ", s.fast_forward_pad);
    if (s.has_fast_forward_toggle_pad)
        w.integer("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
}

// The bios and disc sections both use the key `path`, so only the header keeps them apart. Each
// header is opened when at least one of its own flags is set.
void write_paths(SettingsText& w, const UserSettings& s) {
    if (s.has_bios_path) {
        w.section("bios");
        w.path("path = ", s.bios_path);
    }
    if (s.has_disc_path || s.has_disc_selected) {
        w.section("disc");
        if (s.has_disc_path) w.path("path = ", s.disc_path);
        if (s.has_disc_selected) w.integer("selected = ", s.disc_selected);
    }
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        w.section("memcard");
        if (s.has_memcard_dir) w.path("dir     = ", s.memcard_dir);
        if (s.has_card1) w.path("card1   = ", s.card1);
        if (s.has_card2) w.path("card2   = ", s.card2);
        if (s.has_enable1) w.boolean("enable1 = ", s.enable1);
        if (s.has_enable2) w.boolean("enable2 = ", s.enable2);
    }
}

void write_controller(SettingsText& w, const UserSettings& s) {
    // Gathers every flag written below, shared and per player, before the header is opened. As
    // with the hotkeys, a new key must be added here too or it may be dropped when set alone.
    bool any =
        s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
    for (int i = 0; i < UserSettings::kPlayers; ++i)
        any = any || s.has_device[i] || s.has_pad_mode[i] || s.has_pad_deadzone[i];
    if (!any) return;
    w.section("controller");
    for (int i = 0; i < UserSettings::kPlayers; ++i) {
        const std::string p = "p" + std::to_string(i + 1);
        if (s.has_device[i]) w.string((p + "_device = ").c_str(), s.device[i]);
        // Code 2 gives "digital" and any other code "analog", which matches the two codes the
        // reader's boolean form produces.
        if (s.has_pad_mode[i])
            w.string((p + "_mode   = ").c_str(), s.pad_mode[i] == 2 ? "digital" : "analog");
        if (s.has_pad_deadzone[i]) w.integer((p + "_deadzone = ").c_str(), s.pad_deadzone[i]);
    }
    if (s.has_multitap) w.boolean("multitap  = ", s.multitap);
    if (s.has_multitap_analog) w.boolean("multitap_analog = ", s.multitap_analog);
    if (s.has_jogcon_force_feedback) w.boolean("jogcon_force_feedback = ", s.jogcon_force_feedback);
    // Player 1's own value takes precedence over the shared one: with player 1 at 1000 and a
    // shared 5000 the line says 1000. The line also appears when only player 1's flag is set.
    if (s.has_deadzone || s.has_pad_deadzone[0])
        w.integer("deadzone  = ", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

} // namespace

bool save_user_settings(const fs::path& path, const UserSettings& s) {
    if (s.syntax_error) return false;
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        // The error code keeps a failed creation from throwing. It is not examined, because the
        // final write decides the result. A bare file name has no parent folder and skips this
        // step.
        std::error_code ec;
        fs::create_directories(folder, ec);
    }

    SettingsText w(folder);
    w.raw("# fenwarp user settings - written by the launcher. Safe to hand-edit.\n"
          "# Overrides the bundled game.toml; the command line overrides this file.\n\n");
    write_video(w, s);
    write_hotkeys(w, s);
    if (s.has_skip_launcher) {
        w.section("launcher");
        w.boolean("skip_launcher = ", s.skip_launcher);
    }
    // The reader treats an empty string as absent, so empty values are left out here too. Both
    // tests are made up front so that the section is not opened for a flag with no text.
    const bool name = s.has_player_name && !s.player_name.empty();
    const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        w.section("netplay");
        if (name) w.string("player_name = ", s.player_name);
        if (lobby) w.string("lobby_url = ", s.lobby_url);
    }
    write_paths(w, s);
    write_controller(w, s);
    if (s.has_language) {
        w.section("localization");
        w.string("language = ", s.language);
    }
    if (s.has_timing_mode || s.has_extra_early || s.has_extra_late) {
        w.section("wobbin_timing");
        if (s.has_timing_mode) w.string("mode = ", s.timing_mode);
        if (s.has_extra_early) w.integer("extra_early = ", s.extra_early);
        if (s.has_extra_late) w.integer("extra_late = ", s.extra_late);
    }
    if (s.has_volume) {
        w.section("audio");
        w.integer("volume = ", s.volume);
    }
    if (s.has_rewind || s.has_rewind_depth || s.has_rewind_interval) {
        w.section("rewind");
        if (s.has_rewind) w.boolean("enabled  = ", s.rewind);
        if (s.has_rewind_depth) w.integer("depth    = ", s.rewind_depth);
        if (s.has_rewind_interval) w.integer("interval = ", s.rewind_interval);
    }
    // The complete text exists before the target file is touched, and the outcome of this one
    // write is what the caller receives.
    return psx::atomic_write_file(path, w.text(), nullptr);
}

} // namespace FenwarpV4
