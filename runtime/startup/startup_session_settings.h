// The run's settings merged from every place a player or a title sets them, in one
// function, lowest first: the built-in defaults, game.toml, settings.toml, the values this console
// keeps for its mods, the environment read before the launcher, game mode, the launcher's choices
// when it returns "play" (it starts from the values so far), the environment read after the
// launcher and the command line's options applied after it. Start-up merges before the launcher, to
// seed it, and again after it with every source known, and hands the result to the host frame.
#pragma once

#include "config/config_game_config.h"
#include "config/config_user_settings.h"
#include "host_base/host_session.h"
#include "startup/startup_hotkeys.h"
#include "startup/startup_options.h"

#include <cstdio>
#include <optional>

struct SessionSettingsSources {
    // game.toml's [runtime] values, when a game.toml was read, with the field-of-view scale its
    // [video] table gives (read once by whoever reads the file).
    const FenwarpV4::RuntimeConfig* game = nullptr;
    double game_fov_scale = 1.0;
    // The title's shortcut choices (from the same file), which also give invalid hotkey codes of
    // the sources above it their defaults.
    TitleShortcut title_shortcut;
    // settings.toml, when it was read without a syntax error.
    const FenwarpV4::UserSettings* settings = nullptr;
    // Game mode turned the window fullscreen.
    bool game_mode_fullscreen = false;
    // The launcher's choices, when it ran and returned "play".
    const FenwarpV4::UserSettings* launcher = nullptr;
    // The command line, once the launcher has run or was skipped: with it come the environment
    // variables read after the launcher, then its own renderer.
    const StartupOptions* command_line = nullptr;
};

// The merged settings. The notices of values that are ignored or clamped go to `out` and `err`;
// null streams merge silently (the second merge, whose sources below the launcher have spoken).
SessionSettings session_settings_merge(const SessionSettingsSources& sources, std::FILE* out,
                                       std::FILE* err);

// Hands the merged settings to the host frame: its live values (presentation, hotkeys, fast
// forward) start from them.
void session_settings_publish(const SessionSettings& settings);
