// launcher-probe's memory-card manager: --card-service [null-open] (the game description's card
// service), --open-card-manager (the opening function before the first frame) and the windowless
// `cards [SCRIPT]` command driving the manager's functions one line at a time.
#pragma once

#include <string>
#include <vector>

struct LauncherModel;
struct RecompLauncherCGameInfo;
struct RecompLauncherCSettings;

// How many arguments from argv[i] are card options (0: none).
int cards_probe_args(int argc, char** argv, int i);
void cards_probe_apply(RecompLauncherCGameInfo& info);
// On the first frame, before anything is drawn.
void cards_probe_first_frame(LauncherModel* m);
bool cards_probe_handles(const std::string& command);
int cards_probe_run(const RecompLauncherCSettings& settings, RecompLauncherCGameInfo info,
                    const std::vector<std::string>& command);
