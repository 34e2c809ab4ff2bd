/*
 * Runs the launcher window between start-up's settings and the game run, translating both ways.
 * launcher_handoff_run takes a settings snapshot, fills the launcher's two plain C records from
 * the start-up values, and blocks in the window until it returns. On Play or a plain close,
 * take_back folds the edited record into the snapshot, which is then saved to settings.toml; Play
 * also passes the choices on to the run through apply_play. Small converter pairs map launcher
 * rows, percents and tenths to host values, so a change to one half of a pair needs the other half
 * changed too.
 */
#include "startup/startup_launcher_handoff.h"

#include "config/config_controller_upsert.h"
#include "config/config_launcher_fixed.h"
#include "debug/debug_server.h"
#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host/host_input_map.h"
#include "host/host_keymap.h"
#include "host/host_pad_mode.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "host_base/host_volume.h"
#include "launcher/launcher_session.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mods/api/mod_launcher_provider.h"
#include "mods/api/mod_netplay_profile.h"
#include "overlay/codegen_host/codegen_host.h"
#include "psx/core/psx_bios_module.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/card_service.h"
#include "psx/sio/sio_pad.h"
#include "psx_bios_backend.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_hotkeys.h"
#include "startup/startup_icon.h"
#include "startup/startup_launcher_callbacks.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_launcher_prepare.h"
#include "startup/startup_paths.h"
#include "startup/startup_regional.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Window widths of 1280 and up count as scale 4; below that each full 320 pixels is one step.
// launcher_window_scale applies these three values.
constexpr int32_t kFullScaleWidth = 1280;
constexpr int32_t kScaleStepWidth = 320;
constexpr int32_t kMaxWindowScale = 4;
constexpr int32_t kDeadzoneFull = 32767;
constexpr int32_t kPercent = 100;
// The launcher carries fast-forward speed as a whole number of tenths, so the range 10 to 50 means
// 1.0 to 5.0 times normal speed.
constexpr int32_t kFastForwardScale = 10;
constexpr int32_t kFastForwardMin = 10;
constexpr int32_t kFastForwardMax = 50;
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kOutputOpenGl = 2;
// The launcher lists the session's pad hotkeys, in their order.
constexpr int32_t kHostShortcuts = static_cast<int32_t>(kSessionHotkeyCount);
// Limits how many entries of kRendererLabelTexts the launcher is told about. With 2, the third
// label in that table is never listed.
constexpr int32_t kRendererLabels = 2;
// The launcher's renderer rows: software, then OpenGL (Vulkan is not offered on this console).
constexpr int32_t kRendererRowSoftware = 0;
constexpr int32_t kRendererRowOpenGl = 1;
// The host's own renderer values. They happen to equal the launcher's row numbers, but
// fill_settings and take_back convert by name between the two sets, so either numbering can change
// without the other.
constexpr int32_t kRendererSoftware = 0;
constexpr int32_t kRendererOpenGl = 1;
constexpr size_t kOutPathBytes = 1024;

// Launcher vsync indices and the host's vsync values.
constexpr int32_t kVsyncIndexOn = 1;
// The two vsync numberings overlap without agreeing: 2 is off for the launcher but variable for
// the host, and 1 is the sole value both share in meaning. A raw copy would therefore turn off
// into variable, so values must pass through vsync_to_launcher and vsync_from_launcher.
constexpr int32_t kVsyncIndexOff = 2;
constexpr int32_t kVsyncIndexAdaptive = 3;
constexpr int32_t kVsyncIndexVariable = 4;
constexpr int32_t kVsyncAdaptive = -1;
constexpr int32_t kVsyncImmediate = 0;
constexpr int32_t kVsyncOn = 1;
constexpr int32_t kVsyncVariable = 2;

constexpr const char* kRendererLabelTexts[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// Labels are tied to hotkeys by position: the index of a label here is the index used in
// shortcut_pad and in the pad defaults. Reordering this list alone would put a binding under the
// wrong name.
constexpr const char* kHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward",
                                               "Fast-forward toggle"};
// All zero: no shortcut is given a default key, but the launcher record still needs an array to
// point at.
constexpr int32_t kKeyDefaults[kLauncherShortcuts] = {};

// The launcher entered (1) or left (0) its lobby views.
void launcher_lobby_view_changed(int32_t entered) {
    try {
        FenwarpV4::mod_runtime_set_netplay_lobby_view(entered != 0);
    } catch (...) {
        // No exception may cross into the launcher; the view switch is only advisory.
    }
}

// fill_game_info sets this pair from the game's runtime config right before it calls
// ae_fill_psx_launcher_game_info, which reads them because its parameters do not carry them.
// Setting them after that call would leave the record with the previous values.
bool g_launcher_quick_controls = false;
bool g_offer_render_pipeline = true;

// A text field of a launcher record, which may fill its bytes without a terminator.
std::string field_text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Uses the overload that reports errors through a code, so an unreadable location counts as
// missing instead of throwing. An empty path is also missing.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// weakly_canonical accepts a path whose last parts do not exist. If it fails for another reason,
// the path is kept as given, so the caller never loses it.
fs::path canonical_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(path, ec);
    return ec ? path : full;
}

