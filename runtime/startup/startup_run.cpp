// The start-up sequence in its fixed order, up to the session set-up.
#include "config/config_game_options.h"
#include "host/host_game_mode.h"
#include "host/host_pad_sample.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "launcher/launcher_session.h"
#include "mod_runtime/mod_game_options.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_plugin_audit.h"
#include "overlay/codegen_host/codegen_host.h"
#include "platform/platform_fs.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_signals.h"
#include "platform/platform_switch_read.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_crash.h"
#include "psx_mod_plugin.h"
#include "savestate/api/netplay_config.h"
#include "savestate/api/savestate_slots.h"
#include "startup/startup_disc_choice.h"
#include "startup/startup_disc_guard.h"
#include "startup/startup_exit.h"
#include "startup/startup_launcher_disc.h"
#include "startup/startup_launcher_handoff.h"
#include "startup/startup_layers.h"
#include "startup/startup_main.h"
#include "startup/startup_paths.h"
#include "startup/startup_regional.h"
#include "startup/startup_session.h"
#include "startup/startup_worker.h"
#include "util/host_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bytes of buffer for standard output and standard error each, set at the top of fenwarp_main.
constexpr size_t kConsoleBuffer = 512;

// Host pauses are refused while a netplay session runs.
int host_pause_refuse_netplay() {
    return psx_netplay_active() ? 1 : 0;
}

// "--audit-mod-plugins ROOT...": the roots run up to the next argument that begins with "--".
// Only the first occurrence counts; nothing after the audit runs.
bool run_plugin_audit(int argc, char** argv, int& exit_code) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--audit-mod-plugins") != 0) continue;
        std::vector<fs::path> roots;
        // "--audit-mod-plugins a b --headless c" gives the roots a and b. With no root after the
        // option the audit still runs, on an empty list.
        for (int j = i + 1; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j)
            roots.emplace_back(argv[j]);
        exit_code = FenwarpV4::mod_print_plugin_audit(roots, stdout);
        return true;
    }
    return false;
}

// game.toml: --game (an absolute value as is, a relative one found beside or above the program
// when it exists there); else, in a regional package, the one beside this copy of the program
// (nothing after a line on standard error when it is missing); else game.toml beside or above the
// program; empty for none.
std::optional<fs::path> game_config_path(const StartupOptions& o, const char* argv0) {
    // The two kinds of "nothing" differ: nullopt ends start-up with exit code 1, while an empty
    // path lets it go on without a game.
    std::optional<std::string> given = o.game;
    if (!given && !FenwarpV4::regional::g_regional.profiles.empty()) {
        const fs::path beside = FenwarpV4::regional::g_regional.self.parent_path() / "game.toml";
        std::error_code ec;
        if (!fs::is_regular_file(beside, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return std::nullopt;
        }
        given = beside.string();
    }
    if (given) {
        // A relative name that is found nowhere is returned as written, so the load that follows
        // fails with a message naming what the user typed.
        if (FenwarpV4::host_path_is_absolute(*given)) return fs::path(*given);
        const fs::path found = resolve_existing_runtime_path(given->c_str(), argv0);
        return found.empty() ? fs::path(*given) : found;
    }
    return resolve_existing_runtime_path("game.toml", argv0);
}

// A broken settings.toml is moved aside (replacing an older copy in one step) and reported.
void report_broken_settings(const fs::path& path, const StartupOptions& o) {
    const fs::path bad = path.string() + ".bad";
    // The result picks the wording below, so the message names the place where the file really is,
    // moved or not.
    const bool moved = std::rename(path.c_str(), bad.c_str()) == 0;
    const std::string text =
        std::string("settings.toml has a TOML syntax error, so ALL settings in it were ignored "
                    "this run (renderer, BIOS/disc paths, everything).\n\n") +
        (moved ? "The broken file was preserved as:\n" + bad.string()
               : "The broken file was left at:\n" + path.string()) +
        "\n\nFix the syntax error and restore the file, or set your options again from the "
        "launcher (a fresh settings.toml will be written).";
    std::fprintf(stderr, "%s: %s\n", "Settings file ignored", text.c_str());
    // A message box waits for someone to close it, so headless and hidden-window runs get only the
    // line on standard error.
    if (!o.headless && !o.hidden_window) {
        const PlatformModalScope modal;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Settings file ignored", text.c_str(),
                                 nullptr);
    }
}

