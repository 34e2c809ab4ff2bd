// The launcher's mod records filled from the package manager's types: each filler zeroes the
// whole record first, cuts every text to its array and holds only copies.
#pragma once

#include <string>

#include "launcher/launcher_mod_provider.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_resolution.h"

namespace FenwarpV4 {

// Copies `text` into `out[size]`, cut to size − 1 bytes (also inside a UTF-8 sequence).
void launcher_copy_text(char* out, size_t size, const std::string& text);
template <size_t N> void launcher_copy_text(char (&out)[N], const std::string& text) {
    launcher_copy_text(out, N, text);
}

// Some feature of the package is enabled in the explicit selections.
bool launcher_package_enabled(const ModPackageManager& manager, const ModPackage& package);
// Some feature is enabled, explicitly or through another enabled feature's requirement.
bool launcher_package_in_use(const ModPackageManager& manager, const ModPackage& package);

void fill_launcher_package(const ModPackageManager& manager, const ModPackage& package,
                           RecompLauncherCModPackage* out);
void fill_launcher_version(const ModPackageManager& manager, const ModPackage& version,
                           const ModPackage& selected, RecompLauncherCModVersion* out);
// `status` is the message of the first diagnostic about the feature (null: none).
void fill_launcher_feature(const ModPackageManager& manager, const ModPackage& package,
                           const ModFeature& feature, const ModResolution::Diagnostic* status,
                           RecompLauncherCModFeature* out);
// `value` is the option's current value, `disabled` the disabled-option rule's answer.
void fill_launcher_option(const ModOption& option, const std::string& value, bool disabled,
                          RecompLauncherCModOption* out);
void fill_launcher_choice(const ModChoice& choice, RecompLauncherCModChoice* out);
// Shows the side of the diagnostic that is not (package, feature).
void fill_launcher_diagnostic(const ModResolution::Diagnostic& diagnostic,
                              const std::string& package, const std::string& feature,
                              RecompLauncherCModDiagnostic* out);
void fill_launcher_resource(const ModPackageManager& manager, const std::string& package,
                            const std::string& feature, const ModResource& resource,
                            RecompLauncherCModResource* out);

} // namespace FenwarpV4
