// The owner of the mods folder: package roots, the catalog of manifests found in them, the
// player's selections, quick list and shared source bindings, and the state file they live in.
// Not safe for use from two threads at once.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_package.h"

namespace FenwarpV4 {

class ModPackageManager {
  public:
    using ResourceKey = std::tuple<std::string, std::string, std::string>;

    std::map<ResourceKey, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool developer_features = true;
    std::vector<std::string> warnings;
    std::map<std::string, std::map<std::string, ModPackage>> catalog;
    std::vector<std::string> ignored_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, std::filesystem::path> sources;
    // Set when the last load_state failed part-way: the next save first keeps the unreadable
    // file aside as "state.toml.bad" instead of silently replacing it with the partial set.
    mutable bool state_load_failed = false;

    explicit ModPackageManager(std::filesystem::path root_path = {});

    void set_root(std::filesystem::path root_path);
    std::filesystem::path installed_root() const;
    std::filesystem::path bundled_root() const;

    void migrate_legacy_root();
    bool scan(std::string* error);
    bool scan_root(const std::filesystem::path& package_root, ModPackageOrigin origin,
                   std::string* error);

    const ModPackage* selected_package(const std::string& package_id) const;
    const ModFeature* selected_feature(const std::string& package_id,
                                       const std::string& feature_id) const;
    bool quick_visible(const std::string& package_id, const std::string& feature_id) const;

    // Reads and validates one manifest.toml; errors are "<manifest path>: <sentence>".
    static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                              std::string* error);

    bool save_state(std::string* error) const;
    bool load_state(std::string* error);
    bool set_quick_visible(const std::string& package_id, const std::string& feature_id,
                           bool visible, std::string* error);
};

} // namespace FenwarpV4
