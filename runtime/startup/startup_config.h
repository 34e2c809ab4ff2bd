// The values start-up takes from game.toml, settings.toml and the environment before the session
// is set up, and where each lands: the host values below or the setters of the subsystems.
#pragma once

#include "config/config_game_config.h"
#include "config/config_user_settings.h"
#include "host/host_cadence.h"
#include "host_base/host_session.h"
#include "psx/geometry/pgxp.h"
#include "startup/startup_hotkeys.h"
#include "startup/startup_options.h"
#include "startup/startup_session_settings.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Start-up values kept for the session set-up; the built-in ones hold without a game.toml.
struct StartupValues {
    bool has_game = false;
    FenwarpV4::GameConfig game;
    // Whether the game.toml may name programs to run: named by --game, beside the program, or
    // found above it in a file and folder that only the user (or root) can change.
    bool config_may_start_programs = false;
    std::string title;
    std::string game_id;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry = 0;
    std::vector<std::filesystem::path> disc_roster;
    std::filesystem::path configured_disc;
    // The file that named configured_disc when the player's settings did (settings.toml), so that
    // a disc gone since is named with it; empty for the game's own disc and the launcher's pick.
    std::string configured_disc_origin;
    int disc_selected = 1;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    uint32_t codegen_hash = 0;
    int audio_buffer_ms = 180;
    TitleShortcut title_shortcut;
    // The video requests the renderer takes (the internal resolution lives in the host's
    // resolution record): texture filter, linear presentation and post antialiasing (0 off,
    // 1 FXAA, 2 FXAA high quality).
    int texture_filter = 0; // 0 nearest, else bilinear (or a finer filter)
    bool antialiasing = false;
    int post_aa = 0;
    int internal_resolution = 0; // the title's internal-resolution code; 0 when none is set
    // Precision geometry as the title asks for it (the session arms it with the mods' requests
    // and the environment), and the renderer's PGXP drawing switches.
    PgxpSessionConfig pgxp{};
    bool pgxp_depth_buffer = false;
    bool pgxp_color_correction = false;
    int pgxp_seam = 0;
    bool fmv_chroma_smoothing = false;
    float pgxp_depth_threshold = 4096.0f;
    // Texture sampling and blending of the renderer.
    bool texture_lod = false;
    int anisotropy = 1;
    bool accurate_blending = true;
    bool texture_window_batching = false;
    int anti_deadzone = 0;
    bool pad_mode_locked = false;
    bool skip_launcher = false;
    // The netplay name the launcher shows and the lobby address, from settings.toml.
    std::string player_name;
    std::string lobby_url;
    std::filesystem::path writable_dir; // empty: the program's folder
    std::filesystem::path card1;
    std::filesystem::path card2;
    bool enable1 = true;
    bool enable2 = true;
    // The field-of-view scale game.toml's [video] table gives, the launcher's choices when it
    // returned "play", and the presentation settings merged from every source so far.
    double game_fov_scale = 1.0;
    std::optional<FenwarpV4::UserSettings> launcher_choices;
    SessionSettings session;
};

// Where cards, game options and save states live: the configured folder, else the program's.
std::filesystem::path writable_folder(const StartupValues& v, const char* argv0);

// The title's internal resolution, dynamic-resolution floor, supersampling and their line limits
// into the host's resolution record.
void push_title_resolution(const FenwarpV4::RuntimeConfig& rt);
// The title's precision-geometry choices and the renderer's PGXP drawing switches.
void push_title_pgxp(const FenwarpV4::RuntimeConfig& rt, StartupValues& v);
// The game configuration's match settings: the disc expectation, the split-screen viewport (its
// aspect, width sites, native-wide halves and state gate) and content negotiation.
void push_netplay_config(const FenwarpV4::GameConfig& game);
// From the game configuration, in order; prints the idle-skip, timing and overlay-floor lines.
void push_game_config(const FenwarpV4::GameConfig& game, StartupValues& v);
// From the user settings (read without a syntax error); the BIOS and disc only when the command
// line named none.
void push_user_settings(const FenwarpV4::UserSettings& s, StartupOptions& o, const char* argv0,
                        StartupValues& v);
// A title that pins its pads to digital has no analog sticks to hand to a multitap: once
// settings.toml is merged, multitap analog goes off when the merged pad mode is digital.
void push_multitap_lock(const StartupValues& v);
// The player-1 input values the session's device refresh depends on: the anti-dead-zone and the
// pad-mode lock of the game configuration.
void push_controller_locks(const StartupValues& v);
// Values the mods own on this console: legacy settings for them are cleared with a line each
// (frame interpolation and widescreen are cleared by the presentation settings' merge).
void push_mod_owned_values(StartupValues& v);
// The video switches read after the launcher, over the session's resolution choice:
// PSX_INTERNAL_RESOLUTION, PSX_SUPERSAMPLE, PSX_AA_MODE, PSX_DYNRES, PSX_DYNRES_MIN and
// PSX_FRAME_GEN_METHOD.
void push_video_env(StartupValues& v);
// --memcard-dir: relative to the program's folder, lexically normal, card paths dropped. With
// `create` the folder is made (false after the "cannot create" line on `err`) and announced.
bool apply_memcard_dir_option(const StartupOptions& o, const char* argv0, StartupValues& v,
                              bool create, std::FILE* err);
