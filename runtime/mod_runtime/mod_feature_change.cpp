/*
 * Applies launcher and in-game menu requests to the saved mod selections. The enable and option
 * entries reject null strings, copy their arguments and pass a lambda to one change frame, which
 * runs it, saves the state, records the selection file and resolves the preview plan again.
 * Texture checks run inside that lambda, so a refused pack stops the change before the manager is
 * asked to make it, and its message becomes the last error. The two HD texture entries at the end
 * bypass the frame and talk to the texture module directly.
 */
#include "mod_runtime/mod_feature_change.h"

#include "content/gpu_hd_textures.h"
#include "content/gpu_hd_textures_validate.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mod_runtime/mod_texture_check.h"
#include "psx_mod_plugin.h"

#include <cstdio>
#include <cstring>

namespace FenwarpV4 {

namespace {

constexpr size_t kResolvedBytes = 4096;
constexpr size_t kMessageBytes = 1024;
constexpr int kHdErrorBytes = 512;
constexpr char kReplacementsOption[] = "replacements";

// Every texture pack of the feature must be usable before replacements are turned on.
bool texture_packs_valid(const std::string& package, const std::string& feature,
                         std::string* error) {
    const RuntimeMods& rt = runtime_mods();
    const ModPackage* selected = rt.manager.selected_package(package);
    // With no package selected there is no resource to check, so the manager's own call decides
    // the outcome.
    if (selected == nullptr) return true;
    for (const ModResource& resource : selected->resources) {
        if (resource.feature != feature || resource.texture_game_id.empty()) continue;
        const std::string path =
            rt.manager.feature_resource_path(package, feature, resource.id).string();
        char resolved[kResolvedBytes] = {};
        char message[kMessageBytes] = {};
        // The validator reports failure as 0 with its reason in `message`. The first unusable pack
        // ends the loop, so one message reaches the caller.
        if (gpu_hd_textures_validate_install(path.c_str(), resource.texture_game_id.c_str(),
                                             resolved, kResolvedBytes, message,
                                             kMessageBytes) == 0) {
            *error = message;
            return false;
        }
    }
    return true;
}

bool is_legacy(const std::string& package, const std::string& feature) {
    const ModFeature* f = runtime_mods().manager.selected_feature(package, feature);
    // An unknown feature counts as not legacy and so goes to the feature-level calls.
    return f != nullptr && f->legacy;
}

} // namespace

int mod_selection_change(const std::function<bool(std::string*)>& operation) {
    RuntimeMods& rt = runtime_mods();
    std::string error;
    // A failed operation is never saved, and either failure returns before the recorded file and
    // the preview plan are touched.
    if (!operation(&error) || !rt.manager.save_state(&error)) {
        rt.last_error = error;
        return 0;
    }
    record_selection_file();
    // Without a digested disc there is nothing to resolve against, so the old plan is replaced by
    // an empty one.
    rt.preview_plan =
        rt.digest_disc_path.empty()
            ? ModResolution{}
            : rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, true);
    rt.last_error.clear();
    return 1;
}

int feature_enable_impl(const char* package, const char* feature, int enable) {
    if (package == nullptr || feature == nullptr) return 0;
    const std::string p = package;
    const std::string f = feature;
    return mod_selection_change([&](std::string* error) {
        ModPackageManager& manager = runtime_mods().manager;
        const ModPackage* selected = manager.selected_package(p);
        // Only enabling is checked, so a feature whose textures are broken can still be turned
        // off.
        if (enable != 0 && selected != nullptr &&
            !texture_install_check(*selected, f, error, false))
            return false;
        if (is_legacy(p, f)) return manager.set_enabled(p, enable != 0, error);
        return manager.set_feature_enabled(p, f, enable != 0, error);
    });
}

int feature_set_option_impl(const char* package, const char* feature, const char* option,
                            const char* value) {
    if (package == nullptr || feature == nullptr || option == nullptr || value == nullptr) return 0;
    const std::string p = package;
    const std::string f = feature;
    return mod_selection_change([&](std::string* error) {
        ModPackageManager& manager = runtime_mods().manager;
        if (is_legacy(p, f)) return manager.set_option(p, option, value, error);
        // Just the exact text "true" triggers validation; "1" or "false" goes straight to the
        // manager.
        if (std::strcmp(option, kReplacementsOption) == 0 && std::strcmp(value, "true") == 0 &&
            !texture_packs_valid(p, f, error))
            return false;
        return manager.set_feature_option(p, f, option, value, error);
    });
}

} // namespace FenwarpV4

int psx_mod_feature_enable(const char* package, const char* feature, int enable) {
    return FenwarpV4::feature_enable_impl(package, feature, enable);
}

int psx_mod_feature_set_option(const char* package, const char* feature, const char* option,
                               const char* value) {
    return FenwarpV4::feature_set_option_impl(package, feature, option, value);
}

int psx_mod_set_hd_texture_dump(int enable) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // A null or empty root returns 0 and leaves the dump setting as it was.
    if (diag.root == nullptr || diag.root[0] == '\0') return 0;
    gpu_hd_textures_set_dump_enabled(enable);
    return 1;
}

int psx_mod_reload_hd_texture_pack() {
    char error[FenwarpV4::kHdErrorBytes] = {};
    const int result = gpu_hd_textures_reload(error, FenwarpV4::kHdErrorBytes);
    // A nonzero result is passed on unchanged; the error text is printed only for 0.
    if (result != 0) return result;
    std::fprintf(stderr, "fenwarp: HD textures: %s\n", error);
    return 0;
}
