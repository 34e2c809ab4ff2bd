// Whether the HD texture packs a feature names are usable; verdicts are remembered per game and
// pack folder, and `force` asks again.
#pragma once

#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

bool texture_install_check(const ModPackage& package, const std::string& feature_id,
                           std::string* error, bool force);

} // namespace FenwarpV4
