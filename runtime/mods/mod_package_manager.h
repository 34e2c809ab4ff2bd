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
#include "mods/mod_prepare_context.h"
#include "mods/mod_resolution.h"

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

    // Selection changes: each works on a copy and replaces the stored selection of the package
    // only when every check passes; none saves state.toml.
    bool set_enabled(const std::string& package_id, bool on, std::string* error);
    bool select_version(const std::string& package_id, const std::string& version,
                        std::string* error);
    bool set_option(const std::string& package_id, const std::string& option_id,
                    const std::string& value, std::string* error);
    bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool on,
                             std::string* error);
    bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value,
                            std::string* error);

    bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
    bool feature_implicitly_enabled(const std::string& package_id,
                                    const std::string& feature_id) const;
    std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                     const std::string& option_id) const;
    std::string feature_option_value(const ModResolution& resolution, const std::string& package_id,
                                     const std::string& feature_id,
                                     const std::string& option_id) const;
    std::vector<std::string> dormant_selections() const;
    // The stored selections plus the features that active cross-package requirements switch on.
    std::map<std::string, ModSelection>
    effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit = nullptr,
                         std::vector<ModResolution::Diagnostic>* diagnostics = nullptr,
                         std::vector<std::string>* messages = nullptr) const;

    // Feature resources: user paths, shared sources, package and generated defaults.
    std::filesystem::path feature_resource_path(const std::string& package_id,
                                                const std::string& feature_id,
                                                const std::string& resource_id) const;
    bool feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id) const;
    bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id,
                                   const std::filesystem::path& path, std::string* error);
    bool set_generated_feature_resource_default(const std::string& package_id,
                                                const std::string& feature_id,
                                                const std::string& resource_id,
                                                const std::filesystem::path& relative,
                                                std::string* error);
    std::filesystem::path generated_resource_default(const std::string& package_id,
                                                     const std::string& feature_id,
                                                     const std::string& resource_id) const;
    // Runs the media preparer of every enabled feature of every package that names one; the
    // recorded outputs replace the stored selections only when the whole run succeeds.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& source_path,
                           const std::filesystem::path& output_folder, std::string* error,
                           bool use_second, const ModPrepareProgress& progress);

    // The session plan for one game image; `defer_prepared_media` leaves out what media
    // preparers produce, so an edit can be judged without reading prepared media.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256, bool defer_prepared_media) const;

    bool install_archive(const std::filesystem::path& archive, std::string* installed_id,
                         std::string* installed_version, std::string* error);
    bool remove_version(const std::string& package_id, const std::string& version,
                        std::string* error);
};

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

// The version a selection designates: its pinned version, else the highest one; null when none.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                const ModSelection& selection);
// Drops the developer-channel features and everything they own; false when no feature is left.
bool strip_developer_features(ModPackage& package);

} // namespace FenwarpV4