// The program keeps the player's things in its own folder; a read-only one is said once, before
// the launcher, rather than discovered by the first save. Without a window to say it in, start-up
// ends there. False when start-up must end.
bool check_program_folder_writable(const StartupOptions& o, const char* argv0) {
    const fs::path folder = exe_dir_from_argv(argv0);
    std::string why;
    if (folder_accepts_files(folder, &why)) return true;
    const std::string text =
        "The program's folder must be writable: " + folder.string() +
        "\n\nThe settings (settings.toml), the BIOS and disc choices, the mod choices (mods/), "
        "memory cards and save states are kept there, and it cannot be written (" +
        why + ").\n\nMove the program to a folder you can write to, or make this one writable.";
    std::fprintf(stderr, "%s: %s\n", "Program Folder Not Writable", text.c_str());
    if (o.headless || o.hidden_window) {
        std::fprintf(stderr, "fenwarp: program folder not writable; exiting.\n");
        return false;
    }
    const PlatformModalScope modal;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Program Folder Not Writable", text.c_str(),
                             nullptr);
    // With a window the user has been told and start-up goes on, even though later saves into this
    // folder may fail.
    return true;
}

// Sets up saving of the game's own options, described by the game_options.toml beside its
// game.toml. Nothing here is fatal: an error is printed and the game starts without saved options.
void arm_game_options(const fs::path& config_path, const StartupValues& v, const char* argv0) {
    try {
        const FenwarpV4::GameOptions options =
            FenwarpV4::load_game_options(config_path.parent_path() / "game_options.toml");
        if (options.options.empty()) return;
        const fs::path folder = writable_folder(v, argv0);
        // A game with the id ABC gets "ABC.options"; one without an id shares the name
        // "game.options".
        const fs::path file =
            folder / ((v.game_id.empty() ? std::string("game") : v.game_id) + ".options");
        game_options_arm(file.c_str(), options);
        // No more than kGameOptionSlots options are counted, so with two options too many the line
        // still reports the number of slots.
        const int offered = std::min(static_cast<int>(options.options.size()), kGameOptionSlots);
        std::printf("fenwarp: game options persistence armed (%d field(s)) -> %s\n", offered,
                    file.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fenwarp: game_options.toml ignored: %s\n", e.what());
    }
}

// The launcher's disc check: the verdict line, 0 when the disc is accepted.
int launcher_disc_check(const StartupOptions& o, const StartupValues& v) {
    // A disc from the command line goes before the configured one. The expected serial and CRC sit
    // in g_launcher_disc, so this may run only after fenwarp_main has loaded the game
    // configuration.
    const fs::path disc = o.disc ? normalize_disc_path_for_launch(*o.disc) : v.configured_disc;
    RecompLauncherCDiscVerify record{};
    const int ok = ae_disc_verify(disc.c_str(), &record);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d "
                "crc_required=%d config=%s\n",
                v.game_id.c_str(), record.serial, record.verdict, record.identified,
                record.regional_handoff, g_launcher_disc.lnch_has_crc ? 1 : 0,
                g_host_session.active_config_path ? g_host_session.active_config_path : "");
    // Each condition has to hold: a readable, accepted and identified disc still gives 1 when it
    // belongs to another regional executable.
    return ok && record.verdict == kDiscVerdictAccepted && record.identified &&
                   !record.regional_handoff
               ? 0
               : 1;
}

