// Whether the HD texture packs a feature names are usable; verdicts are remembered per game and
// pack folder, and `force` asks again.
#pragma once

#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

bool texture_install_check(const ModPackage& package, const std::string& feature_id,
                           std::string* error, bool force);

// The remembered verdict on the pack folder `path` for game `target`, asking the validator when
// none is remembered or `force` is set; `message` gets the validator's text.
bool texture_install_verdict(const std::string& target, const std::string& path,
                             std::string* message, bool force);
// Forgets every remembered verdict, so each pack is validated again on its next check.
void texture_install_forget();

} // namespace FenwarpV4
