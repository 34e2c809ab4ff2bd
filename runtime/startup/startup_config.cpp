/*
 * Carries configuration into three places: the StartupValues record, global host records and the
 * setters of the subsystems. Sources are layered by call order, a later push overwriting an
 * earlier one, so the game configuration has to go in before the user settings, which read the
 * disc roster it leaves behind. The lock and mod steps then take back values that the earlier
 * layers may have turned on. Environment switches are read where their value is pushed, except for
 * the video ones, which have a step of their own.
 */
#include "startup/startup_config.h"

#include "config/config_codegen_hash.h"
#include "config/config_ir_presets.h"
#include "host/host_audio_step.h"
#include "host/host_frame.h"
#include "host/host_input_map.h"
#include "host/host_jogcon.h"
#include "host/host_look.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_resolution.h"
#include "host/host_rumble.h"
#include "host/host_turbo.h"
#include "host_base/host_clock.h"
#include "host_base/host_session.h"
#include "host_base/host_volume.h"
#include "mods/api/mod_launcher_provider.h"
#include "platform/platform_switch_read.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_vsync_query_hle.h"
#include "psx/geometry/gte_projection.h"
#include "psx/sio/sio_pad.h"
#include "psx_cycles.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_guest_setup.h"
#include "startup/startup_netplay.h"
#include "startup/startup_paths.h"
#include "startup/startup_widescreen.h"
#include "util/host_paths.h"

#include <cstdlib>
#include <system_error>

uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);

namespace fs = std::filesystem;

namespace {

// Drops the top three address bits, so the mirrors 0x80010000 and 0xA0010000 both become
// 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kOverlayFloorMin = 0x10000;
constexpr int kMultitapSecondPort = 2;
// This internal-resolution code turns automatic resolution on even when the dynamic_resolution key
// is off.
constexpr int kCodeAutomatic = -2;

// Each environment switch, when set, beats the title's value in both directions: it can turn
// skipping off as well as on. The build's wait family is configured after the title's values and
// sites are in place, and the printed state is read back from the global, so it shows what is in
// force after all these steps.
void push_idle_skip(const FenwarpV4::RuntimeConfig& rt) {
    psx_idle_skip_set_enabled(fenwarp_switch::PSX_IDLE_SKIP().value_or(rt.idle_skip) ? 1 : 0);
    connect_idle_skip_to_bus();
    g_idle_skip.process.g_idle_skip_ext =
        fenwarp_switch::PSX_IDLE_SKIP_EXT().value_or(rt.idle_skip_store_counters) ? 1 : 0;
    const auto& sites = rt.idle_skip_store_counter_sites;
    psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
    const int family = psx_build_idle_wait_configure();
    const bool env_set = fenwarp_switch::PSX_IDLE_SKIP().has_value();
    std::printf("fenwarp: idle_skip %s%s\n",
                g_idle_skip.process.g_idle_skip_enabled ? "enabled" : "disabled",
                family >= 0 ? " (build-selected wait family)"
                : env_set   ? " (environment override)"
                            : "");
    // The store-counter line only makes sense when idle skip and its extension are both on.
    if (!g_idle_skip.process.g_idle_skip_enabled || !g_idle_skip.process.g_idle_skip_ext) return;
    // A family of 0 or more doubles as the site count to print; a negative one means that the
    // title's own list counts.
    const size_t count = family >= 0 ? static_cast<size_t>(family) : sites.size();
    std::printf("fenwarp: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                fenwarp_switch::PSX_IDLE_SKIP_EXT().has_value() ? " (environment override)" : "",
                count, count == 0 ? " -- none listed, so nothing is skipped" : "");
}

// The RAM gates and the reader that evaluates guest memory are installed before the scale itself.
// The title's scale is set first and a positive PSX_GUEST_CYCLE_SCALE replaces it; the gates stay
// as the title gave them either way.
void push_cycle_scale(const FenwarpV4::RuntimeConfig& rt) {
    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    g_psx_gcs_batch = fenwarp_switch::PSX_GCS_BATCH().value_or(rt.guest_cycle_scale_batch) ? 1 : 0;
    // Emptied first, so that a second push replaces the gate list instead of adding to it.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const auto& gate : rt.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(gate.addr, gate.size, gate.mask, gate.value);
    psx_guest_cycle_scale_set(static_cast<uint32_t>(rt.guest_cycle_scale));
    // Unset reads as 0 and saturates to int, so zero and negative values leave the title's scale
    // alone.
    const int env_scale = int_saturating(fenwarp_switch::PSX_GUEST_CYCLE_SCALE().value_or(0));
    if (env_scale > 0) psx_guest_cycle_scale_set(static_cast<uint32_t>(env_scale));
    // Read back from the subsystem, so the line reports the scale it holds. A scale of 1 charges
    // full cycles and prints nothing; 2 charges half.
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale == 1) return;
    std::fprintf(stderr,
                 "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest "
                 "cycles; VBlank/timers/CD/SPU/DMA unchanged)\n",
                 scale, rt.guest_cycle_scale_gated ? ", mod gate" : "",
                 rt.guest_cycle_scale_gate.empty() ? "" : ", RAM gate", scale);
}