// Matches exact pairs only: 21:9 gives 2, 16:9 gives 1, and all else gives 0, which take_back
// reads as 4:3. An unreduced pair such as 32:18 also gives 0.
int32_t aspect_index(int32_t num, int32_t den) {
    if (num == 21 && den == 9) return 2;
    return num == 16 && den == 9 ? 1 : 0;
}

// The BIOS a launcher BIOS path stands for, canonical when it exists; empty otherwise.
fs::path usable_bios_path(const std::string& text, const char* argv0) {
    // An empty result is how the rest of the code says that the player has no BIOS of their own;
    // apply_play then falls back to the bundled one. A path to a deleted file ends up there too.
    const fs::path path = resolve_bios_path(text.c_str(), argv0);
    return entry_exists(path) ? canonical_or_same(path) : fs::path();
}

// A choice makes sense if a selectable BIOS is built in, if none is registered at all, or if this
// installation can build one. When this is false, launcher_handoff_run ignores both the given and
// the remembered BIOS, and take_back drops the path in the launcher's record.
bool bios_choice_offered(const char* argv0) {
    return psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
           psx_bios_module_supported(exe_dir_from_argv(argv0).c_str());
}

// The snapshot settings.toml is written from, with the host values before the launcher.
FenwarpV4::UserSettings snapshot_before(const StartupValues& v, const fs::path& bios) {
    // Each value travels with a has_ flag that marks it as present. Most flags are set without
    // condition since the session always holds a value; the card paths, memory card folder, player
    // name and lobby address are flagged only when not empty. take_back later overwrites what the
    // launcher can edit, so a field it skips keeps the value given here.
    FenwarpV4::UserSettings s;
    s.has_vsync = s.has_fullscreen = s.has_frame_interpolation = true;
    s.vsync = v.session.vsync;
    s.fullscreen = v.session.fullscreen;
    s.frame_interpolation = v.session.frame_interpolation;
    s.has_frame_interpolation_fps = s.has_aspect_ratio = s.has_auto_skip_fmv = true;
    s.frame_interpolation_fps = v.session.frame_interpolation_fps;
    s.aspect_width = v.session.aspect_num;
    s.aspect_height = v.session.aspect_den;
    s.auto_skip_fmv = g_host_turbo.auto_skip_fmv != 0;
    s.has_rewind_pad = s.has_save_state_menu_pad = s.has_fast_forward_pad = true;
    s.has_fast_forward_toggle_pad = s.has_fast_forward_speed = s.has_fast_forward_mode = true;
    s.rewind_pad = v.session.hotkey_pads[kHotkeyRewind];
    s.save_state_menu_pad = v.session.hotkey_pads[kHotkeySaveStateMenu];
    s.fast_forward_pad = v.session.hotkey_pads[kHotkeyFastForward];
    s.fast_forward_toggle_pad = v.session.hotkey_pads[kHotkeyFastForwardToggle];
    s.fast_forward_speed = v.session.fast_forward_speed;
    s.fast_forward_mode = v.session.fast_forward_toggle;
    s.has_skip_launcher = true;
    s.skip_launcher = v.skip_launcher;
    s.has_bios_path = true;
    s.bios_path = bios;
    s.has_disc_path = true;
    s.disc_path = v.configured_disc;
    if (!v.writable_dir.empty()) {
        s.has_memcard_dir = true;
        s.memcard_dir = v.writable_dir;
    }
    s.has_card1 = !v.card1.empty();
    s.card1 = v.card1;
    s.has_card2 = !v.card2.empty();
    s.card2 = v.card2;
    s.has_enable1 = s.has_enable2 = s.has_language = true;
    s.enable1 = v.enable1;
    s.enable2 = v.enable2;
    s.language = v.session.language;
    s.has_device[0] = s.has_pad_mode[0] = s.has_pad_deadzone[0] = s.has_deadzone = true;
    s.device[0] = v.session.controller;
    s.pad_mode[0] = v.session.pad_mode;
    // One session deadzone feeds both the first pad's own value and the general one. take_back
    // writes the two together as well, so they stay equal.
    s.pad_deadzone[0] = s.deadzone = v.session.deadzone;
    s.has_window_width = true;
    s.window_width = v.session.window_width;
    s.has_renderer = s.has_render_thread = s.has_present_thread = true;
    s.renderer = v.session.renderer;
    s.render_thread = v.session.render_thread;
    s.present_thread = v.session.present_thread;
    s.has_frame_generation = s.has_fast_boot = s.has_bios_hle = true;
    s.frame_generation = v.session.frame_generation;
    s.fast_boot = v.session.fast_boot;
    s.bios_hle = v.session.bios_hle;
    s.has_volume = true;
    s.volume = host_volume_get();
    // Load turbo is the mods' choice: the snapshot marks it off, and it is never written.
    s.has_turbo_loads = true;
    s.turbo_loads = false;
    s.has_player_name = !v.player_name.empty();
    s.player_name = v.player_name;
    s.has_lobby_url = !v.lobby_url.empty();
    s.lobby_url = v.lobby_url;
    s.has_rewind = s.has_rewind_depth = s.has_rewind_interval = true;
    s.rewind = v.session.rewind;
    s.rewind_depth = v.session.rewind_depth;
    s.rewind_interval = v.session.rewind_interval;
    return s;
}

