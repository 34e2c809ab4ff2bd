// Session set-up after the launcher: BIOS, renderer, devices, disc, cards, window, audio, the
// host frame, the BIOS plan and the CPU; then the guest runs until it stops.
#include "startup/startup_session.h"
#include "config/config_ir_presets.h"
#include "debug/debug_freeze_watchdog.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_audio_step.h"
#include "host/host_disc_tray.h"
#include "host/host_frame.h"
#include "host/host_input_map.h"
#include "host/host_keymap.h"
#include "host/host_look.h"
#include "host/host_mod_present.h"
#include "host/host_pad_mode.h"
#include "host/host_pad_sample.h"
#include "host/host_players.h"
#include "host/host_present.h"
#include "host/host_resolution.h"
#include "host/host_turbo.h"
#include "host_base/host_netpad.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_game_options.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_savestate_scope.h"
#include "mods/api/mod_func_override.h"
#include "mods/api/mod_host_enh.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/api/mod_texture_banks.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/content/text_xlate.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_mod_debug_request.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_starvation.h"
#include "psx/core/psx_timers.h"
#include "psx/geometry/pgxp.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gr_backend.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/sdl_audio.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_shadow.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/api/savestate_session.h"
#include "savestate/api/savestate_slots.h"
#include "startup/startup_bios_choice.h"
#include "startup/startup_bios_match.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_end.h"
#include "startup/startup_exit.h"
#include "startup/startup_guest_setup.h"
#include "startup/startup_load_slot.h"
#include "startup/startup_main.h"
#include "startup/startup_netplay.h"
#include "startup/startup_paths.h"
#include "util/util_heap_table.h"
#include "vr/host_openxr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// MIPS reset address, where the BIOS ROM shows in the uncached segment. session_setup_and_run puts
// it in the program counter, so a session starts with the BIOS and not with the game's own entry.
constexpr uint32_t kResetVector = 0xBFC00000;
// Bit 22 of the COP0 status register. While it is set, exceptions go to the vectors in ROM, which
// is needed until the BIOS has written its own handlers to RAM. The interrupt-enable bit is left
// at 0.
constexpr uint32_t kBootStatus = 0x00400000; // boot exception vectors
constexpr int kOpenGlMaxScale = 32;
constexpr int kOtherMaxScale = 4;
// Resolution requests share one integer: a positive value is a count of lines, 0 means nothing was
// asked for, and these negative codes stand for a size that depends on the display.
constexpr int kCodeDisplay = -1;
constexpr int kCodeAutomatic = -2;
constexpr double kMilli = 1000.0;
constexpr size_t kLabelBytes = 32;
// Index into the words filled by psx_pgxp_session_arm. arm_pgxp reads words 0 to 2 by number:
// geometry correction, perspective texturing and CPU mode.
constexpr int kPgxpPlanCulling = 3;
// Used when the environment gives a number below 1; an unset variable leaves the frame settings as
// they are.
constexpr int kDefaultPresentSlots = 3;
constexpr int kDefaultRenderFrames = 2;
// Number of sessions that got past the BIOS-selection and disc checks. It goes up in the middle of
// session_setup_and_run, so its meaning depends on the place: during the reset, above 0 means an
// earlier session ran; after the increment, 1 is the first session and above 1 a later one.
int s_emu_session = 0;

const char* renderer_word(int renderer) {
    switch (renderer) {
    case 0:
        return "software";
    case 2:
        return "vulkan";
    default:
        return "opengl";
    }
}

// Load turbo as the plugins asked: off unless a mod chose load acceleration. The audio sink is the
// title's opt-in, or on for a mod's multiplied rate, so an earlier session's mods do not leave it
// on.
void apply_mod_load_acceleration() {
    const HostModLoadRequests& r = host_mod_load_requests();
    g_host_audio_sink.turbo_audio_sink_enabled = g_host_audio_sink.turbo_audio_sink_config_enabled;
    // Called for a negative multiplier too, so the turbo state is set for this session whether or
    // not a mod asked for anything.
    load_turbo_session_start(r.load_multiplier, r.load_release_frames);
    // Negative means no request, 0 means uncapped. The sink is forced on from 2 upward: with 4 it
    // is switched on and 4x is logged, while with 0 or 1 it stays at the title's configured value.
    if (r.load_multiplier < 0) return;
    if (r.load_multiplier > 1) g_host_audio_sink.turbo_audio_sink_enabled = 1;
    if (r.load_multiplier > 0)
        std::printf("fenwarp: mod selected %dx load acceleration (%d release frames)\n",
                    r.load_multiplier, r.load_release_frames);
    else
        std::printf("fenwarp: mod selected uncapped load acceleration (%d release frames)\n",
                    r.load_release_frames);
}

