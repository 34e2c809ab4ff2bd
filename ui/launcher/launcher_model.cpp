/*
 * Builds the launcher's state from the host's game description and saved settings, then serves the
 * view, setup and settings code that reads and changes it. launcher_model_init clears the model,
 * copies the host's offers and limits, and forces each saved setting it checks into the range
 * those offers allow. Its order matters: counts and limits are copied before settings are clamped
 * against them, the console profile is picked before the steps that read it, and the image is
 * chosen before the setup page decides whether to open. Afterwards callers switch views or restore
 * defaults on the same model, and launcher_model_commit hands the settings back and may record the
 * ROM path on disk.
 */
#include "launcher/launcher_model.h"

#include "launcher/launcher_bios.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_inputs.h"
#include "launcher/launcher_media.h"
#include "launcher/launcher_netplay_callbacks.h"
#include "launcher/launcher_sidecars.h"
#include "platform/platform_fs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int32_t kDefaultPlayers = 2;
constexpr int32_t kMinRoomPlayers = 2;
constexpr int32_t kMaxPadMode = 2;
constexpr int32_t kMaxPakPorts = 4;
// Used when the host gives a minimum below 1. copy_game also raises the maximum to at least the
// minimum, so the clamp on ff_speed has a valid range.
constexpr int32_t kDefaultFfSpeedMin = 2;
constexpr int32_t kMaxFfSpeedScale = 1000;
constexpr int32_t kMaxSettingsTab = 7;
constexpr int32_t kMaxSupersampling = 4;
// Number of screen kinds accepted when the profile lists none, so valid values are then 0 to 3.
constexpr int32_t kScreenKindsWithoutNames = 4;
// Doubles as the upper bound: normalise_display accepts 1 to this value and sends anything else
// here.
constexpr int32_t kDefaultFmvFilter = 4;
constexpr int32_t kMaxVsync = 3;
// One more vsync mode is accepted when the host offers VRR; without that offer a saved 4 falls
// back to 1.
constexpr int32_t kMaxVsyncWithVrr = 4;
constexpr int32_t kDeadzoneStep = 5;
constexpr int32_t kMaxDeadzone = 50;
constexpr int32_t kKeyboardSource = 0;
// Pad mode forced on a player whose input source is the keyboard, when the profile lists no pad
// modes of its own.
constexpr int32_t kKeyboardPadMode = 2;
constexpr int32_t kMaxAspect = 2;
constexpr int32_t kDefaultWindowWidth = 960;
constexpr std::array<int32_t, 4> kRewindDepths{50, 100, 150, 200};
constexpr std::array<int32_t, 5> kRewindIntervals{1, 4, 8, 12, 15};
// The fallback is the last entry of kRewindIntervals, whereas the depth falls back to the first
// entry of its list. It must stay a listed value.
constexpr int32_t kDefaultRewindInterval = 15;
constexpr std::array<int32_t, 4> kWindowWidths{960, 1280, 1600, 1920};
// 0 must stay in the list: it is also what an unlisted rate is reset to.
constexpr std::array<int32_t, 6> kInterpolationRates{0, 90, 120, 144, 165, 240};
constexpr const char* kUnknownTitle = "Unknown Game";
constexpr const char* kNoMedia = "ROM";
constexpr const char* kUnbound = "(unbound)";
constexpr const char* kDefaultRomSidecar = "rom.cfg";
constexpr const char* kOpenGlLabel = "OpenGL";
// Size of the buffer that receives a cached ROM path, and the limit on the path that
// launcher_model_commit writes. The terminator counts, so the longest path kept is 1023 bytes.
constexpr size_t kFullPathBytes = 1024;
// Zero-based index of player 2 in the per-player arrays.
constexpr int32_t kSecondPlayer = 1;
// Buttons labelled when the console has no profile.
constexpr int32_t kButtonsWithoutProfile = 12;
// Player 1's default key names for the first buttons.
constexpr std::array<const char*, 12> kP1Defaults{"Up", "Down", "Left", "Right", "X",     "Z",
                                                  "S",  "A",    "D",    "C",     "Enter", "RShift"};
// Netplay defaults.
constexpr const char* kDefaultPort = "7777";
constexpr const char* kDetecting = "Detecting...";
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int32_t kLobbyMinCounter = 6;
constexpr int32_t kLobbyMaxCounter = 10;
constexpr int32_t kMaxNetplayRegions = 16;
constexpr int32_t kMaxRunAhead = 4;
// The mouse set-up a sensitivity of 0 or below resets to.
constexpr float kDefaultMouseSensitivity = 0.06f;
// Bounds for a positive sensitivity only: 0.8 becomes 0.5 and 0.001 becomes 0.01, while 0 or less
// triggers the full mouse reset instead.
constexpr float kMinMouseSensitivity = 0.01f;
constexpr float kMaxMouseSensitivity = 0.5f;
constexpr std::array<int32_t, 3> kDefaultMouseBinds{0, 2, -1};
constexpr float kMinGyro = 0.25f;
constexpr float kMaxGyro = 4.0f;
constexpr int32_t kDefaultWsCells = 8;
constexpr int32_t kMaxWsCells = 16;

