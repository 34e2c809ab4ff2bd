// Feature resource paths as the manager records them, and media preparation.
#include <stdexcept>
#include <system_error>

#include "mods/mod_launch_timing.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resource_path.h"
#include "mods/mod_selection.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

constexpr float kNoMeasurableProgress = -1.0f;

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// A "*" target matches whatever game id is given; a package with no targets matches none.
bool targets_game(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& target : package.targets)
        if (target.game_id == game_id || target.game_id == "*") return true;
    return false;
}

} // namespace

// Answers from the stored selections, not the effective ones. A resource with a shared_source is
// looked up across packages, while one without is resolved from its own package alone.
fs::path ModPackageManager::feature_resource_path(const std::string& package_id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* package = selected_package(package_id);
    if (!package) return {};
    const ModResource* resource = find_resource(*package, feature_id, resource_id);
    if (resource && !resource->shared_source.empty()) {
        // A path recorded for the shared source wins over anything a package stores or declares.
        const auto shared = sources.find(resource->shared_source);
        if (shared != sources.end()) return shared->second;
        for (const auto& [id, versions] : catalog) {
            const auto stored = selections.find(id);
            const ModPackage* other = selected_package(id);
            // Packages without a stored selection are passed over, so their defaults do not supply
            // a shared source. The requesting package takes part in this walk on the same terms as
            // the others.
            if (!other || stored == selections.end()) continue;
            for (const ModResource& candidate : other->resources) {
                if (candidate.shared_source != resource->shared_source) continue;
                fs::path path = effective_resource_path(
                    *other, stored->second, candidate.feature, candidate.id,
                    generated_resource_default(id, candidate.feature, candidate.id));
                // The first non-empty path in catalog order decides; later packages that name the
                // same source are not consulted.
                if (!path.empty()) return path;
            }
        }
        return {};
    }
    return effective_resource_path(*package, selection_or_empty(selections, package_id), feature_id,
                                   resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
}

// Active means that the resource's conditions hold under the stored selection. Whether the feature
// itself is enabled is not tested here, so a caller that cares must ask separately.
bool ModPackageManager::feature_resource_active(const std::string& package_id,
                                                const std::string& feature_id,
                                                const std::string& resource_id) const {
    const ModPackage* package = selected_package(package_id);
    const ModResource* resource =
        package ? find_resource(*package, feature_id, resource_id) : nullptr;
    if (!resource) return false;
    return conditions_match(*package, selection_or_empty(selections, package_id), feature_id,
                            resource->conditions);
}

// Checks that the path exists with the right kind before storing anything, so a refused path
// leaves the previous choice in place.
bool ModPackageManager::set_feature_resource_path(const std::string& package_id,
                                                  const std::string& feature_id,
                                                  const std::string& resource_id,
                                                  const fs::path& path, std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModResource* resource =
        package ? find_resource(*package, feature_id, resource_id) : nullptr;
    if (!feature || feature->legacy || !resource) {
        fail(error, "unknown feature resource");
        return false;
    }
    if (path.empty()) {
        fail(error, "resource path is empty");
        return false;
    }
    std::error_code ec;
    // status follows symbolic links, so a link to a folder counts as a folder. A missing path is
    // neither kind and fails whichever branch is taken.
    const fs::file_status status = fs::status(path, ec);
    if (resource_is_folder(*resource)) {
        if (ec || !fs::is_directory(status)) {
            fail(error, "selected resource path is not a directory");
            return false;
        }
    } else if (ec || !fs::is_regular_file(status)) {
        fail(error, "selected resource path is not a file");
        return false;
    }
    if (!resource->shared_source.empty()) {
        // One entry serves every resource that names this shared source, so setting it through one
        // package changes what the others resolve to.
        sources[resource->shared_source] = path;
    } else {
        // The indexing creates the package, feature and resource entries if they are absent. The
        // path is stored as given, without being made absolute.
        selections[package_id].features[feature_id].resources[resource_id] = path.string();
    }
    return true;
}

// Registers a fallback path below the mods root. It is kept apart from the selections, so a path
// the user chose still takes precedence in effective_resource_path.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id,
                                                               const fs::path& relative,
                                                               std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModResource* resource =
        package ? find_resource(*package, feature_id, resource_id) : nullptr;
    // Shared resources are refused here because they are resolved by source rather than by a
    // single package's default. The root checks matter because joining a rooted path to root would
    // discard root.
    if (!resource || !resource->shared_source.empty() || relative.empty() ||
        relative.has_root_name() || relative.has_root_directory()) {
        fail(error, "invalid generated resource default");
        return false;
    }
    // A trailing separator is refused as well: "gen/out/" iterates as "gen", "out" and an empty
    // element. Refusing ".." in any position keeps the joined path from climbing above root.
    for (const fs::path& element : relative) {
        if (element.empty() || element == "." || element == "..") {
            fail(error, "generated resource default must stay relative to mods root");
            return false;
        }
    }
    std::error_code ec;
    // Making the path absolute now means a later change of the working directory does not alter
    // what it refers to.
    fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) {
        fail(error, ec.message());
        return false;
    }
    generated_resource_defaults[{package_id, feature_id, resource_id}] = std::move(absolute);
    return true;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id,
                                                       const std::string& feature_id,
                                                       const std::string& resource_id) const {
    const auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// Runs the media preparer of each enabled feature in packages that target the game, then records
// the produced files as resource paths. Results gather in a copy that replaces the stored
// selections only at the end, so a failure or cancellation part way leaves them as they were.
// Files already written to disk are not removed here.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& source_path,
                                          const fs::path& output_folder, std::string* error,
                                          bool use_second, const ModPrepareProgress& progress) {
    try {
        // Two views are needed: the effective one decides what to prepare, including features that
        // another package's requirement turned on, while the copy of the stored one receives the
        // outputs. Writing into the effective view would save those implied switches as if the
        // user had made them.
        const std::map<std::string, ModSelection> effective = effective_selections();
        std::map<std::string, ModSelection> working = selections;
        for (const auto& [id, versions] : catalog) {
            const ModPackage* package = selected_package(id);
            if (!package || package->prepare.empty() || !targets_game(*package, game_id)) continue;
            const ModSelection& selection = selection_or_empty(effective, id);
            for (const ModFeature& feature : package->features) {
                if (!feature_enabled_under(*package, selection, feature.id)) continue;
                // Looked up only after a feature proves enabled, so a missing preparer does not
                // block a package whose features are all off.
                const MediaPreparer* preparer = mod_media_preparer(package->prepare);
                if (!preparer)
                    throw std::runtime_error(package->name + ": media preparer is not installed");
                // A callback that returns false cancels the run; with no callback there is no
                // cancellation at this point.
                if (progress && !progress(kNoMeasurableProgress, "Preparing " + feature.name))
                    throw std::runtime_error("Preparation canceled.");
                // Members are filled by position, so this list must follow the member order of
                // ModPrepareContext.
                ModPrepareContext context{package,       feature.id,         source_path,
                                          output_folder, root.parent_path(), {},
                                          progress};
                for (const ModResource& resource : package->resources) {
                    if (resource.feature != feature.id || !resource.input_only ||
                        !conditions_match(*package, selection, feature.id, resource.conditions))
                        continue;
                    // This reads the stored selections, not the working copy, so outputs recorded
                    // earlier in the same run are not seen as inputs here.
                    fs::path path = feature_resource_path(id, feature.id, resource.id);
                    // Only a required input stops the run. An optional one without a path is still
                    // handed over, as an empty path under its id.
                    if (path.empty() && resource.required)
                        throw std::runtime_error(package->name + ": select " + resource.label);
                    context.inputs[resource.id] = std::move(path);
                }
                const ModMediaPreparerFn& callback =
                    use_second ? preparer->secondary : preparer->primary;
                std::map<std::string, fs::path> outputs;
                std::string reason;
                bool prepared = false;
                {
                    // The inner block ends the timing scope right after the callback, so checking
                    // the outputs is not counted. If the callback throws, mark_ok is not reached.
                    HostLaunchTimingScope timing(kLaunchMediaProvider, id, feature.id);
                    // An empty callback counts as a failed preparation instead of being invoked,
                    // which would throw bad_function_call.
                    prepared = callback && callback(context, outputs, reason);
                    timing.mark_ok(prepared);
                }
                if (!prepared) throw std::runtime_error(package->name + ": " + reason);
                for (const auto& [resource_id, path] : outputs) {
                    const ModResource* resource = find_resource(*package, feature.id, resource_id);
                    // An output must belong to this feature, not be an input, have its conditions
                    // met and declare a sha256. This tests that a hash is declared; the file's
                    // bytes are not read here.
                    if (!resource || resource->input_only || resource->sha256.empty() ||
                        !conditions_match(*package, selection, feature.id, resource->conditions))
                        throw std::runtime_error(
                            "preparer returned an undeclared or unverified output");
                    // Stored in the same place as a user's choice, so the prepared file is found
                    // ahead of the package and generated defaults.
                    working[id].features[feature.id].resources[resource_id] = path.string();
                }
                for (const ModResource& resource : package->resources) {
                    if (resource.feature != feature.id || resource.input_only ||
                        !resource.required ||
                        !conditions_match(*package, selection, feature.id, resource.conditions))
                        continue;
                    // The loop above rejects outputs that were not expected; this one catches
                    // required outputs that did not arrive. Optional ones may be left out.
                    if (outputs.find(resource.id) == outputs.end())
                        throw std::runtime_error(package->name + ": preparer omitted " +
                                                 resource.label);
                }
            }
        }
        // Last chance to cancel before the commit. Past this point the new paths replace the
        // stored selections in one move.
        if (progress && !progress(kNoMeasurableProgress, "Verifying prepared content")) {
            fail(error, "Preparation canceled.");
            return false;
        }
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        // Exceptions thrown by a preparer also land here if they derive from std::exception, and
        // their text becomes the error.
        fail(error, e.what());
        return false;
    }
}

} // namespace FenwarpV4