// Turns the language code into a row of the game's list, and take_back turns the row back into a
// code. With a list of "en" and "ja", a session set to "ja" gives 1. An unknown code or an empty
// list gives 0, and take_back checks the row against the list size before it uses it.
int32_t language_index(const StartupValues& v) {
    const auto& list = v.game.runtime.languages;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].code == v.session.language) return static_cast<int32_t>(i);
    return 0;
}

// Counterpart of take_back: a setting the player can edit has to be written here and read there.
// The record arrives zeroed from launcher_handoff_run, so a field not set here reaches the
// launcher as 0.
void fill_settings(RecompLauncherCSettings& r, const StartupValues& v, const fs::path& bios,
                   const char* argv0) {
    r.output_method = kOutputOpenGl;
    const SessionSettings& now = v.session;
    r.renderer = now.renderer == kRendererSoftware ? kRendererRowSoftware : kRendererRowOpenGl;
    r.window_scale = launcher_window_scale(now.window_width);
    r.fullscreen = now.fullscreen;
    // The widescreen switches stand for 16:9 alone. A 21:9 session leaves them off and is carried
    // by the aspect index below.
    r.widescreen = r.widescreen_host = aspect_index(now.aspect_num, now.aspect_den) == 1;
    r.enable_audio = 1;
    r.sample_rate = kSampleRate;
    r.volume = host_volume_get();
    const int32_t kind = FenwarpV4::launcher_source_from_device(now.controller);
    r.input_source[0] = kind;
    r.deadzone_pct[0] = deadzone_to_percent(now.deadzone);
    r.pad_mode[0] = now.pad_mode;
    const std::string device = FenwarpV4::normalize_launcher_device(now.controller);
    // Only the name of a particular pad is shown. The generic words are left out so that
    // gamepad_name stays empty, which take_back reads as "no particular pad" and answers by
    // keeping the device text already in the snapshot.
    if (kind == 2 && device != "controller" && device != "gamepad" && device != "auto")
        copy_bounded(r.gamepad_name[0], sizeof r.gamepad_name[0], now.controller);
    r.skip_launcher = v.skip_launcher ? 1 : 0;
    copy_bounded(r.player_name, sizeof r.player_name, v.player_name);
    r.aspect = aspect_index(now.aspect_num, now.aspect_den);
    r.window_width = now.window_width;
    r.vsync = vsync_to_launcher(now.vsync);
    r.render_thread = now.render_thread ? 1 : 0;
    r.present_thread = now.present_thread ? 1 : 0;
    r.frame_generation = now.frame_generation ? 1 : 0;
    r.frame_interpolation = now.frame_interpolation ? 1 : 0;
    r.interpolation_fps = now.frame_interpolation_fps;
    // A code the hotkeys do not know is shown as 0, meaning unbound, rather than handed to the
    // launcher as a button it cannot name.
    for (int action = kHotkeyRewind; action <= kHotkeyFastForwardToggle; ++action) {
        const int32_t code = now.hotkey_pads[static_cast<size_t>(action)];
        r.shortcut_pad[action] = hotkey_code_valid(code) ? code : 0;
    }
    r.ff_speed = ff_speed_to_launcher(now.fast_forward_speed);
    r.ff_toggle = now.fast_forward_toggle ? 1 : 0;
    r.skip_fmv = g_host_turbo.auto_skip_fmv;
    r.turbo_loads = g_host_turbo.turbo_loads_enabled;
    r.language = language_index(v);
    copy_bounded(r.bios_path, sizeof r.bios_path, bios.string());
    // Cards without a configured path are shown at their default file names in the writable
    // folder. If the launcher hands such a path back unchanged, take_back stores it like any path
    // the player picked.
    const fs::path folder = writable_folder(v, argv0);
    copy_bounded(r.memcard_path[0], sizeof r.memcard_path[0],
                 (v.card1.empty() ? folder / "card1.mcd" : v.card1).string());
    copy_bounded(r.memcard_path[1], sizeof r.memcard_path[1],
                 (v.card2.empty() ? folder / "card2.mcd" : v.card2).string());
    // Disabled is -1 rather than 0; on the way back, only a value above 0 counts as enabled.
    r.memcard_enabled[0] = v.enable1 ? 1 : -1;
    r.memcard_enabled[1] = v.enable2 ? 1 : -1;
    r.disc_index = v.disc_selected;
    r.multitap = sio_get_multitap();
    r.multitap_analog = sio_get_multitap_analog();
    r.rewind = now.rewind ? 1 : 0;
    r.rewind_depth = now.rewind_depth;
    r.rewind_interval = now.rewind_interval;
}