// Exact match by linear search. The setting lists are short, and callers replace an unlisted value
// with a default rather than the nearest entry.
template <size_t N> bool listed(const std::array<int32_t, N>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Folds any non-zero value, negative ones included, to 1, so the model's switches hold just 0 or 1
// whatever the host passes.
uint8_t flag(int32_t value) {
    return value ? 1 : 0;
}

bool given(const char* text) {
    return text && text[0];
}

// Truncates text that does not fit and still terminates it, provided cap is above 0. A null text
// gives an empty string. Passing the text through "%s" keeps percent signs in it from being read
// as format directives. The source must not overlap the destination.
void copy_text(char* out, size_t cap, const char* text) {
    std::snprintf(out, cap, "%s", text ? text : "");
}

// Takes over what the host describes, checking counts and pairing each optional table with its
// count, so that a count above 0 means the table can be read. It expects a freshly cleared model,
// because a rejected table is simply not assigned. Some tables, such as discs and shortcut_labels,
// are kept as pointers into the host's data, which therefore has to outlive the model.
void copy_game(LauncherModel* m, const RecompLauncherCGameInfo* g) {
    launcher_model_copy_game(m, g);
    // -1 means no direct shortcut. It is set before the null check so that it also holds when
    // there is no game.
    m->direct_shortcut_index = -1;
    if (!g) {
        m->title = kUnknownTitle;
        m->region_label = "";
        m->player_count = kDefaultPlayers;
        m->media_word = kNoMedia;
        return;
    }
    m->console_name = g->console_name;
    m->game_id = g->game_id;
    m->config_ini_path = g->config_ini_path;
    m->keybinds_path = g->keybinds_path;
    // 0 means the host gave no count and becomes 2. Other values are clamped, so -3 becomes 1.
    m->player_count = g->player_count == 0
                          ? kDefaultPlayers
                          : std::clamp(g->player_count, 1, static_cast<int32_t>(kLauncherPlayers));
    m->pad_mode_per_player = flag(g->pad_mode_per_player);
    m->pad_mode_free = flag(g->pad_mode_free);
    m->default_pad_mode = std::clamp(g->default_pad_mode, 0, kMaxPadMode);
    m->offer_transfer_pak = flag(g->offer_transfer_pak);
    m->aspect_mask = g->aspect_mask;
    m->offer_window_size = flag(g->offer_window_size);
    m->offer_renderer = flag(g->offer_renderer);
    m->offer_internal_resolution = flag(g->offer_internal_resolution);
    m->offer_antialiasing = flag(g->offer_antialiasing);
    m->offer_texture_filter = flag(g->offer_texture_filter);
    m->offer_screen_kind = flag(g->offer_screen_kind);
    m->offer_frame_interpolation = flag(g->offer_frame_interpolation);
    m->offer_audio_quality = flag(g->offer_audio_quality);
    m->offer_skip_fmv = flag(g->offer_skip_fmv);
    m->offer_turbo_loads = flag(g->offer_turbo_loads);
    m->bios_selectable = flag(g->bios_selectable);
    m->offer_deadzone_steps = flag(g->offer_deadzone_steps);
    m->offer_rewind = flag(g->offer_rewind);
    m->offer_vsync = flag(g->offer_vsync);
    m->offer_vrr = flag(g->offer_vrr);
    m->offer_smooth_motion = flag(g->offer_smooth_motion);
    m->offer_fmv_filter = flag(g->offer_fmv_filter);
    m->offer_nickname = flag(g->offer_nickname);
    m->offer_shader = flag(g->offer_shader);
    m->offer_scanlines = flag(g->offer_scanlines);
    m->offer_render_pipeline = flag(g->offer_render_pipeline);
    m->hide_linear_filter = flag(g->hide_linear_filter);
    m->hide_bindings = flag(g->hide_bindings);
    m->offer_mouse = flag(g->offer_mouse);
    m->offer_gyro = flag(g->offer_gyro);
    m->offer_scaling_filter = flag(g->offer_scaling_filter);
    m->offer_adaptive_view = flag(g->offer_adaptive_view);
    m->offer_rom_patch = flag(g->offer_rom_patch);
    m->offer_frame_blend = flag(g->offer_frame_blend);
    m->offer_run_ahead = flag(g->offer_run_ahead);
    m->open_lobby_at_start = flag(g->open_lobby_at_start);
    if (g->aspect_labels && g->aspect_label_count > 0) {
        m->aspect_labels = g->aspect_labels;
        m->aspect_label_count = g->aspect_label_count;
    }
    if (g->display_layouts && g->display_layout_count > 0) {
        m->display_layouts = g->display_layouts;
        m->display_layout_count = g->display_layout_count;
    }
    // Taken without a check here; readers must test renderer_ids together with renderer_count,
    // which is set further down.
    m->renderer_ids = g->renderer_ids;
    if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
        m->texture_filter_labels = g->texture_filter_labels;
        m->texture_filter_values = g->texture_filter_values;
        m->texture_filter_count = g->texture_filter_count;
    }
    // The labels may be null even when the values are accepted, so code that shows them has to
    // allow for that.
    if (g->internal_resolution_values && g->internal_resolution_count > 0) {
        m->internal_resolution_labels = g->internal_resolution_labels;
        m->internal_resolution_values = g->internal_resolution_values;
        m->internal_resolution_count = g->internal_resolution_count;
    }
    m->pak_port_count = std::clamp(g->pak_port_count, 0, kMaxPakPorts);
    m->pak_rom_inspect = g->pak_rom_inspect;
    m->offer_msu1 = flag(g->offer_msu1);
    m->offer_solar_sensor = flag(g->offer_solar_sensor);
    m->offer_integer_scale = flag(g->offer_integer_scale);
    m->offer_hd_pack = flag(g->offer_hd_pack);
    m->offer_light_gun = flag(g->offer_light_gun);
    m->msu1_patch_path = g->msu1_patch_path;
    m->msu1_help = g->msu1_note;
    if (g->audio_devices && g->audio_device_count > 0) {
        m->audio_devices = g->audio_devices;
        m->audio_device_count = g->audio_device_count;
    }
    m->sram_path = g->sram_path;
    m->password_text_path = g->password_text_path;
    m->password_save_path = g->password_save_path;
    m->password_save_size = g->password_save_size;
    m->password_offset = g->password_offset;
    // rom_patch_io holds untyped pointers: the host must put C strings in slot 1 (cache directory)
    // and slot 2 (expected hash) for these casts to be valid.
    m->rom_patch_cache_dir = static_cast<const char*>(g->rom_patch_io[1]);
    m->rom_patch_expected_sha1 = static_cast<const char*>(g->rom_patch_io[2]);
    if (g->languages && g->language_count > 0) {
        m->languages = g->languages;
        m->language_count = g->language_count;
    }
    // Either table is enough to accept the count. If renderer_ids is null and the count is above
    // 0, renderer_labels is therefore not null, which launcher_model_apply_renderer_settings
    // relies on.
    if ((g->renderer_labels || g->renderer_ids) && g->renderer_count > 0) {
        m->renderer_labels = g->renderer_labels;
        m->renderer_count = g->renderer_count;
    }
    m->shortcut_count = std::clamp(g->shortcut_count, 0, static_cast<int32_t>(kLauncherShortcuts));
    m->shortcut_labels = m->shortcut_count > 0 ? g->shortcut_labels : nullptr;
    // The host counts shortcuts from 1 and the model from 0: 3 becomes index 2. 0, or a number
    // above shortcut_count, leaves the index at -1.
    if (g->direct_shortcut >= 1 && g->direct_shortcut <= m->shortcut_count)
        m->direct_shortcut_index = g->direct_shortcut - 1;
    // The maximum is raised to the minimum when it lies below it: a minimum of 4 with a maximum of
    // 3 gives 4 to 4. std::clamp-style limiting later needs this order.
    m->ff_speed_min = g->ff_speed_min < 1 ? kDefaultFfSpeedMin : g->ff_speed_min;
    m->ff_speed_max = std::max(g->ff_speed_max, m->ff_speed_min);
    // A scale outside 1 to 1000 is dropped for 1 rather than clamped, so 2000 gives 1, not 1000.
    m->ff_speed_scale =
        g->ff_speed_scale < 1 || g->ff_speed_scale > kMaxFfSpeedScale ? 1 : g->ff_speed_scale;
    if (g->discs) {
        const int32_t cap = std::min(g->disc_count, static_cast<int32_t>(kLauncherDiscSlots));
        // Counting stops at the first disc without a default path, so the usable discs are one
        // unbroken run from the start: paths in slots 0 and 2 but not in 1 give a count of 1. The
        // count goes on from the model's current value, which is why the model has to be cleared
        // first.
        while (m->disc_count < cap && given(g->discs[m->disc_count].default_path))
            ++m->disc_count;
    }
    m->discs = m->disc_count > 0 ? g->discs : nullptr;
    m->setup_offered = flag(g->setup_offered);
    m->setup_required = flag(g->setup_required);
    m->bios_verify = g->bios_verify;
    m->memcard_inspect = g->memcard_inspect;
    m->pgo_optimize = g->pgo_optimize;
    m->pgo_busy_text = g->pgo_busy_text;
    m->pgo_exit_text = g->pgo_exit_text;
    m->fmv_timing_optimize = g->fmv_timing_optimize;
    m->fmv_timing_busy_text = g->fmv_timing_busy_text;
    m->fmv_timing_exit_text = g->fmv_timing_exit_text;
    m->persist_setup = g->persist_setup;
    m->persist_setup_discs = g->persist_setup_discs;
    m->persist_user = g->persist_user;
    // The cast changes only the pointer's type, so the host's function must really have the
    // signature of LauncherBiosVerifyWithImageFn.
    m->bios_verify_with_image =
        reinterpret_cast<LauncherBiosVerifyWithImageFn>(g->bios_verify_with_image);
    m->bios_verify_user = g->bios_verify_user;
    m->bios_play_hint = g->bios_play_hint;
    m->bios_change_needs_generate = flag(g->bios_change_needs_generate);
    m->offer_widescreen = flag(g->offer_widescreen);
    m->offer_affine_filter = flag(g->offer_affine_filter);
    m->offer_virtual_stylus = flag(g->offer_virtual_stylus);
    m->bindings_file_owner = flag(g->bindings_file_owner);
    m->renderer_note = g->renderer_note;
    m->internal_resolution_note = g->internal_resolution_note;
    m->credits_text = g->credits_text;
    m->assist_note = g->assist_note;
    m->offer_assist_tools = g->offer_assist_tools ? 1 : 0;
    m->default_settings = g->default_settings;
    m->rom_sidecar_name = g->rom_sidecar_name;
    m->window_icon_path = g->window_icon_path;
    m->mod_provider = g->mod_provider;
    m->card_api = g->card_api;
    m->lobby_view_changed = g->lobby_view_changed;
    // Netplay counts as enabled only with a callback table present.
    // launcher_model_netplay_room_max_players relies on this when it dereferences the table
    // without a null check.
    m->netplay_enabled = flag(g->netplay_enabled && g->netplay);
    m->netplay = g->netplay;
    // Without netplay the region count is left at 0, and normalise_settings then resets any saved
    // region to 0.
    if (m->netplay_enabled && g->netplay_regions) {
        m->netplay_regions = g->netplay_regions;
        m->netplay_region_count = std::clamp(g->netplay_region_count, 0, kMaxNetplayRegions);
    }
    // The preparation and build flow belongs to the host's setup; without it, none of it shows.
    if (!g->setup_offered) return;
    m->disc_prepare = g->disc_prepare;
    m->disc_prepare_title = g->disc_prepare_title;
    m->disc_prepare_note = g->disc_prepare_note;
    m->generate = g->generate;
    m->generate_title = g->generate_title;
    m->generate_busy_text = g->generate_busy_text;
    m->generate_done_text = g->generate_done_text;
    m->rebuild = g->rebuild;
    m->rebuild_busy_text = g->rebuild_busy_text;
    m->rebuild_exit_text = g->rebuild_exit_text;
    m->bios_prepare = g->bios_prepare;
    m->bios_prepare_title = g->bios_prepare_title;
    m->bios_prepare_note = g->bios_prepare_note;
    m->bios_prepare_button = g->bios_prepare_button;
    m->bios_prepare_busy_text = g->bios_prepare_busy_text;
    m->bios_prepare_done_text = g->bios_prepare_done_text;
    m->generate_offered = flag(g->generate_offered);
    m->rebuild_after_prepare = flag(g->rebuild_after_prepare);
    m->relaunch_after_build = flag(g->relaunch_after_build);
    m->setup_generates = flag(g->setup_generates);
    m->toolchain_offered = flag(g->toolchain_offered);
    m->toolchain_ready = g->toolchain_ready;
    m->toolchain_ensure = g->toolchain_ensure;
    m->toolchain_update_check = g->toolchain_update_available;
    m->toolchain_repair_note = g->toolchain_repair_note;
}