// The devices' statistics describe one session; the precision layer's and the renderer's counters
// count for the whole process and are left alone.
void clear_device_stats() {
    psx_core_stats_clear();
    gpu_stats_clear();
    sio_stats_clear();
}

// Plugins and the save-state scope for the new session; false after a line on standard error.
bool session_reset_and_activate(StartupValues& v, bool netplay) {
    clear_device_stats();
    heap_table_make_startup_resident();
    mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    psx_audio_sync_set_enabled(0);
    present_session_reset();
    host_presentation_session_start();
    // The plugins file their requests afresh: card codec, debug server, the title's rewind and
    // save-state blocks, resolution, look, precision and immediate selectors (the input state was
    // reset before the mods' commit).
    memcard_set_extension_codec(nullptr, nullptr);
    debug_server_request(0);
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    psx_mod_internal_resolution_reset();
    // The session counter has not been raised yet for this run, so it is 0 on the first pass and
    // the later-session part of the reset is skipped.
    if (!session_reset_mod_display(s_emu_session > 0)) {
        std::fprintf(stderr, "fenwarp: cannot reset enhancement resources at session start\n");
        return false;
    }
    gpu_ws_set_local_view_only(netplay && FenwarpV4::mod_runtime_netplay_view_active() ? 1 : 0);
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    // The dividing point of this function. Plugins file their requests during this call, so the
    // resets must stand above it, or they would wipe the new requests, and the code that reads the
    // requests must stand below it.
    mod_runtime_activate_plugins();
    // Activation has no return value; failure is a stored message, and null means it succeeded.
    if (const char* error = mod_runtime_activation_error()) {
        std::fprintf(stderr, "fenwarp: %s\n", error);
        return false;
    }
    // Written back into the values because the audio device is opened much later, from v, and has
    // to use the adjusted length.
    v.audio_buffer_ms = psx_audio_sync_target(v.audio_buffer_ms);
    // The plugins may have added function overrides while they activated.
    func_override_install();
    // Checked after activation because the selectors are chosen by the plugins;
    // psx_mod_immediate_begin_session was told above whether this is a match.
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "fenwarp: immediate-selector enhancements are offline-only\n");
        return false;
    }
    std::string scope, error;
    // The second call is reached only with a scope that was built successfully. On either failure
    // the scope is set to "invalid", so that the scope of an earlier session does not stay in
    // force.
    if (!FenwarpV4::mod_runtime_savestate_scope(scope, &error) ||
        !savestate_set_content_scope(scope.c_str())) {
        savestate_set_content_scope("invalid");
        std::fprintf(stderr, "fenwarp: cannot establish save-state scope: %s\n", error.c_str());
        return false;
    }
    if (!session_netplay_mods_allowed(netplay)) return false;
    session_netplay_mod_aspect(netplay);
    apply_mod_load_acceleration();
    return true;
}

// The session's internal resolution: the mods' request over the title's, the environment over
// both, turned into the output scale the back end can draw (at most 32 for OpenGL, 4 otherwise).
// Returns the factor asked for before that cap.
int set_output_scale(StartupValues& v, bool netplay, bool dual_raster) {
    session_internal_resolution();
    push_video_env(v);
    HostResolution& h = g_host_resolution;
    // Counted in thousandths: 1500 is printed as 1.5x.
    const int supersample = display_supersample(nullptr);
    if (supersample != kSupersampleOff && h.supersample_disable_at_lines <= 0)
        std::printf("fenwarp: supersample %.3gx on the internal-resolution target\n",
                    supersample / kMilli);
    // Must come before h.scale is read below, and after the mods', title's and environment's
    // requests have been gathered.
    apply_internal_resolution(match_display_px_h(nullptr));
    const int backend = gr_backend();
    // Depends on the back end chosen by session_select_renderer, which therefore has to run first.
    // A request for 8 stays 8 on OpenGL and becomes 4 elsewhere; a scale of 0 or less is raised to
    // 1.
    const int cap = backend == 1 ? kOpenGlMaxScale : kOtherMaxScale;
    const int requested = std::max(1, h.scale);
    int factor = requested;
    if (factor > cap) {
        std::printf("fenwarp: supersampling %dx clamped to %dx (%s maximum)\n", factor, cap,
                    backend == 2 ? "vulkan" : "software");
        factor = cap;
    }
    // The cap is applied first and the match rule second, so a match without a dual raster ends at
    // 1 whatever was asked for.
    gr_set_scale(session_netplay_scale(factor, netplay, dual_raster));
    // Under netplay only a dual raster's presentation follows the factor.
    h.scale_applies = !netplay || dual_raster;
    // Read back from the back end instead of reusing the factor, so both shared fields hold the
    // scale really in effect. Later steps, such as the geometry-correction hint and the
    // supersampling line, depend on it.
    g_host_session.video_scale = std::max(1, gr_scale());
    h.scale = g_host_session.video_scale;
    // The value before the cap and the match rule: with 8 asked for on the software back end this
    // returns 8 while h.scale is at most 4. session_open_window needs the request itself to decide
    // on a high-density window.
    return requested;
}