// The roster, the remembered setup's readiness and the BIOS row of the description.
struct GameInfoTexts {
    std::string title;
    std::string region;
    std::vector<std::string> languages;
    // Points into the strings of languages, as discs points into disc_paths. The launcher record
    // then points into these vectors, so this object must outlive the record and must not be
    // changed or moved once filled.
    std::vector<const char*> language_ptrs;
    std::vector<std::string> disc_paths;
    std::vector<RecompLauncherCDisc> discs;
};

void fill_game_info(RecompLauncherCGameInfo& info, GameInfoTexts& t, const StartupValues& v,
                    const fs::path& bios, const char* argv0) {
    const FenwarpV4::RuntimeConfig& rt = v.game.runtime;
    t.title = v.title;
    t.region = v.game.region.empty() ? region_label_from_serial(v.game_id) : v.game.region;
    for (const auto& language : rt.languages)
        t.languages.push_back(language.label);
    // Pointers are collected in a second pass, after the last label is in place. Taking c_str()
    // while still appending would leave dangling pointers as soon as the vector grew and moved its
    // strings.
    for (const std::string& label : t.languages)
        t.language_ptrs.push_back(label.c_str());
    g_launcher_quick_controls = rt.quick_controls;
    g_offer_render_pipeline = rt.offer_render_pipeline;
    std::memset(&info, 0, sizeof info);
    ae_fill_psx_launcher_game_info(&info, t.title.empty() ? nullptr : t.title.c_str(),
                                   t.region.empty() ? nullptr : t.region.c_str(), v.game.players,
                                   rt.lock_mode, rt.lock_device, v.session.pad_mode,
                                   t.language_ptrs.empty() ? nullptr : t.language_ptrs.data(),
                                   static_cast<int32_t>(t.language_ptrs.size()));
    // A roster is described only when there is a choice to make. Rows are numbered from 1, so the
    // second disc of three has index 2, and disc_index 0 can mean that none was picked.
    if (v.disc_roster.size() > 1) {
        for (const fs::path& disc : v.disc_roster)
            t.disc_paths.push_back(normalize_disc_path_for_launch(disc).string());
        for (size_t i = 0; i < t.disc_paths.size(); ++i)
            t.discs.push_back({static_cast<int32_t>(i + 1), 0, nullptr, t.disc_paths[i].c_str()});
        info.discs = t.discs.data();
        info.disc_count = static_cast<int32_t>(t.discs.size());
    }
    RecompLauncherCBiosVerify verdict{};
    ae_bios_verify(bios.c_str(), &verdict);
    // The image is opened and checked only if the file exists, as && stops before the lambda runs
    // otherwise. Ready means readable, an ISO 9660 volume and a serial that passes the check
    // against the game's id.
    const bool disc_ready = entry_exists(v.configured_disc) && [&] {
        const DiscImageCheck check = validate_disc_image(v.configured_disc, v.game_id);
        return check.readable && check.iso9660 && check.serial_ok;
    }();
    if (!find_disc_preparation_tool(argv0).empty()) {
        info.disc_prepare = ae_prepare_disc;
        info.disc_prepare_title = "Convert 2448-byte dump\xE2\x80\xA6";
        info.disc_prepare_note = "If you have a 2448-byte/sector Qvar ISO dump, convert it to a "
                                 "MODE2/2352 .bin/.cue under qvar/ (same as "
                                 "tools/prepare_disc.py).";
    }
    // Setup is asked for when either half is lacking: a good disc with an unusable BIOS still
    // gives 1. This is set before psx_game_codegen_setup_apply, which receives the record and so
    // sees the value.
    info.setup_required = !disc_ready || !verdict.usable ? 1 : 0;
    const bool generator = psx_game_codegen_setup_apply(&info);
    g_lnch_can_regen = generator || psx_bios_registry_seeded_count() == 0;
    const bool buildable = psx_bios_module_supported(exe_dir_from_argv(argv0).c_str()) != 0;
    // Replaces the simpler answer that ae_fill_psx_launcher_game_info stored earlier, because a
    // BIOS is also worth choosing when a backend can be built for it. This has to stay after that
    // call.
    info.bios_selectable = psx_bios_has_selectable() || buildable || g_lnch_can_regen ? 1 : 0;
    // The BIOS preparation step is offered only when the code generator did not take on the setup;
    // otherwise the record would describe two ways of doing it.
    if (buildable && !generator) {
        info.bios_prepare = ae_bios_prepare;
        info.bios_prepare_title = "Prepare this BIOS";
        info.bios_prepare_note = "This BIOS is not part of the build yet. Preparing it compiles a "
                                 "backend from your own image on this machine, once (about a "
                                 "minute); no disc or rebuild is needed. Or use OpenBIOS to play "
                                 "now.";
        info.bios_prepare_button = "Prepare BIOS";
        info.bios_prepare_busy_text = "Compiling your BIOS for this build\xE2\x80\xA6";
        // The hex escapes spell one multi-byte UTF-8 character. A hex escape swallows every hex
        // digit that follows it, so the space before "continue" matters: its "c" would otherwise
        // be read as part of the last byte.
        info.bios_prepare_done_text = "BIOS ready \xE2\x80\x94 continue to the launcher.";
    }
}

