// Carries enhancement settings that settings.toml still holds as plain [video] and [audio] keys
// over into feature selections of the built-in enhancement packages, once, without overriding
// anything the player already chose.
#pragma once

#include <filesystem>
#include <string>

#include "mods/mod_package_manager.h"

namespace FenwarpV4 {

// True when there was nothing to do or the migrated selections were saved; on failure the
// manager's selections are left exactly as they were.
bool migrate_legacy_video_settings(ModPackageManager& manager,
                                   const std::filesystem::path& settings_file, std::string* error);

} // namespace FenwarpV4