// The floor has three sources, the last valid one winning: the end of the game's text, game.toml,
// then the environment. Loading 0x80000 bytes at 0x80010000 gives start 0x10000 and end 0x90000,
// so the floor becomes 0x90000 while the text start, not above 0x10000, leaves g_text_image_lo
// alone. Loading at 0x80020000 would set it to 0x20000.
void push_overlay_floor(const FenwarpV4::GameConfig& game) {
    const uint32_t start = game.load_address & kPhysicalMask;
    const uint32_t end = (game.load_address + game.text_size) & kPhysicalMask;
    if (end > kOverlayFloorMin) g_code_tracking.g_overlay_region_floor = end;
    // Compared with the floor as it stands here, before game.toml or the environment can move it.
    if (start > kOverlayFloorMin && start < g_code_tracking.g_overlay_region_floor)
        g_code_tracking.g_text_image_lo = start;
    const auto& rt = game.runtime;
    // Checked after masking, so a key may be written as a mirrored or a physical address; 0x10000
    // itself is accepted.
    if (rt.has_overlay_region_floor &&
        (rt.overlay_region_floor & kPhysicalMask) >= kOverlayFloorMin)
        g_code_tracking.g_overlay_region_floor = rt.overlay_region_floor & kPhysicalMask;
    const uint32_t env_floor =
        static_cast<uint32_t>(fenwarp_switch::PSX_OVERLAY_REGION_FLOOR().value_or(0)) &
        kPhysicalMask;
    // Same limit as for the game.toml key, since 0xFFFF is the last value below 0x10000. An unset
    // switch reads as 0 and fails the test.
    if (env_floor > 0xFFFF) g_code_tracking.g_overlay_region_floor = env_floor;
    std::printf("fenwarp: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_code_tracking.g_overlay_region_floor, g_code_tracking.g_text_image_lo);
}

} // namespace

// The title's resolution ([video]): the values a mod's request for the default falls back to, and
// the session's starting choice.
void push_title_resolution(const FenwarpV4::RuntimeConfig& rt) {
    // Every choice is stored twice: the title_ fields keep what the title asked for, while the
    // plain ones are the live values that later steps may change. Overwriting a title_ field later
    // would lose the default to fall back to.
    HostResolution& h = g_host_resolution;
    h.title_code = rt.internal_resolution;
    h.title_automatic = rt.dynamic_resolution || rt.internal_resolution == kCodeAutomatic;
    h.title_floor = rt.dynamic_resolution_min;
    h.title_supersample = rt.supersample_milli;
    // Zero or a negative factor becomes 1, so the scale is at least one.
    h.title_scale = std::max(1, rt.supersampling);
    h.code = h.title_code;
    h.automatic = h.title_automatic;
    h.floor = h.title_floor;
    h.supersample = h.title_supersample;
    h.scale = h.title_scale;
    h.reference_lines = rt.resolution_reference_lines;
    h.match_display_max_lines = rt.match_display_max_lines;
    h.supersample_disable_at_lines = rt.supersample_disable_at_lines;
}