// Shared by start-up and restore so that both end with listed values. A depth of 75 becomes 50,
// and an interval of 10 becomes 15.
void normalise_rewind(RecompLauncherCSettings& s) {
    if (!listed(kRewindDepths, s.rewind_depth)) s.rewind_depth = kRewindDepths[0];
    if (!listed(kRewindIntervals, s.rewind_interval)) s.rewind_interval = kDefaultRewindInterval;
}

// Settles two things at once: the defaults the model keeps for each shortcut, and the bindings in
// use. Needs shortcut_count, so copy_game has to run first.
void normalise_shortcuts(LauncherModel* m, const RecompLauncherCGameInfo* g) {
    RecompLauncherCSettings& s = m->settings;
    if (g && g->shortcut_default_keys && g->shortcut_default_pad) {
        for (int32_t i = 0; i < m->shortcut_count; ++i) {
            m->shortcut_default_key[i] = g->shortcut_default_keys[i];
            m->shortcut_default_pad[i] = g->shortcut_default_pad[i];
        }
        // A saved 0 means unset and takes the default. The loop covers all slots, but those past
        // shortcut_count have no host default copied, so an unset one there gains no host binding.
        for (size_t i = 0; i < kLauncherShortcuts; ++i) {
            if (s.shortcut_key[i] == 0) s.shortcut_key[i] = m->shortcut_default_key[i];
            if (s.shortcut_pad[i] == 0) s.shortcut_pad[i] = m->shortcut_default_pad[i];
        }
        return;
    }
    // With no complete pair of host default tables, the bindings loaded from the settings serve as
    // the defaults themselves.
    std::copy(std::begin(s.shortcut_key), std::end(s.shortcut_key), m->shortcut_default_key);
    std::copy(std::begin(s.shortcut_pad), std::end(s.shortcut_pad), m->shortcut_default_pad);
}

