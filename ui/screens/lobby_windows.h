// The lobby's modal windows and the helpers behind them: the files this peer still has to select
// for the lobby's mods, the labels of a member's pending files, the game image picker and the
// read-only copyable field. The windows are drawn by the lobby page, one call per frame.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;
struct LobbySnapshot;

// One file this peer still has to select for a mod of the lobby's plan.
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string feature_label;
    RecompLauncherCModResource resource;
};

// The files the plan's enabled features need from the player and that are not yet chosen, in
// discovery order, each display name once. Empty without a mod provider or the plan slots.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* model);
// The display names of the files that a member's pending list ("package/feature" items separated
// by ";") needs from the player, each once in first-seen order, joined with ", ".
std::string lobby_files_labels(const LauncherModel* model, const char* pending);
// Opens the image picker titled "Select <image word>" with the game's image filters.
void lobby_pick_game_rom(LauncherModel* model);
// A read-only text field whose text can be selected and copied, in the dim colour on a darkened
// field.
void np_copyable_readonly_input(const char* label, const char* text, float width);

namespace rui {
// The windows in their order: Lobby Settings, Swap seats, Game ROM needed, Lobby Mods and Mod
// files needed.
void draw_lobby_windows(LauncherModel* model, const LobbySnapshot& snapshot);
// Test seams: the UI clock the decline time reads (null: ImGui's time) and a reset of the windows'
// statics.
void lobby_windows_set_clock_for_test(double (*now)());
void lobby_windows_reset_for_test();
// Now, on the clock the windows use.
double lobby_windows_now();
// Forgets that "Game ROM needed" was dismissed (on leaving the lobby).
void lobby_rom_dismissal_clear();
// Declining swap requests until this time (0: not declining).
double lobby_decline_until();
} // namespace rui