// The worker's inputs; the compile commands of a game.toml that may not start programs are left
// out.
StartupWorkerInput worker_input_from(const StartupValues& v, const fs::path& config_path,
                                     const char* argv0) {
    StartupWorkerInput in;
    // Without the overlay cache no worker thread is started, so the empty input is never used.
    if (!v.overlay_cache) return in;
    const FenwarpV4::RuntimeConfig& rt = v.game.runtime;
    in.argv0 = argv0 ? argv0 : "";
    in.project_root = v.game.project_root;
    in.serial = v.game_id;
    in.capture_history = rt.overlay_capture_history;
    in.capture_persist_dir = rt.overlay_capture_persist_dir;
    in.config_hash = v.codegen_hash;
    in.native_block = rt.overlay_native_block;
    in.backend = rt.overlay_backend;
    in.game_toml = config_path;
    const bool commands = rt.has_overlay_autocompile_cmd || rt.has_overlay_autocompile_cmd_tcc;
    // The file's trust is checked only when it names a command and fenwarp_main has not already
    // cleared it. If the check fails, the other inputs stay filled and the worker runs without
    // compile commands.
    if (commands && (v.config_may_start_programs ||
                     platform_fs_check_trusted(config_path.string(), "overlay_autocompile_cmd"))) {
        if (rt.has_overlay_autocompile_cmd) in.gcc_command = rt.overlay_autocompile_cmd;
        if (rt.has_overlay_autocompile_cmd_tcc) in.tcc_command = rt.overlay_autocompile_cmd_tcc;
    }
    return in;
}

// Game mode on a session console: fullscreen (the result), and whether the launcher is skipped.
bool decide_game_mode(StartupOptions& o, const StartupValues& v) {
    const char* label = "";
    // Kept in a local because `inputs` holds a bare pointer into the string, which must live until
    // the detection call has returned.
    const std::optional<std::string> game_mode = fenwarp_switch::PSX_GAME_MODE();
    const PsxGameModeInputs inputs{
        game_mode ? game_mode->c_str() : nullptr, std::getenv("XDG_CURRENT_DESKTOP"),
        std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"), o.game_mode};
    const int on = psx_game_mode_detect(&inputs, &label);
    if (!on || o.headless || o.hidden_window) return false;
    // A disc on the command line skips the launcher unless --launcher asks for it. A configured
    // disc does so only while its file exists, and an error in looking counts as missing. With
    // neither, only an explicit request skips it, since the launcher is where a disc gets chosen.
    bool no_launcher = o.no_launcher;
    if (o.disc) {
        no_launcher = !o.launcher || o.no_launcher;
    } else if (!v.configured_disc.empty()) {
        std::error_code ec;
        no_launcher = (!o.launcher && fs::exists(v.configured_disc, ec)) || o.no_launcher;
    }
    // Written back into the options because fenwarp_main reads this flag when it decides whether
    // to open the launcher.
    o.no_launcher = no_launcher;
    std::printf("fenwarp: game mode (%s): fullscreen, %s\n", label,
                no_launcher ? "no launcher" : "launcher first (no disc set up yet)");
    return true;
}

} // namespace