// The settings rules that hold before the profile is known.
void normalise_settings(LauncherModel* m, const RecompLauncherCGameInfo* g) {
    RecompLauncherCSettings& s = m->settings;
    if (s.netplay_region < 0 || s.netplay_region >= m->netplay_region_count) s.netplay_region = 0;
    // disc_index counts from 1 and disc_selected from 0, with -1 for no discs. With two discs, a
    // saved 0 selects 0, 2 selects 1, and 5 is cut to 2 and also selects 1.
    m->disc_selected = m->disc_count == 0 ? -1
                       : s.disc_index < 1 ? 0
                                          : std::min(s.disc_index, m->disc_count) - 1;
    normalise_rewind(s);
    // An unset speed starts at the minimum; the next line then holds it between the limits. With
    // limits 2 and 8, 0 becomes 2 and 12 becomes 8.
    if (s.ff_speed < 1) s.ff_speed = m->ff_speed_min;
    s.ff_speed = std::max(std::min(s.ff_speed, m->ff_speed_max), m->ff_speed_min);
    // A patch stays enabled only with a path to go with it. When the host does not offer patches,
    // the path is wiped too, so a saved one cannot reappear in the settings handed back.
    if (m->offer_rom_patch) {
        s.rom_patch_enabled = flag(s.rom_patch_enabled && s.rom_patch_path[0]);
    } else {
        s.rom_patch_enabled = 0;
        std::memset(s.rom_patch_path, 0, sizeof(s.rom_patch_path));
    }
    // The patched copy is made again for this run: its path, hashes and what follows are stale.
    std::memset(s.rom_patch_cache, 0, sizeof(s.rom_patch_cache));
    // Clears every byte from rom_patch_sha1 up to, but not including, rewind. This depends on the
    // declaration order in RecompLauncherCSettings: a field added between the two is wiped at each
    // start, and moving rewind ahead of rom_patch_sha1 would make the length wrap round.
    std::memset(s.rom_patch_sha1, 0,
                offsetof(RecompLauncherCSettings, rewind) -
                    offsetof(RecompLauncherCSettings, rom_patch_sha1));
    s.ff_toggle = flag(s.ff_toggle);
    normalise_shortcuts(m, g);
    if (m->offer_scaling_filter) {
        s.linear_filter = flag(s.linear_filter);
        // The two filters exclude each other, and linear wins when both are saved as on.
        // linear_filter is folded first because this test reads it.
        s.sharp_filter = flag(s.sharp_filter && !s.linear_filter);
    }
    if (m->offer_frame_blend) s.frame_blend = flag(s.frame_blend);
    if (m->offer_run_ahead) s.run_ahead = std::clamp(s.run_ahead, 0, kMaxRunAhead);
}