// The internal-resolution request in words: a mod's, else the environment's, else the title's.
void log_internal_resolution(const StartupValues& v, int requested) {
    // The first non-zero source wins. With no mod request, 1080 from the environment and 720 from
    // the title, the line reports 1080; with all three at 0 nothing is printed.
    int request = static_cast<int>(psx_mod_internal_resolution_request());
    if (request == 0) request = g_host_resolution.env_code;
    if (request == 0) request = v.internal_resolution;
    if (request == 0) return;
    char lines[kLabelBytes];
    // A request without a known label is written as a line count into the local buffer. The
    // longest int with " lines" takes 17 characters, so 32 bytes are enough.
    const char* label = psx_ir_label_for(request);
    if (label == nullptr) {
        std::snprintf(lines, sizeof lines, "%d lines", request);
        label = lines;
    }
    const int reference = resolution_reference_lines();
    // A display-dependent request cannot be turned into a factor before the window exists, so a
    // factor still below 2 is reported as yet to be measured and not as a result.
    if ((request == kCodeDisplay || request == kCodeAutomatic) && requested < 2)
        std::printf("fenwarp: internal resolution %s (reference %d lines): measured when the game "
                    "window opens\n",
                    label, reference);
    else
        std::printf("fenwarp: internal resolution %s (reference %d lines): %dx requested\n", label,
                    reference, requested);
}

// Precision geometry for the session: the title's choices, the mods' requests and the
// environment, then the renderer's PGXP drawing switches with their environment overrides.
void arm_pgxp(const StartupOptions& o, StartupValues& v) {
    // A copy, so that setting the netplay flag here does not change the stored configuration.
    // Three of the stored fields are replaced below by the plan's results.
    PgxpSessionConfig config = v.pgxp;
    config.netplay = o.netplay.enabled != 0 ? 1 : 0;
    int32_t plan[kPgxpPlanWords] = {};
    psx_pgxp_session_arm(plan, &config, nullptr);
    // Depends on the look, so set_host_look has to run before this function. Bloom that needs
    // depths turns geometry correction on even when the plan left it off.
    const bool for_bloom = host_look_bloom_depths() != 0;
    if (for_bloom) plan[0] = 1;
    v.pgxp.geometry_correction = plan[0];
    v.pgxp.perspective_texturing = plan[1];
    v.pgxp.cpu_mode = plan[2];
    // Stands before the early return, so the renderer's switches are set for this session even
    // when both precision features are off.
    session_apply_render_settings(v);
    const bool geometry = plan[0] != 0, texture = plan[1] != 0;
    if (!geometry && !texture) return;
    std::printf("fenwarp: geometry correction %s, perspective texturing %s%s%s%s%s\n",
                geometry ? "on" : "off", texture ? "on" : "off",
                plan[kPgxpPlanCulling] != 0 ? ", precise culling" : "",
                config.mod_only ? " (PGXP mod)" : "", for_bloom ? " (for bloom)" : "",
                geometry && g_host_session.video_scale < 2
                    ? " (needs an internal resolution of 2x or more to be visible)"
                    : "");
}

// Rewind as the player chose it: the Rewind enhancement, with its own depth and interval, or
// the launcher's rewind setting.
SavestateRewindPrefs session_rewind_prefs(const StartupValues& v) {
    // The enhancement replaces the launcher's setting as a whole: its depth and interval are not
    // mixed with the launcher's, and rewind is enabled even if the launcher had it off.
    if (g_host_look.rewind != 0)
        return {1, static_cast<unsigned>(g_host_look.rewind_depth),
                static_cast<unsigned>(g_host_look.rewind_interval)};
    return {v.session.rewind ? 1 : 0, static_cast<unsigned>(v.session.rewind_depth),
            static_cast<unsigned>(v.session.rewind_interval)};
}