// Runs start-up in one thread, with a single worker beside it for the overlay cache. Values
// collect in `v` and the sources of the session settings in `sources`; these are merged and
// published again whenever a new source is known. The steps depend on earlier ones, so their order
// matters: regional choice, arguments, game configuration, settings, mods, worker, launcher, disc,
// mod commit and finally the session.
int fenwarp_main(int argc, char** argv, const StartupProgram& program) {
    // The layers above the console hand it their tables before anything runs.
    startup_register_console_layers();

    // Asking for the usage text starts nothing, not even a regional hand-off.
    if (startup_help_requested(argc, argv)) {
        print_startup_usage(stdout, argc > 0 ? argv[0] : nullptr);
        return 0;
    }
    // Comes before the normal options are parsed, because the disc may belong to another
    // executable. -1 means this one carries on; 0 or more is the exit code of a finished probe,
    // hand-off or error.
    const int regional = FenwarpV4::regional::startup(argc, argv);
    if (regional >= 0) return regional;

    // Line buffering sends each finished line out at its newline even when output goes to a file
    // or pipe, where full buffering is the usual default. A log then reaches close to the point of
    // a crash.
    std::setvbuf(stdout, nullptr, _IOLBF, kConsoleBuffer);
    std::setvbuf(stderr, nullptr, _IOLBF, kConsoleBuffer);
    std::fprintf(stderr, "fenwarp: main() entered\n");
    std::fprintf(stderr, "fenwarp: execution=%s identity=%s\n", "ENHANCED", program.identity);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    g_host_session.main_argc = argc;
    g_host_session.main_argv = argv;
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);

    int exit_code = 0;
    // The audit needs no game, settings or window, so it is answered before any of them is touched
    // and before the codegen forward call below.
    if (run_plugin_audit(argc, argv, exit_code)) {
        std::fflush(stdout);
        return exit_code;
    }
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    StartupOptions o;
    // Defaults are set first, then the environment, then the arguments, so a later source can
    // replace what an earlier one wrote.
    psx_netplay_config_defaults(&o.netplay);
    psx_netplay_apply_env(&o.netplay);
    parse_startup_args(argc, argv, o, stderr);
    // A disc the regional start-up routed here counts as given on the command line.
    if (!o.disc && !FenwarpV4::regional::g_regional.selected_disc.empty())
        o.disc = FenwarpV4::regional::g_regional.selected_disc;
    apply_startup_env(o);
    g_host_session.headless = o.headless;
    g_host_session.hidden_window = o.hidden_window;

    StartupValues v;
    SessionSettingsSources sources;
    const std::optional<fs::path> found_config = game_config_path(o, argv0);
    if (!found_config) return 1;
    const fs::path& config_path = *found_config;
    // Static because g_host_session keeps only a pointer to the characters, which must stay valid
    // beyond this function's locals. Without a configuration that pointer is null, and
    // launcher_disc_check tests for it before printing.
    static std::string active_config;
    active_config = config_path.string();
    g_host_session.active_config_path = config_path.empty() ? nullptr : active_config.c_str();
    if (!config_path.empty()) {
        try {
            v.game = FenwarpV4::load_game_config(config_path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fenwarp: failed to load --game %s: %s\n",
                         config_path.string().c_str(), e.what());
            return 1;
        }
        push_game_config(v.game, v);
        // `sources` holds addresses, not copies: this one points into `v`, others at `settings`
        // and `o`. All of these live until the function ends, so each later merge can still read
        // them.
        sources.game = &v.game.runtime;
        sources.game_fov_scale = v.game_fov_scale;
        sources.title_shortcut = v.title_shortcut;
        // The launcher's disc check compares against these, so they have to be set before
        // launcher_disc_check or the launcher runs.
        g_launcher_disc.lnch_expected_serial = v.game_id;
        g_launcher_disc.lnch_has_crc = v.game.has_disc_crc;
        g_launcher_disc.lnch_expected_crc = v.game.disc_crc;
        // A configuration may name programs to run when the user passed it with --game, when it
        // lies in the program's own folder, or when its owner passes the platform check. Otherwise
        // worker_input_from applies a further check before it takes any command.
        v.config_may_start_programs = o.game ||
                                      config_path.parent_path() == exe_dir_from_argv(argv0) ||
                                      platform_fs_owner_trusted(config_path.string());
        std::printf("fenwarp: loaded game config %s (%s, %s)\n", config_path.string().c_str(),
                    v.title.c_str(), v.game_id.c_str());
    }
    launcher_boot_timing_mark("host:game_config_done");

    const fs::path settings_path = exe_dir_from_argv(argv0) / "settings.toml";
    // The in-game menu's video changes that survive a restart are written back to this file.
    g_host_video.video_settings_path = settings_path.string();
    const FenwarpV4::UserSettings settings = FenwarpV4::load_user_settings(settings_path);
    // After a syntax error the settings are left out in both places, from `v` here and from
    // `sources` below, so a half-read file cannot influence the run.
    if (settings.syntax_error)
        report_broken_settings(settings_path, o);
    else
        push_user_settings(settings, o, argv0, v);
    if (!settings.syntax_error) sources.settings = &settings;
    push_mod_owned_values(v);
    // Only this first merge gets output streams; the two later ones pass null, so its messages are
    // not printed again for the same sources.
    v.session = session_settings_merge(sources, stdout, stderr);
    session_settings_publish(v.session);
    if (!settings.syntax_error) push_multitap_lock(v);
    if (!apply_memcard_dir_option(o, argv0, v, true, stderr)) return 1;
    // A launcher disc check skips this test, since it only prints a verdict and ends.
    if (!o.launcher_disc_check && !check_program_folder_writable(o, argv0)) return 1;
    platform_fs_remove_stale_temps({exe_dir_from_argv(argv0), writable_folder(v, argv0)},
                                   {kSavestateOpenbiosToken, kSavestateOtherBiosToken});
    if (v.has_game) arm_game_options(config_path, v, argv0);

    std::string mods_error;
    // Not fatal: a run without mods can still start. A problem that affects the chosen disc is
    // caught later, when the mods are committed.
    if (!FenwarpV4::mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", v.game_id, v.entry,
                                           v.exe_path, &mods_error))
        std::fprintf(stderr, "fenwarp: mods unavailable: %s\n", mods_error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");

    // The thread uses this object and `worker_error` by reference, so both are declared before it
    // and must outlive it. From here on every way out has to call join_worker first, because
    // destroying a std::thread that is still joinable ends the process.
    const StartupWorkerInput worker_input = worker_input_from(v, config_path, argv0);
    std::exception_ptr worker_error;
    std::thread worker;
    if (v.overlay_cache)
        worker = std::thread([&worker_error, &worker_input] {
            // An exception that leaves a thread's function terminates the process. It is stored
            // instead and read only after the join, which is why no lock is needed.
            try {
                startup_worker_run(worker_input);
            } catch (...) {
                worker_error = std::current_exception();
            }
        });
    const auto join_worker = [&worker] {
        // The test makes the call harmless when no worker was started or when it has been joined
        // before.
        if (worker.joinable()) worker.join();
    };
    if (o.launcher_disc_check) {
        join_worker();
        return launcher_disc_check(o, v);
    }

    // Merged again before the launcher opens, so that fullscreen is already part of the published
    // settings by then.
    if (decide_game_mode(o, v)) {
        sources.game_mode_fullscreen = true;
        v.session = session_settings_merge(sources, nullptr, nullptr);
        session_settings_publish(v.session);
    }
    // --launcher wins over everything else. Without it any one of the switch, the option (which
    // game mode may have set above) or the stored value is enough to skip.
    const bool skip_launcher =
        !o.launcher && (fenwarp_switch::PSX_NO_LAUNCHER() || o.no_launcher || v.skip_launcher);
    // This value also stays when SDL fails to start, and the run then goes on without a launcher,
    // using the disc from the command line or the settings.
    int launcher = kLauncherNoWindow;
    if (!skip_launcher) {
        launcher_boot_timing_mark("host:before_sdl_init");
        const bool sdl = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
        launcher_boot_timing_mark("host:after_sdl_init");
        if (sdl) launcher = launcher_handoff_run(o, v, argv0, program.launcher_window);
    }
    // Each result that ends the run joins the worker and shuts SDL down before leaving. The other
    // results, including kLauncherNoWindow, go on to the session.
    switch (launcher) {
    case kLauncherClosed:
        std::printf("fenwarp: launcher closed; exiting.\n");
        join_worker();
        SDL_Quit();
        return 0;
    // There is no break at the end of this case, so it relies on the relaunch call not returning;
    // otherwise control would run on into the regional hand-off.
    case kLauncherRelaunch:
        std::printf("fenwarp: relaunch after generate/rebuild\n");
        join_worker();
        SDL_Quit();
        // The disc chosen for the rebuild was kept when Generate ran; nothing to pass here.
        psx_game_codegen_relaunch_or_exit(nullptr);
    case kLauncherRegionalHandoff:
        join_worker();
        SDL_Quit();
        // Starts the entry that the launcher's disc choice left pending. SDL is already shut down,
        // so this process no longer holds the window or gamepads when the other executable starts.
        // The result, 0 or 1, becomes the exit code.
        return FenwarpV4::regional::handoff();
    default:
        break;
    }
    // The run's presentation settings with every source known: the launcher's choices and the
    // command line over what seeded the launcher.
    if (v.launcher_choices) sources.launcher = &*v.launcher_choices;
    // Sources are only ever added, so this last merge sees the game, settings and game-mode values
    // of the earlier ones as well.
    sources.command_line = &o;
    v.session = session_settings_merge(sources, nullptr, nullptr);
    session_settings_publish(v.session);

    {
        // The span covers the wait for the worker. On an error the function returns before
        // mark_ok, so the span is left unmarked.
        FenwarpV4::HostLaunchTimingScope span(FenwarpV4::kLaunchOverlayJoin);
        join_worker();
        // Unlike an unusable mods folder, a worker failure ends the run. It shows up only here,
        // after the launcher, because the exception was held until the join.
        if (worker_error) {
            std::fprintf(stderr, "fenwarp: overlay cache init failed: %s\n",
                         startup_worker_error_text(worker_error).c_str());
            return 1;
        }
        span.mark_ok();
    }

    // Gathers the command-line disc and the configured one, with its origin, for
    // choose_session_disc. By now the launcher has run, so `v` is read in its final state.
    DiscChoiceInput disc_input;
    disc_input.cli_disc = o.disc;
    disc_input.has_game = v.has_game;
    disc_input.game_serial = v.game_id;
    disc_input.current = v.configured_disc;
    disc_input.current_origin = v.configured_disc_origin;
    std::string refusal;
    const fs::path disc = choose_session_disc(disc_input, argv0, &refusal);
    // An empty disc is an error only when a game is loaded; without one, start-up goes on with an
    // empty path.
    if (v.has_game && disc.empty()) {
        // A disc named on the command line and refused, or one the settings name that is gone,
        // ends naming it and why.
        if (!refusal.empty())
            std::fprintf(stderr, "fenwarp: %s; exiting.\n", refusal.c_str());
        else
            std::fprintf(stderr, "fenwarp: no disc image selected; exiting.\n");
        return 1;
    }
    // The mods' input state starts clean for the selection about to be committed.
    input_mods_state_reset();
    {
        FenwarpV4::HostLaunchTimingScope span(FenwarpV4::kLaunchRuntimeCommit);
        std::string commit_error;
        // Netplay has a commit of its own. When that fails, the message depends on whether mod
        // content is negotiated: either the mods could not be applied, or they could not be
        // cleared.
        if (o.netplay.enabled != 0) {
            if (!netplay_commit_mods(disc, &commit_error)) {
                std::fprintf(stderr,
                             FenwarpV4::mod_runtime_netplay_content_negotiation()
                                 ? "fenwarp: cannot apply netplay mods: %s\n"
                                 : "fenwarp: cannot clear mods for netplay: %s\n",
                             commit_error.c_str());
                return 1;
            }
        } else if (!FenwarpV4::mod_runtime_commit(disc, &commit_error, true)) {
            // A disc that cannot be read through is the disc's fault, whatever mods are chosen.
            const std::string& unreadable = FenwarpV4::mod_runtime_disc_failure();
            // An empty text means the mods themselves were the cause. Otherwise the disc could not
            // be read, and report_damaged_disc fills `refusal` with the line printed next.
            if (unreadable.empty()) {
                std::fprintf(stderr, "fenwarp: cannot launch with selected mods: %s\n",
                             commit_error.c_str());
            } else {
                report_damaged_disc(disc, unreadable, &refusal);
                std::fprintf(stderr, "fenwarp: %s; exiting.\n", refusal.c_str());
            }
            return 1;
        }
        span.mark_ok();
    }
    // Everything is settled at this point: the worker has been joined, the settings published and
    // the mods committed for this disc. The session's result becomes the exit code.
    return session_setup_and_run(o, v, disc, argv0);
}