// Fills the netplay fields with starting values. The names are asked for whenever a callback table
// exists, even if netplay is not enabled.
void netplay_defaults(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    // Drops any launch request that came in with the saved settings, so an earlier session's
    // request is not carried into this run.
    s.netplay_launch = RecompLauncherCNetplayLaunch{};
    const RecompLauncherCNetplayCallbacks* net = m->netplay;
    // A saved nickname wins; the back end is asked only when it is empty. This has to come before
    // the display name is copied, and the lobby name is built from that copy: "Sam" gives "Sam's
    // Lobby".
    if (!s.nickname[0] && net && net->default_player_name)
        copy_text(s.nickname, sizeof(s.nickname), net->default_player_name(net->back_end_data));
    copy_text(m->nickname_display, sizeof(m->nickname_display), s.nickname);
    if (net && net->account_name)
        copy_text(m->account_name, sizeof(m->account_name), net->account_name(net->back_end_data));
    if (m->nickname_display[0])
        std::snprintf(m->lobby_name, sizeof(m->lobby_name), "%s's Lobby", m->nickname_display);
    copy_text(m->host_port_text, sizeof(m->host_port_text), kDefaultPort);
    copy_text(m->join_port_text, sizeof(m->join_port_text), kDefaultPort);
    copy_text(m->lobby_status, sizeof(m->lobby_status), kDetecting);
    copy_text(m->default_host, sizeof(m->default_host), kDefaultHost);
    m->lobby_public = 1;
    m->lobby_min_counter = kLobbyMinCounter;
    m->lobby_max_counter = kLobbyMaxCounter;
}

// Applies one of three rules to each player: a fixed mode when the player may not choose, an index
// into the profile's list when it has one, and otherwise a mode that is never 0 and follows the
// input source. The profile must be set before the call.
void normalise_pad_modes(LauncherModel* m) {
    if (!m->pad_mode_per_player) return;
    RecompLauncherCSettings& s = m->settings;
    const SystemProfile* p = m->profile;
    for (size_t i = 0; i < kLauncherPlayers; ++i) {
        int32_t& mode = s.pad_mode[i];
        if (!m->pad_mode_free) {
            mode = m->default_pad_mode;
            continue;
        }
        if (p->pad_mode_count > 0) {
            if (mode < 0 || mode >= p->pad_mode_count) mode = 0;
        } else {
            // A 0 becomes 1 first, then a keyboard source overrides whatever is there: a keyboard
            // player with mode 0 ends at 2, a pad player with mode 0 at 1.
            if (mode == 0) mode = 1;
            if (s.input_source[i] == kKeyboardSource) mode = kKeyboardPadMode;
        }
    }
}

// The port count depends on the player count, the profile and the multitap setting, so these have
// to be settled before this runs.
void inspect_pak_ports(LauncherModel* m) {
    for (int32_t port = 0; port < launcher_model_pak_ports(m); ++port)
        lm_inspect_pak(m, port);
}

void normalise_aspect(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    // Host labels take precedence over the mask: when they exist, the setting is an index into
    // them and the mask is not consulted.
    if (m->aspect_label_count > 0) {
        s.aspect = std::clamp(s.aspect, 0, m->aspect_label_count - 1);
    } else if (m->aspect_mask != 0) {
        s.aspect = std::clamp(s.aspect, 0, kMaxAspect);
        // Steps down to the nearest lower aspect whose bit is set. With mask 0b011, a saved 2
        // moves to 1; with mask 0b101, a saved 1 moves to 0. The loop stops at 0 without testing
        // bit 0, so it always ends.
        while (s.aspect > 0 && !(m->aspect_mask & (1u << s.aspect)))
            --s.aspect;
    }
    s.display_layout = m->display_layout_count > 0
                           ? std::clamp(s.display_layout, 0, m->display_layout_count - 1)
                           : 0;
}

// Treats a sensitivity of 0 or less as a device that was never set up, and a positive one as the
// user's choice that only needs limiting.
void normalise_pointers(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    if (m->offer_mouse) {
        // The whole mouse set-up is replaced together, including player 1's input source, so that
        // a first run does not mix old bindings with new defaults.
        if (s.mouse_sensitivity <= 0.0f) {
            s.input_source[0] = kKeyboardSource;
            s.mouse_source = 1;
            s.mouse_sensitivity = kDefaultMouseSensitivity;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            std::copy(kDefaultMouseBinds.begin(), kDefaultMouseBinds.end(), s.mouse_bind);
        } else {
            s.mouse_sensitivity =
                std::clamp(s.mouse_sensitivity, kMinMouseSensitivity, kMaxMouseSensitivity);
        }
    }
    if (m->offer_gyro)
        s.gyro_sensitivity =
            s.gyro_sensitivity <= 0.0f ? 1.0f : std::clamp(s.gyro_sensitivity, kMinGyro, kMaxGyro);
    // 0 means unset and gives 8. A negative count is clamped to 1 instead, and 20 becomes 16.
    if (m->profile->ws_cells_supported)
        s.ws_cells = s.ws_cells == 0 ? kDefaultWsCells : std::clamp(s.ws_cells, 1, kMaxWsCells);
}

