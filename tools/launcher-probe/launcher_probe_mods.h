// launcher-probe's fake mod commit; see launcher_probe_mods.cpp.
#pragma once

#include <string>

struct RecompLauncherCGameInfo;
struct RecompLauncherCModProvider;

// Options with a value: 1 taken, 0 not one of these, -1 taken but malformed.
int mods_probe_option(const std::string& arg, const std::string& value);
// Puts the commit fakes into the probe's fake provider and that into the game description.
void mods_probe_apply(RecompLauncherCGameInfo& info, RecompLauncherCModProvider& provider);