// Runs both for Play and for a plain close. Most choices only go into the snapshot, but the
// volume, the multitap's analog setting and the game's config file are changed at once, so those
// apply even if no game is started.
void take_back(const RecompLauncherCSettings& r, FenwarpV4::UserSettings& s, StartupValues& v,
               const char* argv0, bool bios_offered) {
    s.has_player_name = true;
    s.player_name = field_text(r.player_name, sizeof r.player_name);
    s.fullscreen = r.fullscreen;
    s.aspect_width = r.aspect == 2 ? 21 : r.aspect == 1 ? 16 : 4;
    s.aspect_height = r.aspect == 2 || r.aspect == 1 ? 9 : 3;
    // Source 1 is the keyboard, 2 a pad, and anything else means no device. For a pad without a
    // name, a device that already stands for a pad is kept, so "auto" is not flattened to
    // "gamepad"; the generic word is used only when the old device was the keyboard or none.
    if (r.input_source[0] == 1) {
        s.device[0] = "keyboard";
    } else if (r.input_source[0] == 2) {
        if (r.gamepad_name[0][0] != '\0')
            s.device[0] = r.gamepad_name[0];
        else if (FenwarpV4::launcher_source_from_device(s.device[0]) <= 1)
            s.device[0] = "gamepad";
    } else {
        s.device[0] = "none";
    }
    // With a locked mode the snapshot keeps the session's pad mode, whatever the record says.
    if (!v.game.runtime.lock_mode) s.pad_mode[0] = r.pad_mode[0];
    // A mode a mod forces wins over both.
    if (g_host_pad_mode.mod_controller_mode_override[0] >= 0)
        s.pad_mode[0] = g_host_pad_mode.mod_controller_mode_override[0];
    s.pad_deadzone[0] = s.deadzone = percent_to_deadzone(r.deadzone_pct[0]);
    s.renderer = r.renderer == kRendererRowSoftware ? kRendererSoftware : kRendererOpenGl;
    s.render_thread = r.render_thread != 0;
    s.present_thread = r.present_thread != 0;
    s.frame_generation = r.frame_generation != 0;
    // A row outside the known four yields no value, and the snapshot keeps the vsync it had.
    if (const std::optional<int32_t> vsync = vsync_from_launcher(r.vsync)) s.vsync = *vsync;
    s.frame_interpolation = r.frame_interpolation != 0;
    s.frame_interpolation_fps = r.interpolation_fps;
    // A cleared binding (0) stays cleared; only a code the hotkeys do not know takes the default.
    const auto code = [&v](int32_t value, int action) {
        return hotkey_code_valid(value) ? value : hotkey_default(action, v.title_shortcut);
    };
    s.rewind_pad = code(r.shortcut_pad[kHotkeyRewind], kHotkeyRewind);
    s.save_state_menu_pad = code(r.shortcut_pad[kHotkeySaveStateMenu], kHotkeySaveStateMenu);
    s.fast_forward_pad = code(r.shortcut_pad[kHotkeyFastForward], kHotkeyFastForward);
    // Unlike the other three hotkeys, the toggle has no default to return to: an unknown code
    // leaves it unbound.
    const int32_t toggle = r.shortcut_pad[kHotkeyFastForwardToggle];
    s.fast_forward_toggle_pad = hotkey_code_valid(toggle) ? toggle : 0;
    s.fast_forward_speed = ff_speed_from_launcher(r.ff_speed);
    s.fast_forward_mode = r.ff_toggle != 0;
    s.auto_skip_fmv = r.skip_fmv != 0;
    s.turbo_loads = r.turbo_loads != 0;
    host_volume_set(r.volume);
    // Empty when no choice was offered, when the field was cleared, or when the file does not
    // exist. The has_ flag stays set from the snapshot, so the empty path is itself a recorded
    // choice.
    s.bios_path =
        bios_offered && r.bios_path[0] != '\0' ? usable_bios_path(r.bios_path, argv0) : fs::path();
    s.enable1 = r.memcard_enabled[0] > 0;
    s.enable2 = r.memcard_enabled[1] > 0;
    s.has_multitap = s.has_multitap_analog = true;
    s.multitap = r.multitap != 0;
    s.multitap_analog = r.multitap_analog != 0;
    sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    if (v.has_game && !v.game.runtime.lock_mode && g_host_session.active_config_path != nullptr)
        FenwarpV4::upsert_game_toml_controller_bool(g_host_session.active_config_path,
                                                    "multitap_analog", s.multitap_analog);
    // An empty field keeps the earlier card path. The flags are worked out again below because a
    // card that had no path may have gained one here.
    if (r.memcard_path[0][0] != '\0') s.card1 = r.memcard_path[0];
    if (r.memcard_path[1][0] != '\0') s.card2 = r.memcard_path[1];
    s.has_card1 = !s.card1.empty();
    s.has_card2 = !s.card2.empty();
    const auto& list = v.game.runtime.languages;
    if (r.language >= 0 && static_cast<size_t>(r.language) < list.size())
        s.language = list[static_cast<size_t>(r.language)].code;
    s.skip_launcher = r.skip_launcher != 0;
    if (r.window_width > 0) s.window_width = r.window_width;
    s.has_volume = true;
    s.volume = r.volume;
    s.rewind = r.rewind != 0;
    // The launcher keeps both values on its own lists; anything else keeps the player's value.
    if (r.rewind_depth > 0) s.rewind_depth = r.rewind_depth;
    if (r.rewind_interval > 0) s.rewind_interval = r.rewind_interval;
}