// The title's precision-geometry choices ([video]).
void push_title_pgxp(const FenwarpV4::RuntimeConfig& rt, StartupValues& v) {
    // The has_ flags travel with their values, so a tolerance or fallback the title chose can be
    // told from one it left out. The plain v fields are drawing switches kept outside the
    // session's geometry record.
    PgxpSessionConfig& p = v.pgxp;
    p.geometry_correction = rt.geometry_correction ? 1 : 0;
    p.perspective_texturing = rt.perspective_texturing ? 1 : 0;
    p.cpu_mode = rt.pgxp_cpu_mode ? 1 : 0;
    p.tolerance = static_cast<float>(rt.pgxp_tolerance);
    p.has_tolerance = rt.has_pgxp_tolerance ? 1 : 0;
    p.position_fallback = rt.pgxp_position_fallback ? 1 : 0;
    p.has_position_fallback = rt.has_pgxp_position_fallback ? 1 : 0;
    p.preserve_projection = rt.pgxp_preserve_projection ? 1 : 0;
    p.mod_only = rt.pgxp_mod_only ? 1 : 0;
    v.pgxp_depth_buffer = rt.pgxp_depth_buffer;
    v.pgxp_color_correction = rt.pgxp_color_correction;
    v.pgxp_seam = rt.pgxp_seam;
    v.fmv_chroma_smoothing = rt.fmv_chroma_smoothing;
    v.pgxp_depth_threshold = static_cast<float>(rt.pgxp_depth_threshold);
    v.texture_lod = rt.texture_lod_mipmap;
    v.anisotropy = rt.anisotropic_filtering;
    v.accurate_blending = rt.accurate_blending;
    v.texture_window_batching = rt.texture_window_batching;
}

// The title's look ([video]): what the enhancement plugins' requests are laid over.
void push_title_look(const FenwarpV4::RuntimeConfig& rt) {
    HostLook& l = g_host_look_title;
    l.screen_kind = rt.crt_filter;
    l.scanlines = rt.scanlines ? 1 : 0;
    l.scanline_strength = static_cast<float>(rt.scanline_strength);
    l.texture_filter = rt.texture_filtering;
    l.fmv_filter = rt.fmv_filter;
    l.dithering = rt.dithering;
    l.enhanced_audio = rt.spu_hq ? 1 : 0;
    l.aa_mode = rt.antialiasing_mode;
    l.bloom = rt.bloom;
    l.post_shader = rt.post_shader.string();
}

