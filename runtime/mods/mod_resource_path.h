// Which path a feature resource has under one selection: the user's choice, a default inside the
// package folder, or a default the runtime generated.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

// "folder" and "directory" resources are folders; every other format is a regular file.
bool resource_is_folder(const ModResource& resource);

// Every (option, value) pair equals the option's effective value of the feature.
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      const std::string& feature_id, const ModConditionMap& conditions);

// The user's path, else the package default when it really lies inside the package folder, else
// `generated` (only when the package declares no default).
std::filesystem::path effective_resource_path(const ModPackage& package,
                                              const ModSelection& selection,
                                              const std::string& feature_id,
                                              const std::string& resource_id,
                                              const std::filesystem::path& generated);

} // namespace FenwarpV4
