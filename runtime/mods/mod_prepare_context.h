// What a trusted media preparer receives for one enabled feature of a package.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

// Fraction (-1.0 when no measurable progress is known) and a text; false cancels.
using ModPrepareProgress = std::function<bool(float fraction, const std::string& text)>;

struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature;
    std::filesystem::path source_path;
    std::filesystem::path output_folder;
    std::filesystem::path base_folder;
    std::map<std::string, std::filesystem::path> inputs;
    ModPrepareProgress progress;
};

} // namespace FenwarpV4