// Play: the launcher's choices become the run's values and sidecars.
void apply_play(const RecompLauncherCSettings& r, const FenwarpV4::UserSettings& s,
                StartupOptions& o, StartupValues& v, const std::string& out_path,
                const char* argv0) {
    // Cleared first so that a plain Play after an earlier lobby match does not count as coming
    // from the lobby.
    g_host_session.netplay_from_lobby = 0;
    if (launcher_netplay_take(r.netplay_launch, o.netplay)) {
        // A match from the lobby returns there when it ends; a hand-off ends the process.
        g_host_session.netplay_from_lobby = psx_lobby_handoff_active() == 0 ? 1 : 0;
        std::printf("fenwarp: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s "
                    "session=%u\n",
                    o.netplay.slot, o.netplay.slot_count,
                    static_cast<unsigned>(o.netplay.launch_value1), o.netplay.bind, o.netplay.peer,
                    o.netplay.session_id);
        std::fflush(stdout);
    }
    // Both the BIOS path and the bios_given mark must change together: the mark tells
    // launcher_handoff_run whether to use o.bios or the remembered path. The bundled fallback is
    // therefore marked as not given.
    if (!s.bios_path.empty()) {
        o.bios = s.bios_path.string();
        o.bios_given = true;
    } else {
        o.bios = s_bundled_bios_rel;
        o.bios_given = false;
    }
    // Written for both outcomes, with an empty path for the bundled BIOS. launcher_handoff_run
    // reads the same bios.cfg entry when no BIOS is given.
    write_cached_path(argv0, "bios.cfg", s.bios_path);
    // An empty path means the launcher returned no disc; the configured disc and its remembered
    // path then stay as they are.
    if (!out_path.empty()) {
        v.configured_disc = normalize_disc_path_for_launch(out_path);
        v.configured_disc_origin.clear();
        write_cached_path(argv0, "disc.cfg", v.configured_disc);
    }
    if (v.disc_roster.size() > 1 && r.disc_index > 0) v.disc_selected = r.disc_index;
    // The presentation, pad, language, hotkey and rewind choices reach the run through the
    // settings' merge.
    v.launcher_choices = s;
    // Mod-owned on this console.
    g_host_turbo.auto_skip_fmv = 0;
    g_host_turbo.turbo_loads_enabled = 0;
    if (s.has_card1) v.card1 = anchor_on_exe_dir(argv0, s.card1);
    if (s.has_card2) v.card2 = anchor_on_exe_dir(argv0, s.card2);
    v.enable1 = s.enable1;
    v.enable2 = s.enable2;
}

} // namespace

// Leaves the network configuration untouched and returns false unless the launch is ready, so
// command-line netplay options survive a normal Play. The address fields may lack a terminator, so
// they are read with a length limit and then stored by copy_bounded, which cuts to the target size
// and terminates.
bool launcher_netplay_take(const RecompLauncherCNetplayLaunch& launch, PsxNetplayConfig& net) {
    if (launch.ready == 0) return false;
    net.enabled = 1;
    net.slot = launch.player_slot;
    net.slot_count = launch.slot_count;
    net.input_player = launch.input_player;
    net.delay = launch.delay;
    net.prediction = launch.prediction;
    net.launch_flag1 = launch.mask_given;
    net.launch_value1 = static_cast<int32_t>(launch.mask);
    net.session_id = launch.session;
    net.ice_hub = ae_np_launch_is_ice_hub(&launch);
    copy_bounded(net.bind, sizeof net.bind, field_text(launch.bind, sizeof launch.bind));
    copy_bounded(net.peer, sizeof net.peer, field_text(launch.peer, sizeof launch.peer));
    return true;
}

// Rounds down and stays within 1 to 4: 960 gives 3, 1279 also gives 3, 1280 gives 4, and 200 is
// raised from 0 to 1. The exact width travels separately in window_width.
int32_t launcher_window_scale(int32_t window_width) {
    if (window_width >= kFullScaleWidth) return kMaxWindowScale;
    return std::max(1, window_width / kScaleStepWidth);
}

