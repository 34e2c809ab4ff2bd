// Which mod features and packages the launcher lists, the Mods page's order of features, and the
// operations that switch features. The four listing rules keep plain names and plain arguments
// because the lobby screens call them too; every pointer they take may be null.
#pragma once

#include "launcher/launcher_mod_provider.h"

#include <cstdint>

struct LauncherModel;

extern "C" {
// 1 when the feature is hidden and the provider hides hidden features: never shown, never
// touched by bulk operations.
int launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                   const RecompLauncherCModFeature* feature);
// 1 when the feature is shown: not hidden, or hidden but enabled while hidden features are not
// suppressed.
int launcher_mod_feature_listed(const RecompLauncherCModProvider* provider,
                                const RecompLauncherCModFeature* feature);
// 1 unless hidden features are suppressed and every feature of the package is hidden; a package
// without features is listed.
int launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id);
// The number of features the launcher shows.
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider);
}

namespace rui {

// One row of the Mods page's feature list: the feature's index in the provider's order and a copy
// of its record.
struct ModFeatureListItem {
    int32_t index;
    RecompLauncherCModFeature feature;
};

// The Mods page's order: group, then name, package id and id, each compared byte by byte. Rows are
// sorted stably, so rows equal in all four keep the provider's order.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Switches one listed feature (the record just fetched from the provider). A refusal reaches the
// status line; enabling asks for the feature's missing required files; the BIOS status is
// refreshed afterwards when a mod can change it.
void change_mod_feature(LauncherModel* model, const RecompLauncherCModFeature& feature,
                        bool enable);
// A mod may change which BIOS is used: the status is checked again when the console uses one and
// the host can verify it.
void refresh_bios_if_used(LauncherModel* model);
// Switches every enabled, visible feature off, all or nothing: after a refused switch the ones
// already switched go back on, last first.
void disable_all_mod_features(LauncherModel* model);

} // namespace rui
