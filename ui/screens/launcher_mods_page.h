// The launcher's Mods page: the ROM patch block, the packages that could not be loaded, and either
// the features view (a grouped, searchable list beside the selected feature's details, files,
// validation and options) or the installed packages view.
#pragma once

#include "launcher/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

void draw_mods(LauncherModel* model, const LauncherTheme* theme);

namespace rui {

// "by: " and the author, each link name found in it drawn as a link to its address.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int link_count, const LauncherTheme* theme);
// The feature's own diagnostic line and the provider's validation list for it.
void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* provider,
                                  const LauncherTheme* theme,
                                  const RecompLauncherCModFeature& feature);

} // namespace rui
