#include "overlay/codegen_host/codegen_host_discovery.h"

#include "overlay/codegen_host/codegen_host_paths.h"
#include "platform/platform_env.h"
#include "platform/platform_fs.h"

#include <filesystem>
#include <strings.h>
#include <system_error>

namespace {

constexpr const char* kTrustPurpose = "code generation";
constexpr const char* kReleasesFolder = "releases";
constexpr const char* kReleaseTree = "src/current";

// A tree found above the program runs its generator script, so its files must be the user's.
bool found_root_trusted(const CodegenHostConfig& cfg, const std::string& root) {
    std::string marker;
    std::string cli;
    if (!codegen_join_path(marker, kCodegenPathBytes, root, codegen_project_marker(cfg)) ||
        !codegen_resolve_cli_path(cfg, root, cli))
        return false;
    return platform_fs_check_trusted(marker, kTrustPurpose) &&
           platform_fs_check_trusted(cli, kTrustPurpose);
}

bool accept_found_root(const CodegenHostConfig& cfg, const std::string& dir, std::string& out) {
    if (dir.size() + 1 > kCodegenRootBytes || !codegen_looks_like_project_root(cfg, dir))
        return false;
    if (!found_root_trusted(cfg, dir)) return false;
    out = dir;
    return true;
}

bool is_releases(const std::string& dir) {
    return strcasecmp(codegen_last_component(dir).c_str(), kReleasesFolder) == 0;
}

bool probe_from(const CodegenHostConfig& cfg, const std::string& dir, std::string& out) {
    return codegen_walk_up_for_project_root(cfg, dir, out) ||
           codegen_try_release_layout(cfg, dir, out);
}

} // namespace

bool codegen_resolve_cli_path(const CodegenHostConfig& cfg, const std::string& root,
                              std::string& out) {
    std::string path;
    if (cfg.cli_relpath != nullptr && cfg.cli_relpath[0] != '\0' &&
        codegen_join_path(path, kCodegenPathBytes, root, cfg.cli_relpath) &&
        codegen_is_file(path)) {
        out = path;
        return true;
    }
    if (codegen_join_path(path, kCodegenPathBytes, root, kCodegenDefaultCli) &&
        codegen_is_file(path)) {
        out = path;
        return true;
    }
    return false;
}

bool codegen_looks_like_project_root(const CodegenHostConfig& cfg, const std::string& dir) {
    std::string marker;
    std::string cli;
    return codegen_join_path(marker, kCodegenPathBytes, dir, codegen_project_marker(cfg)) &&
           codegen_is_file(marker) && codegen_resolve_cli_path(cfg, dir, cli);
}

bool codegen_walk_up_for_project_root(const CodegenHostConfig& cfg, const std::string& dir,
                                      std::string& out) {
    std::string folder = dir;
    for (int i = 0; i < kCodegenWalkFolders && !folder.empty(); ++i) {
        if (accept_found_root(cfg, folder, out)) return true;
        const std::string parent = codegen_parent_folder(folder);
        if (parent == folder) break;
        folder = parent;
    }
    return false;
}

bool codegen_try_release_layout(const CodegenHostConfig& cfg, const std::string& dir,
                                std::string& out) {
    std::string folder = dir;
    for (int i = 0; i < kCodegenReleaseFolders && !folder.empty(); ++i) {
        const std::string parent = codegen_parent_folder(folder);
        std::string candidate;
        if (is_releases(folder) &&
            codegen_join_path(candidate, kCodegenRootBytes, parent, kReleaseTree) &&
            accept_found_root(cfg, candidate, out))
            return true;
        if (parent != folder && is_releases(parent) &&
            codegen_join_path(candidate, kCodegenRootBytes, codegen_parent_folder(parent),
                              kReleaseTree) &&
            accept_found_root(cfg, candidate, out))
            return true;
        if (parent == folder) break;
        folder = parent;
    }
    return false;
}

bool codegen_discover_project_root(const CodegenHostConfig& cfg, std::string& out) {
    const std::string given =
        platform_env_string(PlatformEnvName::configured(codegen_project_root_env(cfg)), "");
    if (!given.empty() && given.size() + 1 <= kCodegenRootBytes &&
        codegen_looks_like_project_root(cfg, given)) {
        out = given;
        return true;
    }
    std::error_code error;
    const std::string cwd = std::filesystem::current_path(error).string();
    if (!error && cwd.size() + 1 <= kCodegenRootBytes && probe_from(cfg, cwd, out)) return true;
    std::string exe_dir;
    return platform_fs_exe_dir(exe_dir) && exe_dir.size() + 1 <= kCodegenRootBytes &&
           probe_from(cfg, exe_dir, out);
}
