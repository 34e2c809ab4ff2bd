// The launcher hand-off: the game description and the settings record handed to the launcher
// window, and the player's choices taken back into the host values, the sidecars and
// settings.toml.
#pragma once

#include "config/config_launcher_records.h"
#include "savestate/api/netplay_config.h"
#include "startup/startup_config.h"
#include "startup/startup_main.h"
#include "startup/startup_options.h"

#include <cstdint>
#include <optional>

enum LauncherResult : int {
    kLauncherPlay = 0,
    kLauncherClosed = 1,
    kLauncherNoWindow = 2,
    kLauncherRelaunch = 3,
    kLauncherRegionalHandoff = 4,
};

// The conversions between host values and the launcher's units.
int32_t launcher_window_scale(int32_t window_width);
int32_t deadzone_to_percent(int32_t deadzone);
int32_t percent_to_deadzone(int32_t percent);
int32_t ff_speed_to_launcher(double speed);
double ff_speed_from_launcher(int32_t value);
int32_t vsync_to_launcher(int32_t vsync);
std::optional<int32_t> vsync_from_launcher(int32_t index);

// Fills the host fields of a zeroed game description.
void ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* info, const char* title,
                                    const char* region_label, int32_t players, bool lock_mode,
                                    bool lock_device, int32_t pad_mode,
                                    const char* const* language_labels, int32_t language_count);

// A match the launcher settled (its launch block ready) into the netplay settings; false, with
// nothing changed, for an idle block.
bool launcher_netplay_take(const RecompLauncherCNetplayLaunch& launch, PsxNetplayConfig& net);

// Runs the launcher window and takes its choices back; the launcher's result.
int launcher_handoff_run(StartupOptions& o, StartupValues& v, const char* argv0,
                         LauncherWindowFn launcher_window);
