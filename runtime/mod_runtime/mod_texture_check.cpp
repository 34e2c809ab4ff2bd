/*
 * Decides whether a feature's HD texture packs can be used. The check walks the feature's texture
 * resources and stops at the first rejected pack, taking each answer from a process-wide map that
 * runs the validator only for a missing entry or when forced. A remembered verdict does not notice
 * later changes in the folder, so after one the caller must force the check or forget the map.
 */
#include "mod_runtime/mod_texture_check.h"

#include "content/gpu_hd_textures_validate.h"
#include "mod_runtime/mod_runtime_state.h"

#include <map>

namespace FenwarpV4 {

namespace {

constexpr size_t kResolvedBytes = 4096;
constexpr size_t kMessageBytes = 1024;

struct TextureInstallStatus {
    bool ok = false;
    std::string message;
};

std::map<std::string, TextureInstallStatus>& texture_install_status() {
    static std::map<std::string, TextureInstallStatus> status;
    return status;
}

} // namespace

bool texture_install_verdict(const std::string& target, const std::string& path,
                             std::string* message, bool force) {
    // The newline keeps the two parts apart: "AB" with "C" and "A" with "BC" give different keys.
    const std::string key = target + "\n" + path;
    auto it = texture_install_status().find(key);
    if (it == texture_install_status().end() || force) {
        char resolved[kResolvedBytes] = {};
        char text[kMessageBytes] = {};
        const int ok = gpu_hd_textures_validate_install(path.c_str(), target.c_str(), resolved,
                                                        kResolvedBytes, text, kMessageBytes);
        // Failures are remembered too, and a forced run replaces the old entry.
        it = texture_install_status()
                 .insert_or_assign(key, TextureInstallStatus{ok != 0, text})
                 .first;
    }
    if (message) *message = it->second.message;
    return it->second.ok;
}

void texture_install_forget() {
    texture_install_status().clear();
}

bool texture_install_check(const ModPackage& package, const std::string& feature_id,
                           std::string* error, bool force) {
    RuntimeMods& rt = runtime_mods();
    // Only the exact value "false" skips the packs; any other text, even an empty one, has them
    // checked.
    if (rt.manager.feature_option_value(package.id, feature_id, "replacements") == "false")
        return true;
    for (const ModResource& resource : package.resources) {
        if (resource.feature != feature_id || resource.texture_game_id.empty()) continue;
        const std::string path =
            rt.manager.feature_resource_path(package.id, feature_id, resource.id).string();
        std::string message;
        if (!texture_install_verdict(resource.texture_game_id, path, &message, force)) {
            if (error) *error = message;
            return false;
        }
    }
    return true;
}

} // namespace FenwarpV4