// Adding half the divisor rounds to the nearest percent: 8000 gives 816383 / 32767, which is 24.
// That rounding makes up for the truncation in percent_to_deadzone, where 24 becomes 7864; 7864
// gives 24 again, so repeated visits to the launcher do not let the value creep down.
int32_t deadzone_to_percent(int32_t deadzone) {
    return (deadzone * kPercent + kDeadzoneFull / 2) / kDeadzoneFull;
}

int32_t percent_to_deadzone(int32_t percent) {
    return percent * kDeadzoneFull / kPercent;
}

int32_t ff_speed_to_launcher(double speed) {
    return static_cast<int32_t>(std::lround(speed * kFastForwardScale));
}

// The result is held within 1.0 and 5.0: 25 gives 2.5, 70 gives 5.0, and a zeroed field gives 1.0,
// so fast-forward can never run slower than normal speed.
double ff_speed_from_launcher(int32_t value) {
    const double speed = static_cast<double>(value) / kFastForwardScale;
    if (!std::isfinite(speed)) return kSessionDefaultFastForwardSpeed;
    return std::clamp(speed, static_cast<double>(kFastForwardMin) / kFastForwardScale,
                      static_cast<double>(kFastForwardMax) / kFastForwardScale);
}

// A host value outside the known four is shown as on. The reverse direction reports an unknown row
// as no value instead, which leaves the choice to the caller.
int32_t vsync_to_launcher(int32_t vsync) {
    switch (vsync) {
    case kVsyncAdaptive:
        return kVsyncIndexAdaptive;
    case kVsyncImmediate:
        return kVsyncIndexOff;
    case kVsyncVariable:
        return kVsyncIndexVariable;
    default:
        return kVsyncIndexOn;
    }
}

std::optional<int32_t> vsync_from_launcher(int32_t index) {
    switch (index) {
    case kVsyncIndexVariable:
        return kVsyncVariable;
    case kVsyncIndexOff:
        return kVsyncImmediate;
    case kVsyncIndexAdaptive:
        return kVsyncAdaptive;
    case kVsyncIndexOn:
        return kVsyncOn;
    default:
        return std::nullopt;
    }
}

void ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* info, const char* title,
                                    const char* region_label, int32_t players, bool lock_mode,
                                    bool /*lock_device: the launcher record has no such switch*/,
                                    int32_t pad_mode, const char* const* language_labels,
                                    int32_t language_count) {
    // Static because the record keeps bare pointers into both after this function returns. A
    // second call rewrites them, which also changes what an earlier record points at.
    static std::string regional_artwork;
    static std::array<int32_t, kLauncherShortcuts> pad_defaults;
    // Lays down the fixed part first; the assignments after it replace individual fields and would
    // be lost if this ran later.
    launcher_game_info_fixed_fill(*info);
    regional_artwork = FenwarpV4::regional::g_regional.root.empty()
                           ? std::string()
                           : (FenwarpV4::regional::g_regional.root / "artwork").string();
    info->artwork_dir = regional_artwork.empty() ? nullptr : regional_artwork.c_str();
    info->disc_locked = FenwarpV4::regional::g_regional.disc_selection_locked ? 1 : 0;
    info->quick_controls = g_launcher_quick_controls ? 1 : 0;
    // The start-up's own description: the stick deadzone row, and bindings kept in the settings.
    info->offer_deadzone_steps = 1;
    info->bindings_file_owner = 1;
    info->title = title;
    info->region_label = region_label;
    info->config_ini_path = g_rui_config_ini_path.empty() ? nullptr : g_rui_config_ini_path.c_str();
    info->keybinds_path = g_rui_keybinds_path.empty() ? nullptr : g_rui_keybinds_path.c_str();
    info->player_count = players;
    info->bios_selectable = psx_bios_has_selectable();
    info->pad_mode_free = lock_mode ? 0 : 1;
    info->default_pad_mode = pad_mode;
    info->renderer_labels = kRendererLabelTexts;
    info->renderer_count = kRendererLabels;
    info->shortcut_labels = kHostShortcutLabels;
    info->shortcut_count = kHostShortcuts;
    info->ff_speed_min = kFastForwardMin;
    info->ff_speed_max = kFastForwardMax;
    info->ff_speed_scale = kFastForwardScale;
    pad_defaults.fill(0);
    // Covers titles with a direct shortcut and titles without the Select combinations; otherwise
    // the defaults from the fixed fill stand. With Select combinations, the loop fills every
    // action before the toggle, whose default stays 0. The direct button is written last, so it
    // wins over a combination for the same action.
    if (g_host_session.title_direct_shortcut >= 0 || !g_host_session.title_select_shortcuts) {
        const int32_t direct = hotkey_button_code(g_host_session.title_direct_button);
        if (g_host_session.title_select_shortcuts)
            for (int action = kHotkeyRewind; action < kHotkeyFastForwardToggle; ++action)
                pad_defaults[static_cast<size_t>(action)] = hotkey_default(action, TitleShortcut{});
        if (g_host_session.title_direct_shortcut >= 0 &&
            g_host_session.title_direct_shortcut < kHostShortcuts)
            pad_defaults[static_cast<size_t>(g_host_session.title_direct_shortcut)] = direct;
        info->shortcut_default_keys = kKeyDefaults;
        info->shortcut_default_pad = pad_defaults.data();
        // Passed counting from 1, so index 2 becomes 3 and the first shortcut cannot be confused
        // with a zeroed field.
        if (g_host_session.title_direct_shortcut >= 0)
            info->direct_shortcut = g_host_session.title_direct_shortcut + 1;
    }
    if (language_count > 0 && language_labels != nullptr) {
        info->languages = language_labels;
        info->language_count = language_count;
    }
    info->disc_verify = ae_disc_verify;
    info->memcard_inspect = ae_memcard_inspect;
    // Depends on g_lnch_argv0, which launcher_handoff_run sets before the record is filled; the
    // window icon below needs it as well.
    info->card_api = card_service_table(exe_dir_from_argv(g_lnch_argv0.c_str()));
    info->bios_verify = ae_bios_verify;
    info->mod_provider = FenwarpV4::mod_runtime_launcher_provider();
    // The launcher is told to report lobby views only when the netplay profile names a loading
    // plugin.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile != nullptr && profile->loading_plugin_id != nullptr)
        info->lobby_view_changed = launcher_lobby_view_changed;
    info->window_icon_path = psx_window_icon_path(g_lnch_argv0.c_str());
    info->offer_render_pipeline = g_offer_render_pipeline ? 1 : 0;
}