// Lays the title's values over the built-in ones. It assigns most fields without asking whether
// the key was present, so running it after push_user_settings would wipe the player's disc, folder
// and multitap choices. The setters it calls act at once, not at session set-up.
void push_game_config(const FenwarpV4::GameConfig& game, StartupValues& v) {
    const auto& rt = game.runtime;
    v.has_game = true;
    v.title = game.name;
    v.game_id = game.id;
    FenwarpV4::required_disc_sha256() = game.required_disc_sha256;
    FenwarpV4::required_disc_fps() = game.required_disc_fps;
    v.disc_roster = game.discs;
    // The first roster entry is the starting disc; with an empty roster configured_disc keeps its
    // value.
    if (!game.discs.empty()) v.configured_disc = game.discs.front();
    fill_disc_stem_map(g_disc_serials, game.discs, game.disc_serials);
    fill_disc_stem_map(g_disc_netplay_fps, game.discs, game.netplay_required_disc_fps);
    push_netplay_config(game);
    s_picker_game_name = game.name.empty() ? std::string("Fenwarp") : game.name;
    text_xlate_init(game.project_root.string().c_str(), rt.language.c_str());
    // These keys only produce a message and are not stored. The " / " appears when both are
    // present.
    if (rt.has_turbo_loads || rt.has_offer_turbo_loads)
        std::printf("fenwarp: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load "
                    "acceleration is off unless the player enables the \"Fast Loading (host "
                    "pacing)\" mod. Remove the key from game.toml.\n",
                    rt.has_turbo_loads ? "turbo_loads" : "",
                    rt.has_turbo_loads && rt.has_offer_turbo_loads ? " / " : "",
                    rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    g_host_audio_sink.turbo_audio_sink_config_enabled = rt.turbo_audio_sink ? 1 : 0;
    // The live flag is only ever raised here; a title without the key does not turn off a sink
    // that is already on.
    if (rt.turbo_audio_sink) {
        g_host_audio_sink.turbo_audio_sink_enabled = 1;
        std::printf("fenwarp: turbo_audio_sink enabled (opt-in)\n");
    }
    push_idle_skip(rt);
    psx_precise_slice_init_from_env();
    for (uint32_t site : game.event_horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : game.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    push_title_resolution(rt);
    v.internal_resolution = rt.internal_resolution;
    push_title_pgxp(rt, v);
    v.texture_filter = rt.texture_filtering;
    v.antialiasing = rt.antialiasing;
    v.post_aa = rt.antialiasing_mode;
    // Takes the path of the configuration file instead of the parsed values, so config_path has to
    // be filled in.
    v.game_fov_scale = psx_projection_scale_load_config(game.config_path.c_str());
    g_host_frame.frame_generation_method = rt.frame_generation_reprojection ? 1 : 0;
    push_cycle_scale(rt);
    g_host_turbo.fmv_skip_total_table = static_cast<uint32_t>(rt.fmv_skip_total_table);
    g_host_turbo.fmv_skip_movie_id = static_cast<uint32_t>(rt.fmv_skip_movie_id);
    g_host_turbo.fmv_skip_end_total = static_cast<uint16_t>(rt.fmv_skip_end_total);
    g_host_turbo.fmv_skip_no_xa = rt.fmv_skip_no_xa ? 1 : 0;
    g_host_turbo.fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;
    push_widescreen_config(game);
    g_host_turbo.auto_skip_fmv = rt.auto_skip_fmv ? 1 : 0;
    // Filter and SPU quality are needed twice: here as the session's values, and in the title look
    // as the base for later requests.
    g_host_session.video_screen = rt.crt_filter;
    g_host_session.audio_spu_hq = rt.spu_hq;
    push_title_look(rt);
    g_jogcon_ffb = rt.experimental_jogcon_force_feedback ? 1 : 0;
    g_jogcon_ffb_invert = rt.experimental_jogcon_force_feedback_invert ? 1 : 0;
    if (g_jogcon_ffb)
        std::printf("fenwarp: EXPERIMENTAL JogCon force feedback on by the title's default (wheels "
                    "only; the player setting overrides)\n");
    v.title_shortcut = push_title_shortcuts(rt, stderr);
    // Without the key the built-in value stands, so an absent key differs from an explicit 0.
    if (rt.has_anti_deadzone) v.anti_deadzone = rt.anti_deadzone;
    v.pad_mode_locked = rt.lock_mode;
    // The key counts ports from 1 and the setter from 0: 2 becomes 1, and any other value selects
    // the first port.
    sio_set_multitap_port(rt.multitap_port == kMultitapSecondPort ? 1 : 0);
    sio_set_multitap_analog(rt.multitap_analog ? 1 : 0);
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);
    g_host_session.gl_fbo_present = fenwarp_switch::PSX_GL_FORCE_CPU_PRESENT() ? 1 : 0;
    v.audio_buffer_ms = rt.buffer_ms;
    if (rt.has_memcard_dir) v.writable_dir = rt.memcard_dir;
    v.entry = game.entry_pc;
    FenwarpV4::mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);
    s_openbios_allowed = rt.openbios;
    v.exe_path = game.exe_path;
    v.load_address = game.load_address;
    v.hle_scheduler = rt.hle_scheduler;
    psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);
    push_overlay_floor(game);
    v.overlay_cache = rt.overlay_cache;
    // The hash is computed only when the overlay cache is on; otherwise codegen_hash is left as it
    // was.
    if (v.overlay_cache) v.codegen_hash = FenwarpV4::overlay_codegen_config_hash(game);
}