// The title's look with the enhancement plugins' requests over it, and the appliers that redo it
// when a plugin's options change while the game runs.
void set_host_look(StartupValues& v) {
    // Fills g_host_look from the title and the plugins. The copies below must follow it, and later
    // steps rely on them: the texture filter, the screen-colour model and the SPU shadow.
    session_host_look();
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
    v.texture_filter = g_host_look.texture_filter;
    g_host_session.video_screen = g_host_look.screen_kind;
    g_host_session.audio_spu_hq = g_host_look.enhanced_audio;
    if (const auto text = fenwarp_switch::PSX_PRESENT_THREAD_SLOTS()) {
        const int slots = int_saturating(*text);
        // 5 is taken as 5, while 0 or a negative number becomes 3.
        g_host_frame.present_thread_slots = slots < 1 ? kDefaultPresentSlots : slots;
    }
    if (const auto text = fenwarp_switch::PSX_RENDER_THREAD_FRAMES()) {
        const int frames = int_saturating(*text);
        g_host_frame.render_thread_frames = frames < 1 ? kDefaultRenderFrames : frames;
    }
    int32_t scanlines = g_host_look.scanlines;
    float strength = g_host_look.scanline_strength;
    // The switch overrides the look in both directions and leaves the strength alone, which has
    // its own variable.
    if (const std::optional<bool> on = fenwarp_switch::PSX_SCANLINES()) scanlines = *on ? 1 : 0;
    if (const std::optional<double> env = fenwarp_switch::PSX_SCANLINE_STRENGTH()) {
        const double value = *env;
        // A strength outside 0 to 1 is ignored, not clamped: 0.4 replaces the look's value, 1.5
        // leaves it. NaN fails both comparisons and is ignored as well.
        if (value >= 0.0 && value <= 1.0) strength = static_cast<float>(value);
    }
    gl_renderer_set_scanlines(scanlines, strength);
}

// Player slot 1 from the settings: its source from the controller text, the pad mode (a mod's
// override first) and the dead zone; the port's pad profile follows.
void init_player_one(const StartupValues& v, bool netplay) {
    // -1 means that no mod overrides the mode, in which case the player's own pad mode is used.
    const int32_t override_mode = g_host_pad_mode.mod_controller_mode_override[0];
    const SessionSettings& now = v.session;
    player_input_fill(g_players[0], now.controller,
                      override_mode != -1 ? override_mode : now.pad_mode, -1,
                      std::clamp(now.deadzone, 0, kAxisMax));
    // Every peer starts a match from the same pad state.
    if (netplay) {
        // The return skips the local profile below; applying it would give peers different pad
        // states according to their own settings.
        sio_netplay_canonicalize_session_pads();
        return;
    }
    const int profile = assert_sio_pad_profile(0, dev_any_input_enabled());
    // The profile matters in the other branch: there the pad is analog exactly when the profile is
    // kPadModeAnalog, and its four stick values start at the centre.
    if (live_pad_mode(0))
        sio_reset_dualshock(0);
    else
        sio_set_pad_analog(0, profile == kPadModeAnalog, kStickCentre, kStickCentre, kStickCentre,
                           kStickCentre);
}

