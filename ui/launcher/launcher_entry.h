// The launcher's single entry, which start-up calls once before the game starts.
#pragma once

#include <cstddef>

struct RecompLauncherCSettings;
struct RecompLauncherCGameInfo;

// 0 play, 1 closed, 2 no launcher, 3 relaunch, 4 regional hand-off. `extra_path` is ignored;
// `out_path` receives the image to play on 0 and 3.
int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings,
                               RecompLauncherCGameInfo* game_info, const char* extra_path,
                               const char* disc_path, char* out_path, size_t out_size);