// A has_ flag tells a key the player wrote from one that is absent, and an absent key leaves the
// title's value standing. Both `v` and `o` are changed. Relative paths are anchored on the
// program's folder, so they don't depend on the working folder.
void push_user_settings(const FenwarpV4::UserSettings& s, StartupOptions& o, const char* argv0,
                        StartupValues& v) {
    if (s.has_skip_launcher) v.skip_launcher = s.skip_launcher;
    if (s.has_player_name) v.player_name = s.player_name;
    if (s.has_lobby_url && !s.lobby_url.empty()) v.lobby_url = s.lobby_url;
    // Can override the title in either direction, but push_mod_owned_values clears the flag again
    // when it runs after this.
    if (s.has_auto_skip_fmv) g_host_turbo.auto_skip_fmv = s.auto_skip_fmv ? 1 : 0;
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("fenwarp: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; "
                    "enable the \"Fast Loading (host pacing)\" mod instead. The stale key is "
                    "dropped on the next settings save.\n");
    // Goes into the options with bios_given set, so from here on the settings path looks the same
    // as one from the command line. An empty path is ignored and leaves the options alone.
    if (s.has_bios_path && !o.bios_given && !s.bios_path.empty()) {
        o.bios = anchor_on_exe_dir(argv0, s.bios_path).string();
        o.bios_given = true;
    }
    // Unlike the BIOS path, an empty disc path counts: it clears the title's default disc.
    if (s.has_disc_path && !o.disc) {
        v.configured_disc =
            s.disc_path.empty()
                ? fs::path()
                : normalize_disc_path_for_launch(anchor_on_exe_dir(argv0, s.disc_path));
        v.configured_disc_origin = anchor_on_exe_dir(argv0, "settings.toml").string();
    }
    // Disc numbers start at 1: with three discs, 0 becomes 1 and 7 becomes 3. The roster must not
    // be empty, because std::clamp needs an upper bound no smaller than the lower one.
    if (s.has_disc_selected && !v.disc_roster.empty())
        v.disc_selected =
            std::clamp<int>(s.disc_selected, 1, static_cast<int>(v.disc_roster.size()));
    // Keeps the disc number and the disc path in step for multi-disc games. A saved number picks
    // the path; without one, the path is looked up in the roster and supplies the number. A disc
    // from the command line skips both.
    if (!o.disc && v.disc_roster.size() >= 2) {
        if (s.has_disc_selected) {
            const fs::path chosen =
                resolve_selected_disc(v.disc_roster, v.disc_selected, v.configured_disc);
            // An empty result means no disc to switch to, and an equal one needs no change; in
            // both cases the path and the origin noted above survive.
            if (!chosen.empty() && chosen != v.configured_disc) {
                v.configured_disc = normalize_disc_path_for_launch(chosen);
                v.configured_disc_origin.clear(); // the game's own roster entry
            }
        } else if (const int found = roster_index_for_disc(v.disc_roster, v.configured_disc);
                   found >= 0) {
            // The roster index starts at 0 and the selection at 1, so index 1 is disc 2. A disc
            // outside the roster leaves the number unchanged.
            v.disc_selected = found + 1;
        }
    }
    if (s.has_memcard_dir) v.writable_dir = anchor_on_exe_dir(argv0, s.memcard_dir);
    if (s.has_card1) v.card1 = anchor_on_exe_dir(argv0, s.card1);
    if (s.has_card2) v.card2 = anchor_on_exe_dir(argv0, s.card2);
    if (s.has_enable1) v.enable1 = s.enable1;
    if (s.has_enable2) v.enable2 = s.enable2;
    // Turning it off stops a wheel effect the title's default started.
    if (s.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(s.jogcon_force_feedback);
    if (s.has_multitap_analog) sio_set_multitap_analog(s.multitap_analog ? 1 : 0);
    if (s.has_volume) host_volume_set(s.volume);
}

// Only ever turns analog off; a lock on another pad mode leaves the multitap as it was. It reads
// the session's pad mode, so that must be merged first.
void push_multitap_lock(const StartupValues& v) {
    if (v.pad_mode_locked && v.session.pad_mode == kPadModeDigital) sio_set_multitap_analog(0);
}

void push_controller_locks(const StartupValues& v) {
    // Limits the value to 0..kAxisMax whatever its source, since neither the title's nor any other
    // value is range-checked on its way into `v`.
    controller_anti_deadzone = std::clamp(v.anti_deadzone, 0, kAxisMax);
    g_host_pad_mode.controller_mode_locked = v.pad_mode_locked ? 1 : 0;
}

// Clears the flag whether the title or the player set it, so it has to run after both pushes. The
// line is printed only when there was something to clear.
void push_mod_owned_values(StartupValues&) {
    if (g_host_turbo.auto_skip_fmv) {
        std::printf("fenwarp: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_host_turbo.auto_skip_fmv = 0;
    }
}

// Without the option it changes nothing and succeeds. The paths are set before the `create` test,
// so a call without `create` still redirects the folder, silently and without touching the disk.
// After a failure `v` already holds the new folder, so the caller has to act on the false result.
bool apply_memcard_dir_option(const StartupOptions& o, const char* argv0, StartupValues& v,
                              bool create, std::FILE* err) {
    if (!o.memcard_dir) return true;
    fs::path dir(*o.memcard_dir);
    // Tests the two root parts apart because on Windows "C:cards" and "\cards" are not absolute,
    // yet must not be joined to the program's folder as plain relative paths.
    if (!dir.has_root_name() && !dir.has_root_directory()) dir = exe_dir_from_argv(argv0) / dir;
    // Purely textual: "a/../cards" becomes "cards" without following symbolic links.
    dir = dir.lexically_normal();
    v.writable_dir = dir;
    // Card paths set by the earlier layers would otherwise still point outside the folder named on
    // the command line.
    v.card1.clear();
    v.card2.clear();
    if (!create) return true;
    std::error_code ec;
    // A folder that already exists is not an error, so repeated starts pass.
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(err, "fenwarp: cannot create --memcard-dir %s: %s\n", o.memcard_dir->c_str(),
                     ec.message().c_str());
        return false;
    }
    std::printf("fenwarp: CLI writable-state directory = %s\n", dir.string().c_str());
    return true;
}

// Each switch stands alone: a value that can't be parsed prints a line and leaves the earlier
// choice in force, without stopping start-up. Resolution, dynamic mode and floor go to env_ fields
// beside the live ones, while supersampling, antialiasing and the frame-generation method
// overwrite the value directly.
void push_video_env(StartupValues& v) {
    static constexpr const char* kIrWords =
        "native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines";
    HostResolution& h = g_host_resolution;
    if (const auto env = fenwarp_switch::PSX_INTERNAL_RESOLUTION()) {
        const char* text = env->c_str();
        int code = 0;
        if (psx_ir_parse(text, &code))
            h.env_code = code;
        else
            std::printf("fenwarp: PSX_INTERNAL_RESOLUTION=%s not understood (%s)\n", text,
                        kIrWords);
    }
    if (const auto env = fenwarp_switch::PSX_SUPERSAMPLE()) {
        const char* text = env->c_str();
        const int milli = psx_ss_parse_milli(text);
        // Zero is the parser's sign for text it can't use, so it is never stored as a factor.
        if (milli != 0)
            h.supersample = milli;
        else
            std::printf("fenwarp: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", text);
    }
    if (const auto env = fenwarp_switch::PSX_AA_MODE()) {
        const char* text = env->c_str();
        const std::string word = text;
        // One chain sets both the host's override and v.post_aa, which must agree: off gives 0,
        // fxaa 1, fxaa_hq 2. The words are matched exactly, so "FXAA" is refused.
        if (word == "off" || word == "fxaa" || word == "fxaa_hq")
            g_host_aa_override = v.post_aa = word == "off" ? 0 : word == "fxaa" ? 1 : 2;
        else
            std::printf("fenwarp: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", text);
    }
    // An explicit "off" stores 0, which differs from an unset switch: that one doesn't touch the
    // field at all.
    if (const std::optional<bool> on = fenwarp_switch::PSX_DYNRES()) h.env_dynres = *on ? 1 : 0;
    if (const auto env = fenwarp_switch::PSX_DYNRES_MIN()) {
        const char* text = env->c_str();
        int code = 0;
        if (psx_ir_parse(text, &code))
            h.env_floor = code;
        else
            std::printf("fenwarp: PSX_DYNRES_MIN=%s not understood (%s)\n", text, kIrWords);
    }
    if (const auto env = fenwarp_switch::PSX_FRAME_GEN_METHOD()) {
        const char* text = env->c_str();
        const std::string word = text;
        // Replaces the title's method: reprojection is 1, redraw 0. An empty value counts as unset
        // and prints nothing, unlike the switches above.
        if (word == "reprojection" || word == "redraw")
            g_host_frame.frame_generation_method = word == "reprojection" ? 1 : 0;
        else if (!word.empty())
            std::fprintf(stderr, "fenwarp: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n",
                         text);
    }
}

// Worked out on each call, so a folder set later by --memcard-dir applies to every call after it;
// a result kept from before would be stale.
std::filesystem::path writable_folder(const StartupValues& v, const char* argv0) {
    return v.writable_dir.empty() ? exe_dir_from_argv(argv0) : v.writable_dir;
}