int launcher_handoff_run(StartupOptions& o, StartupValues& v, const char* argv0,
                         LauncherWindowFn launcher_window) {
    recomp_launcher_set_preserve_sdl(1);
    g_lnch_argv0 = argv0 ? argv0 : "";
    const bool bios_offered = bios_choice_offered(argv0);
    fs::path bios;
    if (bios_offered) {
        // A BIOS given in the options comes before the remembered one. If the given file does not
        // exist, the path stays empty; the remembered one is not tried.
        const fs::path given =
            o.bios_given ? fs::path(o.bios) : read_cached_path(argv0, "bios.cfg");
        if (!given.empty()) bios = usable_bios_path(given.string(), argv0);
    }
    // Taken before the disc from the options is applied below, so that disc is not in the
    // snapshot's disc_path. It gets there only if the launcher returns it on Play.
    FenwarpV4::UserSettings snapshot = snapshot_before(v, bios);
    ae_rui_set_sidecar_paths(argv0);
    if (o.disc && !o.disc->empty()) {
        const fs::path disc = normalize_disc_path_for_launch(*o.disc);
        // A given disc that does not exist is passed over and the configured one stays.
        if (entry_exists(disc)) v.configured_disc = disc;
    }
    RecompLauncherCSettings settings{};
    fill_settings(settings, v, bios, argv0);
    RecompLauncherCGameInfo info{};
    GameInfoTexts texts;
    fill_game_info(info, texts, v, bios, argv0);
    const std::string title = (v.title.empty() ? std::string("PSX") : v.title) + " - Launcher";
    char out_path[kOutPathBytes] = {};
    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    const std::string disc = v.configured_disc.string();
    // A soft-exit signal closes the window at once; the launcher's loop takes the exit request
    // the way a session's safe point does, and the closed launcher ends the process.
    recomp_launcher_set_close_check([] { return host_exit_request_withdraw() ? 1 : 0; });
    const int result =
        launcher_window(title.c_str(), &settings, &info, 0, disc.empty() ? nullptr : disc.c_str(),
                        out_path, sizeof out_path);
    // Removed as soon as the window returns, so a later exit request is not withdrawn by a
    // launcher that is no longer open.
    recomp_launcher_set_close_check(nullptr);
    launcher_boot_timing_mark("host:after_run_window");
    // Cleared for every result, ahead of the early return, so all callers see the launcher request
    // as used up. Results other than Play and closed leave before take_back, and edits made in the
    // window are then neither applied nor saved.
    o.launcher = false;
    if (result != kLauncherPlay && result != kLauncherClosed) return result;
    // Guarantees a terminator before the buffer is read as a string, even if the window filled it
    // completely.
    out_path[sizeof out_path - 1] = '\0';
    take_back(settings, snapshot, v, argv0, bios_offered);
    if (result == kLauncherPlay) {
        // The snapshot stores the path as the launcher returned it, while apply_play normalizes it
        // for the run. These disc fields must be set before apply_play, which copies the snapshot
        // into the run's launcher choices.
        if (out_path[0] != '\0') snapshot.disc_path = out_path;
        if (v.disc_roster.size() > 1 && settings.disc_index > 0) {
            snapshot.has_disc_selected = true;
            snapshot.disc_selected = settings.disc_index;
        }
        apply_play(settings, snapshot, o, v, out_path, argv0);
    }
    FenwarpV4::save_user_settings(exe_dir_from_argv(argv0) / "settings.toml", snapshot);
    return result;
}
