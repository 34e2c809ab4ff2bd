// The package store: folder layout, migration of the old "packages" root, scanning the bundled
// and installed roots into the catalog, developer-channel stripping and catalog lookups.
#include <algorithm>
#include <system_error>

#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

// Sub-folders of a folder (links followed), sorted by name so warnings come out in a stable
// order. False when the folder cannot be listed.
bool list_folders(const fs::path& folder, std::vector<fs::path>& out, std::error_code& ec) {
    out.clear();
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A separate code, so that an entry whose type cannot be read is just skipped and does not
        // look like a listing error.
        std::error_code type_ec;
        if (fs::is_directory(it->path(), type_ec)) out.push_back(it->path());
    }
    // increment() jumps to the end on an error, so the loop stops as if complete and only `ec`
    // tells the difference.
    if (ec) return false;
    std::sort(out.begin(), out.end());
    return true;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Works for lists whose items name their owner in `feature`; the feature list itself goes by `id`
// and is filtered separately. The kept items stay in order.
template <typename List, typename Ids> void drop_owned(List& list, const Ids& ids) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& item) {
                                  return std::find(ids.begin(), ids.end(), item.feature) !=
                                         ids.end();
                              }),
               list.end());
}

} // namespace

// A fixed version is matched exactly or gives null, with no fall-back to another one. The result
// points into the catalog, so it must not be kept across a scan, which clears the catalog.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                const ModSelection& selection) {
    const auto entry = catalog.find(package_id);
    if (entry == catalog.end() || entry->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto exact = entry->second.find(selection.version);
        return exact == entry->second.end() ? nullptr : &exact->second;
    }
    // compare_semver decides, as text order would put 1.10.0 before 1.9.0.
    const ModPackage* newest = nullptr;
    for (const auto& [version, package] : entry->second)
        if (!newest || compare_semver(version, newest->version) > 0) newest = &package;
    return newest;
}

// Returns false when no feature is left, and scan_root then leaves the package out. The ids are
// collected before the features are erased, since the other lists know their owner only by id.
bool strip_developer_features(ModPackage& package) {
    std::vector<std::string> ids;
    for (const ModFeature& feature : package.features)
        if (feature.channel == ModChannel::developer) ids.push_back(feature.id);
    if (!ids.empty()) {
        package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                              [&](const ModFeature& f) {
                                                  return std::find(ids.begin(), ids.end(), f.id) !=
                                                         ids.end();
                                              }),
                               package.features.end());
        drop_owned(package.options, ids);
        drop_owned(package.constraints, ids);
        drop_owned(package.requirements, ids);
        drop_owned(package.patches, ids);
        drop_owned(package.overlays, ids);
        drop_owned(package.plugins, ids);
        drop_owned(package.resources, ids);
    }
    return !package.features.empty();
}

ModPackageManager::ModPackageManager(fs::path root_path) : root(std::move(root_path)) {}

void ModPackageManager::set_root(fs::path root_path) {
    root = std::move(root_path);
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
    // A failed load under the old root must not make the next save move the new root's state file
    // aside.
    state_load_failed = false;
}

fs::path ModPackageManager::installed_root() const {
    return root / "installed";
}

fs::path ModPackageManager::bundled_root() const {
    return root / "bundled";
}

// Moves packages/id/version to installed/id/version. Each scan calls it, so what could not be
// moved is tried again at the next one; without the old folder it does nothing.
void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    if (!fs::exists(legacy, ec) || ec) return;
    const fs::path installed = installed_root();
    const fs::path bundled = bundled_root();
    size_t failures = 0;
    bool listing_failed = false;
    std::vector<fs::path> ids;
    std::vector<fs::path> versions;
    // A partly read list is still worked through; the flag keeps the legacy root from being
    // removed afterwards.
    if (!list_folders(legacy, ids, ec)) listing_failed = true;
    for (const fs::path& id_folder : ids) {
        if (!list_folders(id_folder, versions, ec)) {
            listing_failed = true;
            break;
        }
        for (const fs::path& src : versions) {
            const fs::path relative = id_folder.filename() / src.filename();
            std::error_code op;
            // A version that either new root already has wins, and the legacy copy is deleted.
            // Moved to the installed root, it would replace a bundled package of the same version
            // in scan_root.
            if (path_exists(bundled / relative) || path_exists(installed / relative)) {
                fs::remove_all(src, op);
                continue;
            }
            const fs::path dest = installed / relative;
            fs::create_directories(dest.parent_path(), op);
            if (op) {
                ++failures;
                continue;
            }
            // A rename fails across file systems, for example; then the folder is copied, and the
            // original is deleted only after the copy succeeded.
            fs::rename(src, dest, op);
            if (!op) continue;
            op.clear();
            fs::copy(src, dest, fs::copy_options::recursive, op);
            if (op) {
                // A half-copied version would be scanned as a damaged package; the original
                // stays in the legacy root for the next attempt.
                std::error_code cleanup;
                fs::remove_all(dest, cleanup);
                ++failures;
            } else {
                fs::remove_all(src, op);
            }
        }
    }
    // The legacy root goes only when each listed version was moved or found in a new root; a
    // listing error alone keeps it too, and the warning then counts 0 versions.
    if (failures > 0 || listing_failed) {
        warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                           " package version(s) to " + installed.string() +
                           "; the old catalog was left in place");
    } else {
        fs::remove_all(legacy, ec);
    }
}

