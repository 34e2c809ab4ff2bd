// modctl: the mod package manager from the command line.
//   modctl audit ROOT...        plugin audit of the manifests under the folders
//   modctl scan ROOT            catalog of ROOT's package roots with the scan's warnings
//   modctl state ROOT [--save]  scans ROOT, reads its state.toml and prints it, or writes it back
//   modctl resolve ROOT GAME [--exe SHA256] [--disc SHA256] [--defer] [--identity]
//   modctl enable ROOT PKG FEATURE on|off        modctl option ROOT PKG FEATURE OPTION VALUE
//   modctl select ROOT PKG VERSION               modctl set-enabled ROOT PKG on|off
//   modctl resource ROOT PKG FEATURE RESOURCE PATH
//   modctl install ROOT ARCHIVE                  modctl remove ROOT ID VERSION
//   modctl migrate ROOT SETTINGS                 modctl media FILE FORMAT SIZE SHA256
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modctl_manage.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_audit.h"

namespace {

using FenwarpV4::ModPackageManager;

int usage() {
    std::fprintf(stderr, "usage: modctl audit ROOT...\n"
                         "       modctl scan ROOT\n"
                         "       modctl state ROOT [--save]\n"
                         "       modctl resolve ROOT GAME [--exe SHA256] [--disc SHA256] [--defer] "
                         "[--identity]\n"
                         "       modctl enable ROOT PKG FEATURE on|off\n"
                         "       modctl option ROOT PKG FEATURE OPTION VALUE\n"
                         "       modctl select ROOT PKG VERSION\n"
                         "       modctl set-enabled ROOT PKG on|off\n"
                         "       modctl resource ROOT PKG FEATURE RESOURCE PATH\n"
                         "       modctl install ROOT ARCHIVE\n"
                         "       modctl remove ROOT ID VERSION\n"
                         "       modctl migrate ROOT SETTINGS\n"
                         "       modctl media FILE FORMAT SIZE SHA256\n");
    return 2;
}

bool scan(ModPackageManager& manager) {
    std::string error;
    const bool ok = manager.scan(&error);
    for (const std::string& warning : manager.warnings)
        std::printf("warning: %s\n", warning.c_str());
    if (!ok) std::fprintf(stderr, "modctl: %s\n", error.c_str());
    return ok;
}

int run_scan(const char* root) {
    ModPackageManager manager(root);
    if (!scan(manager)) return 1;
    for (const auto& [id, versions] : manager.catalog) {
        for (const auto& [version, package] : versions) {
            const bool bundled = package.origin == FenwarpV4::ModPackageOrigin::bundled;
            std::printf("%s %s %s%s\n", id.c_str(), version.c_str(),
                        bundled ? "bundled" : "installed",
                        package.overrides_bundled ? " overrides-bundled" : "");
        }
    }
    return 0;
}

void print_map(const char* indent, const std::map<std::string, std::string>& values,
               const char* kind) {
    for (const auto& [key, value] : values)
        std::printf("%s%s %s = %s\n", indent, kind, key.c_str(), value.c_str());
}

int run_state(const char* root, bool save) {
    ModPackageManager manager(root);
    if (!scan(manager)) return 1;
    std::string error;
    if (!manager.load_state(&error)) {
        std::fprintf(stderr, "modctl: %s\n", error.c_str());
        return 1;
    }
    if (save) {
        if (!manager.save_state(&error)) {
            std::fprintf(stderr, "modctl: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    for (const auto& [key, visible] : manager.quick_mods)
        std::printf("quick %s = %s\n", key.c_str(), visible ? "true" : "false");
    for (const auto& [id, path] : manager.sources)
        std::printf("source %s = %s\n", id.c_str(), path.string().c_str());
    for (const auto& [id, selection] : manager.selections) {
        const FenwarpV4::ModPackage* selected = manager.selected_package(id);
        std::printf("package %s version %s (%s) enabled %s\n", id.c_str(),
                    selection.version.empty() ? "newest" : selection.version.c_str(),
                    selected ? selected->version.c_str() : "dormant",
                    selection.enabled ? "true" : "false");
        print_map("  ", selection.values, "value");
        for (const auto& [feature_id, feature] : selection.features) {
            std::printf("  feature %s enabled %s\n", feature_id.c_str(),
                        feature.enabled ? "true" : "false");
            print_map("    ", feature.values, "value");
            print_map("    ", feature.resources, "resource");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "audit") {
        std::vector<std::filesystem::path> roots(argv + 2, argv + argc);
        return FenwarpV4::mod_print_plugin_audit(roots, stdout);
    }
    if (command == "scan" && argc == 3) return run_scan(argv[2]);
    if (command == "state" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--save") == 0)))
        return run_state(argv[2], argc == 4);
    int code = 2;
    if (command == "resolve") {
        code = modctl::run_resolve(argc, argv);
    } else if (command == "enable" || command == "option" || command == "select" ||
               command == "set-enabled" || command == "resource") {
        code = modctl::run_change(argc, argv);
    } else if (command == "install") {
        code = modctl::run_install(argc, argv);
    } else if (command == "remove") {
        code = modctl::run_remove(argc, argv);
    } else if (command == "migrate") {
        code = modctl::run_migrate(argc, argv);
    } else if (command == "media") {
        code = modctl::run_media(argc, argv);
    }
    return code == 2 ? usage() : code;
}
