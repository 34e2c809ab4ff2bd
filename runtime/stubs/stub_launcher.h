// Stand-in declarations of the launcher's services that are not built yet.
#pragma once

#include <cstdint>

struct LauncherModel;
struct RecompLauncherCSettings;
struct RecompLauncherCGameInfo;

// Another console's settings file: nothing is read or written, and no console here has one.
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* game);
void launcher_settings_save(const RecompLauncherCSettings* current,
                            const RecompLauncherCSettings* snapshot,
                            const RecompLauncherCGameInfo* game);
int launcher_settings_supported(const RecompLauncherCGameInfo* game);
