/*
 * Runs one launcher session from start to finish and tells the caller how to go on. A self-test or
 * a netplay launch record ends the call before a window opens. Otherwise the window size,
 * settings, model and key binds are set up in that order, the frame loop runs, and the window is
 * closed before the results are handed back. The caller's settings and path buffer are the
 * channels for the player's choices, and the returned code says which of them were filled.
 */
#include "launcher/launcher_entry.h"

#include "launcher/launcher_binds.h"
#include "launcher/launcher_handoff.h"
#include "launcher/launcher_identify.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_session.h"
#include "launcher/launcher_settings_file.h"
#include "launcher/launcher_window_size.h"
#include "menu/launcher_theme.h"
#include "screens/launcher_imgui.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// These are the codes returned to the caller. They are a different set from the frame loop's
// actions below: play is 0 here but 1 there, so an action must be translated and not returned as
// it is.
constexpr int kPlay = 0;
constexpr int kClosed = 1;
// The result start-up continues on without a launcher.
constexpr int kNoLauncher = 2;
constexpr int kRelaunch = 3;
constexpr int kRegionalHandoff = 4;
// The frame loop's answers that hand a game back.
constexpr int kActionPlay = 1;
constexpr int kActionRelaunch = 3;
constexpr const char* kDefaultTitle = "Launcher";

void hand_back_path(const LauncherModel& m, const char* disc_path, char* out_path,
                    size_t out_size) {
    if (!out_path || out_size == 0) return;
    const char* chosen = launcher_model_effective_rom_path(&m);
    // The model's path wins, then the caller's disc path, then "". snprintf cuts a path that is
    // too long and still terminates it.
    std::snprintf(out_path, out_size, "%s", chosen[0] ? chosen : disc_path ? disc_path : "");
}

} // namespace

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               RecompLauncherCGameInfo* game_info, const char* /*extra_path*/,
                               const char* disc_path, char* out_path, size_t out_size) {
    // Drops a program path left by an earlier run, so that one is present after this call only if
    // this session stores it.
    launcher_relaunch_exe_clear();
    if (launcher_file_picker_selftest()) return kNoLauncher;
    const char* record = std::getenv(kLauncherNetplayLaunchEnv);
    if (record && record[0])
        return launcher_netplay_handoff(record, settings, game_info, disc_path, out_path, out_size);

    launcher_boot_timing_mark("rui:run_window:enter");
    char size_path[kLauncherWindowSizePathBytes] = {};
    const bool size_file = game_info && launcher_window_size_path(game_info->config_ini_path,
                                                                  size_path, sizeof(size_path));
    int width = kLauncherDefaultWidth;
    int height = kLauncherDefaultHeight;
    if (size_file) launcher_window_size_read(size_path, &width, &height);

    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : kDefaultTitle, width, height))
        return kNoLauncher;
    launcher_platform_set_icon(&platform, game_info ? game_info->window_icon_path : nullptr);
    // Must come before launcher_model_init, which takes its settings from this structure.
    if (!(game_info && game_info->host_loads_settings)) launcher_settings_load(settings, game_info);
    const auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, game_info, disc_path);
    model->settings_file_supported = launcher_settings_supported(game_info) ? 1 : 0;
    launcher_binds_load(model.get(), game_info ? game_info->config_ini_path : nullptr,
                        game_info ? game_info->keybinds_path : nullptr);
    // Taken after the model and binds are ready, so it holds the state before the player's first
    // change; the save below receives both states.
    const auto snapshot = std::make_unique<RecompLauncherCSettings>(model->settings);
    launcher_boot_timing_mark("rui:model+binds_ready");

    LauncherTheme theme{};
    launcher_theme_by_name(&theme, game_info ? game_info->game_id : nullptr);
    const int action = launcher_backend_run(&platform, model.get(), &theme);

    // The final size is read while the platform is still open, and is written only if both sides
    // are valid.
    if (size_file && launcher_window_size_valid(platform.logical_width) &&
        launcher_window_size_valid(platform.logical_height))
        launcher_window_size_write(size_path, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("rui:platform_closed");

    // Returns before the commit and the save, so a regional handoff writes neither settings nor a
    // path.
    if (model->regional_handoff_pending) return kRegionalHandoff;
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, snapshot.get(), game_info);
    // Closing the window still keeps the settings committed above, but clears the netplay launch
    // so that the caller does not act on it.
    if (action != kActionPlay && action != kActionRelaunch) {
        if (settings) settings->netplay_launch = RecompLauncherCNetplayLaunch{};
        return kClosed;
    }
    hand_back_path(*model, disc_path, out_path, out_size);
    if (action == kActionPlay) return kPlay;
    // With no built program the stored path stays cleared, and the relaunch code is returned all
    // the same.
    if (model->built_exe_path[0]) launcher_relaunch_exe_store(model->built_exe_path);
    return kRelaunch;
}