// Checks each display setting only where the host offers it, so a value for an option that is not
// offered passes through to the saved settings. Needs the profile for the number of screen kinds.
void normalise_display(LauncherModel* m) {
    RecompLauncherCSettings& s = m->settings;
    if (m->offer_window_size && !listed(kWindowWidths, s.window_width))
        s.window_width = kDefaultWindowWidth;
    if (m->offer_internal_resolution) {
        s.supersampling =
            std::clamp(s.supersampling == 0 ? 1 : s.supersampling, 1, kMaxSupersampling);
        launcher_model_apply_internal_resolution_settings(m);
    }
    if (m->offer_screen_kind) {
        const int32_t kinds = m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count
                                                                : kScreenKindsWithoutNames;
        s.screen_kind = std::clamp(s.screen_kind, 0, kinds - 1);
    }
    if (m->offer_texture_filter)
        s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
    if (m->offer_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > kDefaultFmvFilter))
        s.fmv_filter = kDefaultFmvFilter;
    launcher_model_apply_renderer_settings(m);
    if (m->offer_frame_interpolation && !listed(kInterpolationRates, s.interpolation_fps))
        s.interpolation_fps = 0;
    const int32_t max_vsync = m->offer_vrr ? kMaxVsyncWithVrr : kMaxVsync;
    if (m->offer_vsync && (s.vsync < 1 || s.vsync > max_vsync)) s.vsync = 1;
    if (m->language_count > 0) s.language = std::clamp(s.language, 0, m->language_count - 1);
    if (m->offer_deadzone_steps) {
        // Integer division rounds down to a step of 5 before the clamp: 23 becomes 20, and 58
        // becomes 55 and then 50. Player 1's value is the one used, and it is written to both
        // players.
        const int32_t dz =
            std::clamp(s.deadzone_pct[0] / kDeadzoneStep * kDeadzoneStep, 0, kMaxDeadzone);
        s.deadzone_pct[0] = s.deadzone_pct[kSecondPlayer] = dz;
    }
}

void choose_image(LauncherModel* m, const RecompLauncherCGameInfo* g, const char* image_path) {
    char cached[kFullPathBytes] = {};
    // A remembered path replaces the caller's image unless the host has locked the disc; a locked
    // disc must stay the one the caller passed.
    if (!(g && g->disc_locked) && lm_load_cached_rom_path(g, image_path, cached))
        image_path = cached;
    launcher_model_set_rom(m, image_path);
    m->disc_locked = g ? flag(g->disc_locked) : 0;
    m->artwork_dir = g ? g->artwork_dir : nullptr;
    m->quick_controls = g ? flag(g->quick_controls) : 0;
    m->image_patterns = g ? g->image_patterns : nullptr;
    m->image_pattern_count = g ? g->image_pattern_count : 0;
    m->image_pattern_label = g ? g->image_pattern_label : nullptr;
    m->bios_patterns = g ? g->bios_patterns : nullptr;
    m->bios_pattern_count = g ? g->bios_pattern_count : 0;
    m->bios_pattern_label = g ? g->bios_pattern_label : nullptr;
}

// Puts the pages and dialogs into their closed state. The view is assigned directly rather than
// through launcher_model_set_view, so no lobby callback fires, and it must run before anything
// that opens a view or the setup page.
void reset_view_state(LauncherModel* m) {
    m->view = kViewDashboard;
    m->launch_result = 0;
    m->settings_tab = 0;
    m->setup_open = 0;
    m->setup_step = 1;
    m->toolchain_auto_download = 1;
    m->toolchain_latest[0] = m->toolchain_current[0] = '\0';
    m->bios_confirm_open = m->job_dialog_open = 0;
    m->job_progress = -1.0f;
    m->job_status[0] = m->job_detail[0] = m->job_error[0] = '\0';
    m->media_prepared = 0;
}

// Chooses the first setup step: 0 when the toolchain needs attention, 1 when it does not. It
// overrides the step and may fill the job status that reset_view_state cleared, so it runs after
// it.
void check_toolchain(LauncherModel* m) {
    if (!m->toolchain_offered) {
        // A toolchain the host does not offer counts as present, so setup is not held up by it.
        m->toolchain_present = 1;
        m->setup_step = 1;
        return;
    }
    // With no ready callback the toolchain counts as missing, and the repair note, if there is
    // one, becomes the status text.
    m->toolchain_present = m->toolchain_ready && m->toolchain_ready() ? 1 : 0;
    if (!m->toolchain_present) {
        const char* note = m->toolchain_repair_note ? m->toolchain_repair_note() : nullptr;
        copy_text(m->job_status, sizeof(m->job_status), note);
        m->setup_step = 0;
        return;
    }
    m->setup_step = 1;
    if (!m->toolchain_update_check) return;
    char latest[kLauncherVersionBytes] = {};
    char current[kLauncherVersionBytes] = {};
    if (m->toolchain_update_check(latest, sizeof(latest), current, sizeof(current))) {
        m->toolchain_update_available = 1;
        // An update that has not been skipped leaves the flag at 0 and so starts at the toolchain
        // step; a skipped one gives 1 and goes past it.
        m->setup_step = m->toolchain_update_skipped;
        copy_text(m->toolchain_latest, sizeof(m->toolchain_latest), latest);
    }
    // The current version is kept even when no update is reported, but an empty answer does not
    // overwrite what is there.
    if (current[0]) copy_text(m->toolchain_current, sizeof(m->toolchain_current), current);
}