// `warnings` is cleared before the migration, which adds to it. The bundled root comes first
// because scan_root detects overrides by looking for bundled entries already in the catalog, and
// an installed package then replaces a bundled one of the same id and version.
bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    warnings.clear();
    migrate_legacy_root();
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

// A missing root counts as empty. A folder that cannot be listed ends the scan, while an
// unreadable manifest costs only a warning and the scan goes on.
bool ModPackageManager::scan_root(const fs::path& package_root, ModPackageOrigin origin,
                                  std::string* error) {
    std::error_code ec;
    if (!fs::exists(package_root, ec) || ec) return true;
    std::vector<fs::path> ids;
    std::vector<fs::path> versions;
    const auto cannot_scan = [&]() {
        if (error) *error = "cannot scan packages: " + ec.message();
        return false;
    };
    if (!list_folders(package_root, ids, ec)) return cannot_scan();
    for (const fs::path& id_folder : ids) {
        if (!list_folders(id_folder, versions, ec)) return cannot_scan();
        for (const fs::path& version_folder : versions) {
            const fs::path manifest = version_folder / "manifest.toml";
            if (!path_exists(manifest)) continue;
            ModPackage package;
            std::string reason;
            if (!read_manifest(manifest, package, &reason)) {
                warnings.push_back(manifest.string() + ": " + reason);
                continue;
            }
            // The folder names must repeat the manifest: a folder a/1.0.0 whose manifest says
            // 1.0.1 is left out with a warning, so the catalog keys match the place on disk.
            if (id_folder.filename().string() != package.id ||
                version_folder.filename().string() != package.version) {
                warnings.push_back(manifest.string() +
                                   ": package path does not match manifest id/version");
                continue;
            }
            if (std::find(ignored_ids.begin(), ignored_ids.end(), package.id) != ignored_ids.end())
                continue;
            if (!developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            // Must run before the store below, which would overwrite a bundled package of the same
            // version. The versions need not match: installed 1.2.0 over bundled 1.0.0 is marked
            // as well.
            if (origin == ModPackageOrigin::installed) {
                const auto existing = catalog.find(package.id);
                if (existing != catalog.end()) {
                    for (const auto& [version, other] : existing->second)
                        if (other.origin == ModPackageOrigin::bundled)
                            package.overrides_bundled = true;
                }
            }
            std::string id = package.id;
            std::string version = package.version;
            catalog[id][version] = std::move(package);
        }
    }
    return true;
}

// Without a stored selection an empty one is used, so the newest version is chosen. That temporary
// may end here, as the result points into the catalog.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
    const auto stored = selections.find(package_id);
    return find_selected(catalog, package_id,
                         stored == selections.end() ? ModSelection{} : stored->second);
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
    const ModPackage* package = selected_package(package_id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

// A stored choice wins, even if it is false or the catalog lacks the feature; else the feature's
// own `quick` decides, and an unknown feature is hidden.
bool ModPackageManager::quick_visible(const std::string& package_id,
                                      const std::string& feature_id) const {
    const auto stored = quick_mods.find(package_id + "/" + feature_id);
    if (stored != quick_mods.end()) return stored->second;
    const ModFeature* feature = selected_feature(package_id, feature_id);
    return feature && feature->quick;
}

} // namespace FenwarpV4