// The serial port is initialised before player one's pad is set up on it. In the other order,
// sio_init would run over a pad that had already been configured.
void init_devices(const StartupValues& v, bool netplay) {
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    init_player_one(v, netplay);
    // The flag was copied from the look by set_host_look, which must therefore run before the
    // devices are initialised.
    spu_shadow_set_enabled(g_host_session.audio_spu_hq);
    if (g_host_session.audio_spu_hq)
        std::printf("fenwarp: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
}

// The display aspect of the presented picture (a wide one engages widescreen when the game
// starts) and its screen-colour model.
void set_display_look() {
    gl_renderer_set_display_aspect(g_host_session.video_aspect_num,
                                   g_host_session.video_aspect_den);
    vk_renderer_set_display_aspect(g_host_session.video_aspect_num,
                                   g_host_session.video_aspect_den);
    // Cross-multiplied to compare with 4:3 without division: 16:9 gives 48 against 36 and counts
    // as different, 8:6 gives 24 against 24 and does not. A shape narrower than 4:3 also takes
    // this branch.
    if (g_host_session.video_aspect_num * 3 != g_host_session.video_aspect_den * 4) {
        g_host_session.ws_engaged = 1;
        // This test picks which line is logged; ws_engaged is 1 in both cases.
        if (ws_gameplay_recognisable() == 0 && g_host_session.ws_anchor_addr == 0)
            // Nothing can ever tell the engine that the game is in play: it never widens.
            std::printf("fenwarp: widescreen %d:%d not engaged: the game's configuration gives "
                        "the widescreen engine no way to tell gameplay (gameplay state, GTE game "
                        "mode, full 2D or sprite tags), so the picture stays 4:3 with bars\n",
                        g_host_session.video_aspect_num, g_host_session.video_aspect_den);
        else
            std::printf("fenwarp: widescreen %d:%d (%s%s%s; engages at game entry)\n",
                        g_host_session.video_aspect_num, g_host_session.video_aspect_den,
                        g_host_session.ws_native_wide ? "native-wide, present 1:1"
                                                      : "GTE X-squash + stretched present",
                        g_host_session.ws_anchor_addr != 0 ? " + sprite tags" : "",
                        g_host_session.ws_hud_sprt != 0 ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(static_cast<uint32_t>(g_host_session.video_screen));
}

// The lines that sum up the output scale and filtering, then the screen-colour model.
void log_output_look(const StartupValues& v) {
    if (g_host_session.video_scale > 1 || v.texture_filter != 0)
        std::printf("fenwarp: supersampling %dx (antialiasing %s, texture filter %s)\n",
                    g_host_session.video_scale, v.antialiasing ? "on" : "off",
                    v.texture_filter != 0 ? "bilinear" : "nearest");
    // Indexed by the screen kind. Kind 0 is the plain picture and prints nothing, 2 prints
    // "composite", and a kind past the end of the table is skipped by the bounds test.
    static constexpr const char* kModels[] = {"raw", "crt", "composite", "trinitron"};
    if (g_host_session.video_screen > 0 &&
        g_host_session.video_screen < static_cast<int>(std::size(kModels)))
        std::printf("fenwarp: screen-colour model %s\n", kModels[g_host_session.video_screen]);
}

// A port asked for on the command line while the server stays off: say how to switch it on, or the
// player waits on a port nothing listens to.
void report_debug_port_unserved(int cli_port) {
    int listening = 0;
    // Asks for the real state, so this has to run after init_cards, where the request to start the
    // server is applied.
    debug_server_get_status(&listening, nullptr, nullptr);
    const std::optional<std::string> on = fenwarp_switch::PSX_DEBUG_SERVER();
    // A negative port means the option was not given. With the variable already at "1" the advice
    // would be pointless, so nothing is said even if the server is not listening.
    if (cli_port < 0 || listening || (on && *on == "1")) return;
    std::fprintf(stderr,
                 "fenwarp: --debug-port %d ignored: the debug server is off; set "
                 "PSX_DEBUG_SERVER=1 in the environment to switch it on\n",
                 cli_port);
}

void init_cards(const StartupValues& v, const char* argv0) {
    const fs::path folder = writable_folder(v, argv0);
    // These strings must outlive memcard_init_slots, because the slot table holds pointers into
    // them. An empty path is passed as null, which keeps "no path given" apart from a path.
    const std::string card1 = v.card1.string(), card2 = v.card2.string();
    const MemcardSlotChoice slots[2] = {{card1.empty() ? nullptr : card1.c_str(), v.enable1},
                                        {card2.empty() ? nullptr : card2.c_str(), v.enable2}};
    memcard_init_slots(folder.c_str(), slots);
    debug_server_apply_request(static_cast<unsigned short>(v.session.debug_port));
    // Exit handlers last for the whole process, so registering them again in a later session would
    // run them twice. They run in reverse order: game options are saved first, then the memory
    // cards are flushed.
    if (s_emu_session == 1) {
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
        session_exit_set_before_relaunch(game_options_save_now);
        freeze_heartbeat_start("psx-runtime");
    }
    // An entry of 0 means the game's entry address is not known, so there is no range to set.
    if (v.entry != 0) fntrace_set_game_range(v.entry, 0);
}

// Gathers the settings into a request and lets apply_bios_hle_plan decide what this BIOS image can
// support. The rest reports the plan, including a requested shortcut that had to be dropped.
void plan_bios_hle(const StartupValues& v, const PsxBiosBackend* backend) {
    PsxBiosHleRequest request{};
    request.bios_hle = v.session.bios_hle;
    request.bios_hle_keep_intro = v.session.bios_hle_keep_intro;
    request.fast_boot = v.session.fast_boot;
    request.game_entry_known = v.entry != 0;
    const PsxBiosHlePlan plan = apply_bios_hle_plan(backend, request);
    const char* image = backend->image->image_id ? backend->image->image_id : "?";
    if (plan.call_hle_unavailable)
        std::printf("fenwarp: bios_hle kernel-call tier unavailable on %s (no DeliverEvent "
                    "anchor); kernel calls stay LLE\n",
                    image);
    if (plan.boot_skip_unavailable)
        std::printf("fenwarp: BIOS boot-skip unavailable on %s (no shell entry anchor); playing "
                    "the real intro\n",
                    image);
    std::printf("fenwarp: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                plan.boot_skip ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

} // namespace

SessionRenderer session_select_renderer(const StartupOptions& o, bool netplay) {
    SessionRenderer r;
    r.renderer = o.headless_opengl ? 1 : g_session_settings.renderer;
    // Tested before any shared state is touched, so a refusal leaves the back end and the netplay
    // flags as they were.
    if (netplay && psx_mod_netplay_renderer_allowed(r.renderer) == 0) {
        std::fprintf(stderr, "fenwarp: this title's netplay profile requires OpenGL retained "
                             "textures; select the OpenGL renderer\n");
        r.refused = true;
        return r;
    }
    // Offline, Vulkan turns into OpenGL here. In a match the value 2 passes through and ends as
    // software further down.
    if (r.renderer == 2 && !netplay) {
        std::printf("fenwarp: Vulkan renderer is not available in this build "
                    "(PSX_ENABLE_VULKAN=OFF); using OpenGL instead.\n");
        r.renderer = 1;
    }
    // Cleared for offline sessions too, so that an earlier match's dual raster does not carry over
    // into this one.
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    if (netplay) {
        // A match simulates on the software rasteriser at 1x; OpenGL may only present it.
        if (r.renderer == 1) {
            // The back end is OpenGL, yet the simulation stays in software. Both the returned flag
            // and the renderer's own dual switch are needed: session_netplay_scale checks the two
            // together.
            r.dual_raster = true;
            gl_renderer_set_cpu_auth_dual(1);
            gr_set_backend(1);
            std::printf("fenwarp: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; "
                        "no FBO readback)\n");
            std::printf("fenwarp: renderer backend requested: opengl (netplay dual-raster)\n");
            return r;
        }
        if (r.renderer == 2)
            std::printf("fenwarp: netplay — Vulkan present not yet CPU-auth; using software window "
                        "(was vulkan)\n");
        r.renderer = 0;
        gr_set_backend(0);
        std::printf("fenwarp: renderer backend requested: software (netplay sim)\n");
        return r;
    }
    const bool plain_headless = o.headless && !o.headless_opengl;
    // A headless run without a context draws in software whatever is configured. r.renderer still
    // holds the configured number, which the log line names.
    gr_set_backend(plain_headless ? 0 : r.renderer);
    std::printf("fenwarp: renderer backend requested: %s%s\n", renderer_word(r.renderer),
                o.headless_opengl                   ? " (hidden context)"
                : plain_headless && r.renderer != 0 ? " (headless)"
                                                    : "");
    return r;
}

void session_apply_texture_filter(StartupValues& v) {
    // The environment replaces the value in v even when a mod has chosen a filter, but the
    // renderer is left alone then. A negative mod choice means none; 0 is a real choice, nearest.
    if (const auto filter = fenwarp_switch::PSX_TEXTURE_FILTER())
        v.texture_filter = int_saturating(*filter);
    if (g_host_mod_present_choice.mod_texture_filter < 0) gr_set_texture_filter(v.texture_filter);
}

void session_apply_render_settings(const StartupValues& v) {
    // For the numeric settings: the environment's number if there is one, else the configured one.
    // The on/off settings use value_or directly.
    const auto number = [](const std::optional<int64_t>& value, int configured) {
        return value ? int_saturating(*value) : configured;
    };
    gl_renderer_set_pgxp_depth(fenwarp_switch::PSX_PGXP_DEPTH().value_or(v.pgxp_depth_buffer));
    gl_renderer_set_pgxp_color_perspective(
        fenwarp_switch::PSX_PGXP_COLOR().value_or(v.pgxp_color_correction));
    gl_renderer_set_pgxp_seam(number(fenwarp_switch::PSX_PGXP_SEAM(), v.pgxp_seam));
    gl_renderer_set_fmv_chroma_smoothing(
        fenwarp_switch::PSX_FMV_CHROMA().value_or(v.fmv_chroma_smoothing));
    gl_renderer_set_texture_lod(number(fenwarp_switch::PSX_TEXTURE_LOD(), v.texture_lod ? 1 : 0),
                                number(fenwarp_switch::PSX_ANISO(), v.anisotropy));
    gl_renderer_set_accurate_blending(
        fenwarp_switch::PSX_ACCURATE_BLENDING().value_or(v.accurate_blending));
    const std::optional<double> threshold = fenwarp_switch::PSX_PGXP_DEPTH_THRESHOLD();
    gl_renderer_set_pgxp_depth_threshold(threshold ? static_cast<float>(*threshold)
                                                   : v.pgxp_depth_threshold);
    gl_renderer_set_texture_window_batching(
        fenwarp_switch::PSX_GL_TEXWIN_BATCH().value_or(v.texture_window_batching));
}

int session_netplay_scale(int factor, bool netplay, bool dual_raster) {
    if (!netplay) return factor;
    // With a factor of 4, an offline session gets 4, a dual-raster match gets 4 for its
    // presentation, and other matches get 1 so that peers simulate at the same scale.
    if (dual_raster && gl_renderer_cpu_auth_dual() != 0) {
        if (factor > 1)
            std::printf("fenwarp: netplay GL present supersampling %dx (SW authority stays 1x)\n",
                        factor);
        return factor;
    }
    if (factor > 1)
        std::printf("fenwarp: netplay sim supersampling clamped to 1x (settings %dx kept for "
                    "offline)\n",
                    factor);
    return 1;
}

void session_reset_video_state() {
    psx_video_state_reset();
    g_host_openxr.g_openxr_ready_execution_generation =
        openxr_ready_next_serial(g_host_openxr.g_openxr_ready_execution_generation);
    // Drops the previous session's resolver. This has to run before session_mount_disc, which sets
    // up the drive for the new disc.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_disc_tray_reset_session();
}

void session_reset_guest_depths() {
    g_dispatch.g_debug_current_func_addr = 0;
    g_memory_bus.g_guest_last_store_addr = 0;
    g_dirty_ram.g_call_unit_depth = 0;
    g_dispatch.g_psx_dispatch_depth = 0;
}

bool session_reset_mod_display(bool later_session) {
    // Before the first session these are left alone, so a RAM size or texture-bank request made
    // earlier in start-up survives until it is used.
    if (later_session) {
        psx_ram_reset_size_request();
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    psx_mod_set_native_wide_projection_correction(0);
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_set_guest_cycle_scale_gate(0);
    psx_pgxp_session_reset();
    psx_host_enh_reset();
    render_pass_reset_session();
    // The plugins' guest memory is not started if the texture banks fail, and the caller ends the
    // session on either failure.
    return mod_texture_banks_begin_session(0) != 0 && psx_mod_memory_begin_session(0) != 0;
}

int session_setup_and_run(const StartupOptions& o, StartupValues& v, const fs::path& disc_choice,
                          const char* argv0) {
    const bool netplay = o.netplay.enabled != 0;
    if (!session_reset_and_activate(v, netplay)) {
        SDL_Quit();
        return 1;
    }
    text_xlate_set_language(v.session.language.c_str());
    // The command line's renderer, merged into the session's settings, is kept over a mod's.
    if (o.renderer != RendererChoice::none) g_session_settings.renderer = v.session.renderer;
    const std::string& title = v.session.window_title;
    apply_memcard_dir_option(o, argv0, v, false, stderr);

    const fs::path bios = resolve_bios_for_runtime(o.bios, argv0, o.bios_given);
    // An empty path is the sign that no BIOS could be found or was chosen.
    if (bios.empty()) {
        std::fprintf(stderr, "fenwarp: no BIOS selected; exiting.\n");
        return 1;
    }
    const std::string disc = disc_choice.empty() ? std::string() : session_disc_path(disc_choice);
    session_reset_video_state();
    std::string refusal;
    // An empty choice is allowed and means running the BIOS without a disc, so there is nothing to
    // compare.
    if (!disc_choice.empty() &&
        !FenwarpV4::required_original_disc_matches(disc_choice.string(), &refusal)) {
        std::fprintf(stderr, "fenwarp: %s\n", refusal.c_str());
        return 1;
    }
    // Placed after the BIOS selection and disc checks, so a launch refused by them does not count
    // as a session and the once-per-process work in init_cards still happens on the next one.
    ++s_emu_session;
    std::printf("fenwarp runtime: loading BIOS from %s%s\n", bios.string().c_str(), "");
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    present_session_reset();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    session_reset_guest_depths();
    // The image is checked before memory_init loads it, so a rejected BIOS does not reach guest
    // memory.
    if (!validate_bios_for_launch(bios)) {
        std::fprintf(stderr, "fenwarp: BIOS activate failed for %s%s\n", bios.string().c_str(), "");
        return 1;
    }
    memory_init(bios.c_str());
    const PsxBiosBackend* backend = bios_backend_for_file(bios, nullptr, nullptr);

    // Comes before the output scale, because the cap and the match rule both depend on the
    // selected back end.
    const SessionRenderer chosen = session_select_renderer(o, netplay);
    if (chosen.refused) return 1;
    const int renderer = chosen.renderer;
    gpu_init();
    const int requested_scale = set_output_scale(v, netplay, chosen.dual_raster);
    // From here the order matters: the scale is already known for the geometry-correction hint,
    // and the look must be in place before the texture filter, PGXP, screen colour and SPU steps
    // read it.
    set_host_look(v);
    session_apply_texture_filter(v);
    arm_pgxp(o, v);
    set_display_look();
    log_internal_resolution(v, requested_scale);
    log_output_look(v);
    init_devices(v, netplay);
    if (!session_mount_disc(v, disc, argv0)) return 1;
    init_cards(v, argv0);
    report_debug_port_unserved(o.debug_port);

    if (o.headless) {
        // Headless runs pump their audio without a device; the hidden context comes after.
        sdl_audio_startup(true, v.audio_buffer_ms);
        if (o.headless_opengl) {
            if (!session_open_hidden_gl(netplay || chosen.dual_raster)) return 1;
        } else {
            std::printf("fenwarp: headless frontend enabled\n");
        }
    } else if (!session_open_window(o, v, title, renderer, requested_scale, argv0)) {
        return 1;
    }
    if (!session_netplay_texture_banks_ok(netplay)) return 1;
    gpu_set_vblank_callback(sdl_vblank_present);
    // A copy, because the options are read-only here and session_start_netplay takes a
    // configuration it may change.
    PsxNetplayConfig net = o.netplay;
    if (!session_start_netplay(net, v, disc)) return 1;

    // Static because its address is handed to the memory, interrupt, debug-server, netplay and
    // self-check code below. The same object serves later sessions, which is why it is initialised
    // again each time.
    static CPUState cpu;
    psx_cpu_state_init(&cpu);
    psx_icache_reset();
    plan_bios_hle(v, backend);
    // Set after psx_cpu_state_init, which would otherwise overwrite the start address and the
    // status register.
    cpu.pc = kResetVector;
    cpu.cop0[PSX_COP0_SR] = kBootStatus;
    load_host_keymap(argv0);
    // Save states and rewind are tied to the game's entry address, so without one neither is set
    // up.
    if (v.entry != 0) {
        // Only a roster of two or more discs names its slots after the disc in the drive.
        const int roster_disc = cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0;
        const SavestateRewindPrefs rewind = session_rewind_prefs(v);
        g_rewind_enabled = rewind.enabled;
        savestate_session_setup(writable_folder(v, argv0).c_str(), v.entry, backend, roster_disc,
                                rewind);
    }
    stage_env_load_slot();
    // The memory and interrupt code work on the CPU's own status and cause registers through these
    // pointers, so they must be bound before the guest executes.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    psx_netplay_bind_guest_saves();
    debug_server_set_cpu(&cpu);
    psx_netplay_bind_cpu(&cpu);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), v.entry);
    std::printf("fenwarp runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("fenwarp: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    // Pushes the start-up lines out before the guest takes over; with output going to a pipe or a
    // file they could otherwise sit in the buffer.
    std::fflush(stdout);
    parity_trace_arm_from_env();

    // Both conditions are needed: a request to return counts only if the match was started from
    // the lobby. It is a lambda because the answer can change while the guest runs.
    const auto lobby_return = [] {
        return psx_return_to_lobby_requested() && g_host_session.netplay_from_lobby;
    };
    // The counter was raised above, so a value over 1 marks a later session, which also reports
    // its admission. If the barrier fails or a return is pending, the guest does not run and
    // control goes straight to the ending.
    if (session_netplay_start_barrier(s_emu_session > 1) && !lobby_return())
        psx_scheduler_run(&cpu);
    // Asked again after the run, since the request may have come during play. This ending keeps
    // the lobby; otherwise the normal end supplies the exit code from the CPU's final state.
    if (lobby_return()) return session_lobby_return_end();
    return session_normal_end(cpu);
}