// Opens setup when the host requires it or when the image or BIOS is not usable yet. It reads the
// results of choosing the image and refreshing the BIOS status, so both come first.
void open_setup_if_needed(LauncherModel* m) {
    if (!m->setup_offered) return;
    // A BIOS that only needs preparing does not count as missing here.
    const bool bios_missing = m->bios_selectable && !m->bios_ok && !m->bios_needs_prepare;
    if (m->setup_required || !m->rom_set || std::strcmp(m->rom_size_text, "--") == 0 ||
        bios_missing)
        m->setup_open = 1;
}

void default_labels(LauncherModel* m) {
    const int32_t buttons =
        m->profile ? std::min(m->profile->button_count, static_cast<int32_t>(kLauncherButtons))
                   : kButtonsWithoutProfile;
    // Player 1's keys get names for the first 12 buttons at most; from index 12 on they read
    // "(unbound)", as do player 2's keys and both players' pads.
    for (int32_t b = 0; b < buttons; ++b) {
        const size_t i = static_cast<size_t>(b);
        copy_text(m->key_label[0][i], kLauncherLabelBytes,
                  i < kP1Defaults.size() ? kP1Defaults[i] : kUnbound);
        copy_text(m->key_label[kSecondPlayer][i], kLauncherLabelBytes, kUnbound);
        copy_text(m->pad_label[0][i], kLauncherLabelBytes, kUnbound);
        copy_text(m->pad_label[kSecondPlayer][i], kLauncherLabelBytes, kUnbound);
    }
    for (char* label : m->hotkey_label)
        label[0] = '\0';
}

} // namespace

void launcher_model_init(LauncherModel* m, const RecompLauncherCSettings* settings,
                         const RecompLauncherCGameInfo* game, const char* image_path) {
    *m = LauncherModel{};
    // The cleared model holds zeros, so each slot is marked explicitly as having no gamepad.
    std::fill(std::begin(m->gamepad_instance), std::end(m->gamepad_instance), kLauncherNoGamepad);
    copy_game(m, game);
    // The model was cleared above, so settings must not point into m itself. Null settings leave
    // the cleared values for the rules below to fill in.
    if (settings) m->settings = *settings;
    normalise_settings(m, game);
    netplay_defaults(m);
    if (game && game->default_settings) {
        // Copied by value, so a later restore does not depend on the host's struct still being
        // there.
        m->default_settings_copy = *game->default_settings;
        m->defaults_available = 1;
    }
    if (!m->offer_adaptive_view) m->settings.adaptive_view = 0;
    for (int32_t& enabled : m->settings.memcard_enabled)
        enabled = enabled >= 0 ? 1 : 0;
    // From here on the profile is read without a null check, so the steps that use it cannot move
    // above this line.
    m->profile = launcher_profile_for_game(game);
    // The profile's limit is applied before room_players and the pak ports are worked out, since
    // both start from player_count.
    if (m->profile->max_players > 0)
        m->player_count = std::clamp(m->player_count, 1, m->profile->max_players);
    m->room_players = launcher_model_netplay_room_max_players(m, false);
    normalise_pad_modes(m);
    inspect_pak_ports(m);
    normalise_aspect(m);
    normalise_display(m);
    normalise_pointers(m);
    choose_image(m, game, image_path);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);
    reset_view_state(m);
    // Without the offer, the hooks are removed so that later code testing these pointers finds
    // nothing to call.
    if (!m->toolchain_offered) {
        m->toolchain_ready = nullptr;
        m->toolchain_ensure = nullptr;
        m->toolchain_update_check = nullptr;
        m->toolchain_repair_note = nullptr;
    }
    launcher_model_refresh_bios_status(m);
    // Goes through launcher_model_set_view so that the host is told the lobby is active. It has to
    // follow reset_view_state, which would put the dashboard back.
    if (m->open_lobby_at_start && m->netplay_enabled) launcher_model_set_view(m, kViewNetplay);
    open_setup_if_needed(m);
    check_toolchain(m);
    default_labels(m);
}

// Hands the settings back in every case; the early returns below only skip recording the ROM path.
// That path is recorded only for a cartridge game without host setup, with fewer than two discs
// and a ROM chosen.
void launcher_model_commit(LauncherModel* m, RecompLauncherCSettings* out) {
    if (out) *out = m->settings;
    if (!m->profile || m->profile->media_kind != kMediaCartridge || m->setup_offered ||
        m->disc_count >= 2 || !m->rom_path[0])
        return;
    // Opened only to prove that the file exists and can be read, so a stale path is not recorded.
    FILE* probe = std::fopen(m->rom_path, "rb");
    if (!probe) return;
    std::fclose(probe);
    const bool fingerprint = launcher_model_rom_has_fingerprint(m);
    // When a fingerprint is known, only a ROM that matched it is recorded. Without one there is
    // nothing to compare, and any readable file is accepted.
    if (fingerprint && !(m->rom_set && m->rom_verdict == kRomVerified)) return;
    std::error_code ec;
    std::string full = std::filesystem::absolute(m->rom_path, ec).string();
    // A path that cannot be resolved or would not fit the reading buffer becomes an empty string,
    // never a truncated path. The writes below still take place with it.
    if (ec || full.size() >= kFullPathBytes) full.clear();
    const char* name = given(m->rom_sidecar_name) ? m->rom_sidecar_name : kDefaultRomSidecar;
    lm_write_sidecar_in_dir("", name, full.c_str());
    std::string exe_dir;
    if (platform_fs_exe_dir(exe_dir)) lm_write_sidecar_in_dir(exe_dir.c_str(), name, full.c_str());
}

