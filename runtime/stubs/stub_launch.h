// Stand-in declarations of the launcher window until it lands.
#pragma once

#include <cstddef>

struct RecompLauncherCSettings;
struct RecompLauncherCGameInfo;

// No launcher window can be shown here: 2.
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               RecompLauncherCGameInfo* game_info, int flags, const char* disc_path,
                               char* out_path, size_t out_size);
// Whether the launcher leaves SDL initialised when it returns; nothing to keep here.
void recomp_launcher_set_preserve_sdl(int preserve);
