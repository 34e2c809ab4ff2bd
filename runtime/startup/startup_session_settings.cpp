/*
 * Builds one settings record by letting each source overwrite the ones before it, then copies the
 * result into the host's live globals. A source that is null or has no value for a field leaves
 * the earlier value in place, so the order of the calls in session_settings_merge is the order of
 * precedence. The merge changes no globals and can be repeated with more sources;
 * session_settings_publish is the step that makes a result take effect. Values that are out of
 * range or not offered are dropped or replaced on the way, mostly with a notice to the caller's
 * streams.
 */
#include "startup/startup_session_settings.h"

#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host/host_keymap.h"
#include "host/host_turbo.h"
#include "platform/platform_switch_read.h"
#include "psx/geometry/gte_projection.h"

#include <cctype>
#include <cstdlib>

namespace {

// The arguments go straight to fprintf, so they must be plain printf types: pass a C string, not a
// std::string. A null stream drops the notice.
void note(std::FILE* stream, const char* format, auto... args) {
    if (stream != nullptr) std::fprintf(stream, format, args...);
}

// Fields without a presence flag are copied as they are, since the configuration record always
// holds some value for them. The guarded ones keep the built-in default when the title does not
// give them; a window width of 0 or less counts as not given.
void merge_game(const FenwarpV4::RuntimeConfig& rt, double fov_scale, const TitleShortcut& title,
                SessionSettings& m) {
    m.renderer = rt.renderer;
    if (rt.window_width > 0) m.window_width = rt.window_width;
    m.aspect_num = rt.aspect_w;
    m.aspect_den = rt.aspect_h;
    m.fov_scale = fov_scale;
    m.vsync = rt.vsync;
    m.low_latency_input = rt.low_latency_input;
    m.render_thread = rt.render_thread;
    m.present_thread = rt.present_thread;
    m.frame_generation = rt.frame_generation;
    m.frame_interpolation = rt.frame_interpolation;
    m.frame_interpolation_fps = rt.frame_interpolation_fps;
    m.fast_boot = rt.fast_boot;
    m.bios_hle = rt.bios_hle;
    m.bios_hle_keep_intro = rt.bios_hle_keep_intro;
    if (rt.has_debug_port) m.debug_port = rt.debug_port;
    if (rt.has_window_title) m.window_title = rt.window_title;
    if (rt.has_p1_device) m.controller = rt.p1_device;
    m.pad_mode = rt.p1_pad_mode;
    if (rt.has_deadzone) m.deadzone = rt.deadzone;
    m.language = rt.language;
    hotkeys_merge_title(title, m);
}

// settings.toml, and the launcher's choices, which come back in the same record: each value
// applies only when present.
void merge_settings(const FenwarpV4::UserSettings& s, const TitleShortcut& title,
                    SessionSettings& m, std::FILE* out, std::FILE* err) {
    if (s.has_renderer) {
        // The launcher's record passes through this function too, so a Vulkan choice from either
        // place ends as OpenGL.
        if (s.renderer == static_cast<int>(RendererChoice::vulkan)) {
            note(out, "fenwarp: settings requested Vulkan, but this game does not offer Vulkan "
                      "in the launcher; using OpenGL.\n");
            m.renderer = static_cast<int>(RendererChoice::opengl);
        } else {
            m.renderer = s.renderer;
        }
    }
    if (s.has_window_width) m.window_width = s.window_width;
    if (s.has_fov_scale) {
        // A scale outside the range leaves the value of the lower source in force, not a fixed
        // default.
        if (psx_projection_scale_valid(s.fov_scale))
            m.fov_scale = s.fov_scale;
        else
            note(err,
                 "fenwarp: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                 s.fov_scale);
    }
    if (s.has_fullscreen) m.fullscreen = s.fullscreen;
    // Both halves of the ratio change together, so a width from one source is never paired with a
    // height from another.
    if (s.has_aspect_ratio) {
        m.aspect_num = s.aspect_width;
        m.aspect_den = s.aspect_height;
    }
    if (s.has_low_latency_input) m.low_latency_input = s.low_latency_input;
    if (s.has_vsync) m.vsync = s.vsync;
    if (s.has_frame_interpolation) m.frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps) m.frame_interpolation_fps = s.frame_interpolation_fps;
    if (s.has_render_thread) m.render_thread = s.render_thread;
    if (s.has_present_thread) m.present_thread = s.present_thread;
    if (s.has_frame_generation) m.frame_generation = s.frame_generation;
    if (s.has_fast_boot) m.fast_boot = s.fast_boot;
    if (s.has_bios_hle) m.bios_hle = s.bios_hle;
    hotkeys_merge_settings(s, title, m);
    if (s.has_language) m.language = s.language;
    // Only the first entry of the device and pad mode lists is used here.
    if (s.has_device[0]) m.controller = s.device[0];
    if (s.has_pad_mode[0]) m.pad_mode = s.pad_mode[0];
    if (s.has_deadzone) m.deadzone = s.deadzone;
    if (s.has_rewind) m.rewind = s.rewind;
    if (s.has_rewind_depth) m.rewind_depth = s.rewind_depth;
    if (s.has_rewind_interval) m.rewind_interval = s.rewind_interval;
}

// On this console the mods own frame interpolation and widescreen: what an older settings file or
// the title asks for is dropped.
void merge_mod_owned(SessionSettings& m, std::FILE* out) {
    // A frame rate left over without the switch also counts, and both are cleared together.
    if (m.frame_interpolation || m.frame_interpolation_fps != 0) {
        note(out, "fenwarp: Frame interpolation is mod-owned for this title; ignoring the legacy "
                  "Settings value\n");
        m.frame_interpolation = false;
        m.frame_interpolation_fps = 0;
    }
    // The ratios are cross-multiplied, so an equal shape in other numbers passes: 8:6 gives 24 on
    // both sides and is kept, while 16:9 gives 48 against 36 and is clamped.
    if (m.aspect_num * kSessionAspect43Den != m.aspect_den * kSessionAspect43Num) {
        note(out, "fenwarp: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
             m.aspect_num, m.aspect_den);
        m.aspect_num = kSessionAspect43Num;
        m.aspect_den = kSessionAspect43Den;
    }
}

// A decimal number over its whole text (white space around it allowed); strtod would also take
// hexadecimal forms such as 0x1p1.
std::optional<double> decimal_fov_scale(const char* text) {
    // This pointer skips spaces and signs only to look for a 0x prefix; strtod still parses from
    // the start of the text. "+0x2" is therefore caught as hexadecimal.
    const char* digits = text;
    while (std::isspace(static_cast<unsigned char>(*digits)) || *digits == '+' || *digits == '-')
        ++digits;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char* end = nullptr;
    // For a hexadecimal form the end pointer stays null, which skips the loop below and fails the
    // final test.
    const double scale = hex ? 0 : std::strtod(text, &end);
    while (end != nullptr && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // The whole text must be used up: "1.5 " passes and "1.5x" does not. For text of spaces alone
    // the loop has moved the end pointer off the start, so it is the range check on the resulting
    // 0 that rejects it.
    if (end != text && end != nullptr && *end == '\0' && psx_projection_scale_valid(scale))
        return scale;
    return std::nullopt;
}

void merge_environment(SessionSettings& m, std::FILE* err) {
    if (const std::optional<std::string> env = fenwarp_switch::PSX_GTE_FOV_SCALE()) {
        const char* text = env->c_str();
        if (const std::optional<double> scale = decimal_fov_scale(text))
            m.fov_scale = *scale;
        else
            note(err, "fenwarp: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n",
                 text);
    }
    if (const auto v = fenwarp_switch::PSX_LOW_LATENCY_INPUT())
        m.low_latency_input = int_saturating(*v) != 0;
    if (const auto v = fenwarp_switch::PSX_VSYNC()) m.vsync = int_saturating(*v);
    if (const auto v = fenwarp_switch::PSX_SMOOTH_60FPS()) m.smooth_60fps = int_saturating(*v) != 0;
    if (const auto v = fenwarp_switch::PSX_FRAME_INTERPOLATION())
        m.frame_interpolation = int_saturating(*v) != 0;
    // Unlike the field-of-view scale, a rate that is not valid is ignored without a notice.
    if (const auto v = fenwarp_switch::PSX_FRAME_INTERPOLATION_FPS()) {
        const int fps = int_saturating(*v);
        if (FenwarpV4::frame_interpolation_fps_valid(fps)) m.frame_interpolation_fps = fps;
    }
}

// The threads, frame generation and the BIOS's high-level emulation as the environment read after
// the launcher sets them.
void merge_late_environment(SessionSettings& m) {
    // An unset variable changes nothing, while one set to false does switch the feature off.
    const auto flag = [](const std::optional<bool>& on, bool& value) {
        if (on) value = *on;
    };
    flag(fenwarp_switch::PSX_RENDER_THREAD(), m.render_thread);
    flag(fenwarp_switch::PSX_PRESENT_THREAD(), m.present_thread);
    flag(fenwarp_switch::PSX_FRAME_GEN(), m.frame_generation);
    flag(fenwarp_switch::PSX_BIOS_HLE(), m.bios_hle);
    flag(fenwarp_switch::PSX_BIOS_HLE_KEEP_INTRO(), m.bios_hle_keep_intro);
}

} // namespace

SessionSettings session_settings_merge(const SessionSettingsSources& sources, std::FILE* out,
                                       std::FILE* err) {
    SessionSettings m;
    const TitleShortcut& title = sources.title_shortcut;
    if (sources.game != nullptr) merge_game(*sources.game, sources.game_fov_scale, title, m);
    if (sources.settings != nullptr) merge_settings(*sources.settings, title, m, out, err);
    // The clamp runs before the environment and the launcher are merged, so either may still turn
    // frame interpolation on. Moving it to the end would discard those choices.
    merge_mod_owned(m, out);
    merge_environment(m, err);
    // Game mode can only turn fullscreen on. It comes before the launcher's record, so a window
    // choice made there still wins.
    if (sources.game_mode_fullscreen) m.fullscreen = 1;
    if (sources.launcher != nullptr) merge_settings(*sources.launcher, title, m, out, err);
    // Without a command line this is the merge that seeds the launcher, and it stops before the
    // late environment is applied.
    if (sources.command_line == nullptr) return m;
    merge_late_environment(m);
    const StartupOptions& o = *sources.command_line;
    // Each option has its own mark for "not given": none, a negative port or an empty optional. A
    // debug port of 0 therefore counts as given.
    if (o.renderer != RendererChoice::none) m.renderer = static_cast<int32_t>(o.renderer);
    if (o.debug_port >= 0) m.debug_port = o.debug_port;
    if (o.window_title) m.window_title = *o.window_title;
    return m;
}

// The full record is kept in g_session_settings, and the values with a live counterpart are copied
// out to the host globals, flags as 0 or 1. Later changes to those globals do not flow back into
// the record.
void session_settings_publish(const SessionSettings& settings) {
    g_session_settings = settings;
    g_host_session.video_win_w = settings.window_width;
    g_host_session.fullscreen = settings.fullscreen;
    g_host_session.video_aspect_num = settings.aspect_num;
    g_host_session.video_aspect_den = settings.aspect_den;
    g_host_session.fov_scale = settings.fov_scale;
    g_host_session.low_latency_input = settings.low_latency_input ? 1 : 0;
    g_host_session.smooth_60fps = settings.smooth_60fps ? 1 : 0;
    g_host_cadence.video_vsync = settings.vsync;
    g_host_cadence.frame_interpolation = settings.frame_interpolation ? 1 : 0;
    g_host_cadence.frame_interpolation_fps = settings.frame_interpolation_fps;
    g_host_frame.render_thread = settings.render_thread ? 1 : 0;
    g_host_frame.present_thread = settings.present_thread ? 1 : 0;
    g_host_frame.frame_generation = settings.frame_generation ? 1 : 0;
    g_host_hotkey_pads.hotkey_pad_rewind = settings.hotkey_pads[kHotkeyRewind];
    g_host_hotkey_pads.hotkey_pad_save_state_menu = settings.hotkey_pads[kHotkeySaveStateMenu];
    g_host_hotkey_pads.hotkey_pad_fast_forward = settings.hotkey_pads[kHotkeyFastForward];
    g_host_hotkey_pads.hotkey_pad_fast_forward_toggle =
        settings.hotkey_pads[kHotkeyFastForwardToggle];
    g_host_turbo.fast_forward_preference = settings.fast_forward_speed;
    g_host_turbo.fast_forward_toggle_mode = settings.fast_forward_toggle ? 1 : 0;
}