// Switches the page and tells the host when the lobby becomes active or inactive. Moving between
// netplay pages sends nothing, and neither does going from one to the controller page: the lobby
// stays active until the dashboard is shown.
void launcher_model_set_view(LauncherModel* m, int32_t view) {
    if (view > kViewLast) return;
    const bool netplay_view = view == kViewNetplay || view == kViewLobby ||
                              view == kViewNetplayJoin || view == kViewNetplayRoom;
    if (netplay_view && m->netplay_enabled && !m->lobby_view_active) {
        // The flag changes before the callback, so a nested call to this function does not report
        // the same change twice. During the callback m->view still holds the old page.
        m->lobby_view_active = 1;
        if (m->lobby_view_changed) m->lobby_view_changed(1);
    } else if (view == kViewDashboard && m->lobby_view_active) {
        m->lobby_view_active = 0;
        if (m->lobby_view_changed) m->lobby_view_changed(0);
    }
    // Leaving the lobby list marks it as not fetched; going to the page it is already on keeps the
    // mark.
    if (m->view == kViewNetplay && view != kViewNetplay) m->lobby_list_fetched = 0;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int32_t tab) {
    launcher_model_set_view(m, kViewController);
    m->settings_tab = std::clamp(tab, 0, kMaxSettingsTab);
}

bool launcher_model_can_restore_defaults(const LauncherModel* m) {
    return m && m->defaults_available;
}

void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (launcher_model_can_restore_defaults(m)) m->restore_confirm_open = 1;
}

// Replaces the settings as a whole, then reapplies only the rewind and run-ahead limits, so the
// host's defaults need to be in range for the other fields. The confirmation closes even when
// there was nothing to restore.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (launcher_model_can_restore_defaults(m)) {
        m->settings = m->default_settings_copy;
        normalise_rewind(m->settings);
        m->settings.run_ahead = std::clamp(m->settings.run_ahead, 0, kMaxRunAhead);
    }
    m->restore_confirm_open = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    m->restore_confirm_open = 0;
}

// Starts from the game's player count and lets the back end override it with any answer above 1.
// The result is at least 2, so a single-player game still gets a room for two, and at most
// kLauncherPlayers.
int32_t launcher_model_netplay_room_max_players(const LauncherModel* m, bool /*for_hosting*/) {
    if (!m) return kMinRoomPlayers;
    int32_t players = m->player_count < 1 ? kDefaultPlayers : m->player_count;
    const RecompLauncherCNetplayCallbacks* net = m->netplay;
    if (m->netplay_enabled && net->room_max_players) {
        const int32_t allowed = net->room_max_players(net->back_end_data);
        if (allowed > 1) players = allowed;
    }
    return std::clamp(players, kMinRoomPlayers, static_cast<int32_t>(kLauncherPlayers));
}

// Worked out afresh on each call because multitap can change while the launcher runs. Four players
// on "psx" without multitap give 2 ports. The host's pak_port_count is a further limit unless the
// profile makes ports follow players, and the total stays at 4 or below.
int32_t launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int32_t ports = std::clamp(m->player_count, 1, static_cast<int32_t>(kLauncherPlayers));
    const bool psx = m->profile && std::strcmp(m->profile->short_id, "psx") == 0;
    if (m->player_count >= 3 && psx && !m->settings.multitap) ports = 2;
    if (!(m->profile && m->profile->ports_follow_players))
        ports = std::min(ports, m->pak_port_count);
    return std::min(ports, kMaxPakPorts);
}

// A resolution that is not in the host's list becomes the list's first entry. With no list, the
// saved value is left alone.
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    if (!m->offer_internal_resolution || m->internal_resolution_count == 0) return;
    const int32_t* first = m->internal_resolution_values;
    const int32_t* last = first + m->internal_resolution_count;
    if (std::find(first, last, m->settings.internal_resolution) == last)
        m->settings.internal_resolution = *first;
}

// With no list the filter is a plain switch, so 5 becomes 1. With values 0, 2 and 3, a 2 is kept
// and a 1 becomes 0, the first entry.
int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value) {
    if (m->texture_filter_count == 0) return value ? 1 : 0;
    const int32_t* first = m->texture_filter_values;
    const int32_t* last = first + m->texture_filter_count;
    return std::find(first, last, value) != last ? value : *first;
}

// Picks the way to identify a renderer by what the host supplied: by id when there are ids, as an
// on/off switch when there is no list, and otherwise as an index into the labels.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m->offer_renderer) return;
    RecompLauncherCSettings& s = m->settings;
    if (m->renderer_ids && m->renderer_count > 0) {
        // An id that matches nothing falls to row 0. Null entries are skipped in the search, and
        // if row 0 itself is null, copy_text leaves the id empty.
        int32_t index = 0;
        for (int32_t i = 0; i < m->renderer_count; ++i)
            if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
                index = i;
                break;
            }
        copy_text(s.renderer_id, sizeof(s.renderer_id), m->renderer_ids[index]);
        return;
    }
    if (m->renderer_count == 0) {
        s.renderer = flag(s.renderer);
        return;
    }
    // The host's choice stands; only an index below the list falls to the OpenGL row.
    if (s.renderer >= 0) return;
    // Row 0 remains the choice when no label contains "OpenGL"; otherwise the first such row is
    // taken.
    s.renderer = 0;
    for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], kOpenGlLabel)) {
            s.renderer = i;
            break;
        }
}
