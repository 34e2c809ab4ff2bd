// The resolution driver: active set, validation, dependency order, plan building, whole-plan
// checks, the two gates and the identity text.
#include <algorithm>

#include "mods/mod_option_value.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolve_stages.h"
#include "mods/mod_selection.h"
#include "mods/mod_values.h"

namespace FenwarpV4 {

namespace {

// Packages with this resolver name go through the derived disc and patch stages; every other name
// goes to resolve_builtin.
constexpr const char kDeclarative[] = "declarative";
// unvisited comes first so that a fresh map entry, which is value-initialised to zero, starts in
// that state.
enum class Visit { unvisited, in_progress, done };

// A "*" game id and an empty hash act as wildcards; anything else must match exactly, letter case
// included. Example: a target with "*" and only exe_sha256 set accepts any game id and disc that
// come with that executable.
bool target_matches(const ModTarget& target, const std::string& game_id,
                    const std::string& exe_sha256, const std::string& disc_sha256) {
    return (target.game_id == "*" || target.game_id == game_id) &&
           (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256) &&
           (target.disc_sha256.empty() || target.disc_sha256 == disc_sha256);
}

bool any_feature_enabled(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (feature_enabled_under(package, selection, feature.id)) return true;
    return false;
}

// Adds every problem it finds instead of stopping at the first. It needs the finished active set,
// because dependencies and conflicts are looked up there: an installed package with no enabled
// feature counts as missing.
void validate_package(const ModPackage& package, const ModSelection& selection,
                      const ModActiveSet& active, ModResolution& plan) {
    for (const ModRequirement& requirement : package.dependencies) {
        const auto other = active.find(requirement.id);
        if (other == active.end()) {
            plan.errors.push_back(package.id + " requires enabled package " + requirement.id);
        } else if (!version_satisfies(other->second->version, requirement.version)) {
            plan.errors.push_back(package.id + " requires " + requirement.id + " " +
                                  requirement.version);
        }
    }
    // Every active package is validated, so a conflict declared by either side is found; if both
    // declare it, two errors result.
    for (const std::string& conflict : package.conflicts)
        if (active.count(conflict))
            plan.errors.push_back(package.id + " conflicts with " + conflict);
    std::string feature;
    std::string reason;
    if (!package_constraints_satisfied(package, selection, feature, reason))
        plan.errors.push_back(package.id + "/" + feature + ": " + reason);
    for (const ModOption& option : package.options) {
        const ModFeature* owner = find_feature(package, option.feature);
        if (!owner) continue;
        const std::map<std::string, std::string>* values = nullptr;
        // A legacy feature keeps its values in the package-level selection, others in their own
        // feature entry. values stays null for a feature that is off, so a bad value stored there
        // does not block the plan.
        if (owner->legacy) {
            if (selection.enabled) values = &selection.values;
        } else if (feature_enabled_under(package, selection, owner->id)) {
            if (const ModFeatureSelection* entry =
                    find_feature_selection(package, selection, owner->id))
                values = &entry->values;
        }
        if (!values) continue;
        const auto stored = values->find(option.id);
        if (stored != values->end() && !valid_option_value(option, stored->second))
            plan.errors.push_back(package.id + "/" + owner->id + ": invalid value for " +
                                  option.id);
    }
    // rfind with position 0 tests for a prefix. sizeof counts the terminating NUL, hence the minus
    // one: for a prefix of 8 characters sizeof is 9 and the id starts at index 8. This holds only
    // while the constant is a char array, not a pointer.
    if (package.resolver.rfind(kBuiltinResolverPrefix, 0) == 0) {
        const std::string id = package.resolver.substr(sizeof kBuiltinResolverPrefix - 1);
        if (!mod_builtin_resolver(id))
            plan.errors.push_back(package.id + ": built-in resolver is unavailable: " + id);
    }
}

// Depth-first walk that appends a package after its dependencies. It keeps references to both
// arguments, which must outlive it.
class DependencyOrder {
  public:
    DependencyOrder(const ModActiveSet& active, ModResolution& plan)
        : active_(active), plan_(plan) {}

    // Example: A needs B. visit(A) marks A in progress, visits B, which is appended, then appends
    // A, giving B, A. If B also needs A, the inner visit(A) meets the in_progress mark, reports
    // the cycle and returns, which ends the recursion.
    void visit(const std::string& id) {
        Visit& state = state_[id];
        if (state == Visit::done) return;
        if (state == Visit::in_progress) {
            plan_.errors.push_back("dependency cycle includes " + id);
            return;
        }
        state = Visit::in_progress;
        const ModPackage* package = active_.at(id);
        std::vector<std::string> needed;
        // Inactive dependencies are skipped because at() would throw for them; validate_package
        // has already reported them.
        for (const ModRequirement& requirement : package->dependencies)
            if (active_.count(requirement.id)) needed.push_back(requirement.id);
        // Sorting makes the order independent of how the manifest lists its dependencies.
        std::sort(needed.begin(), needed.end());
        for (const std::string& other : needed)
            visit(other);
        state_[id] = Visit::done;
        plan_.packages.push_back(package);
    }

  private:
    const ModActiveSet& active_;
    ModResolution& plan_;
    std::map<std::string, Visit> state_;
};

// Falls back to the default when the feature has no entry or the entry lacks the option. A stored
// value equal to the default therefore gives the same identity text as no stored value.
std::string stored_or_default(const ModSelection& selection, const ModFeature& feature,
                              const ModOption& option, const ModPackage& package) {
    const std::map<std::string, std::string>* values = nullptr;
    if (feature.legacy) {
        values = &selection.values;
    } else if (const ModFeatureSelection* entry =
                   find_feature_selection(package, selection, feature.id)) {
        values = &entry->values;
    }
    if (values) {
        const auto stored = values->find(option.id);
        if (stored != values->end()) return stored->second;
    }
    return option.default_value;
}

// Looks for the owner among plan.packages. If the package or feature is not found the answer is
// false, so the resource stays in the identity text.
bool host_only_resource(const ModResolution& plan, const ModResolution::Resource& resource) {
    for (const ModPackage* package : plan.packages) {
        if (package->id != resource.package) continue;
        const ModFeature* feature = find_feature(*package, resource.feature);
        return feature && feature->host_only;
    }
    return false;
}

} // namespace

// Produces the text from which resolve derives the fingerprint. Host-only features, their
// resources and host-only plugins are left out, so they add no lines of their own. Entries follow
// the order of the plan's lists; changing the wording or order here changes the text even for
// unchanged plans.
std::string plan_identity_text(const ModResolution& plan, const std::string& disc_sha256) {
    std::string text = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* package : plan.packages) {
        const bool all_host_only = std::all_of(package->features.begin(), package->features.end(),
                                               [](const ModFeature& f) { return f.host_only; });
        if (all_host_only) continue;
        const ModSelection& selection = selection_or_empty(plan.selections, package->id);
        text += package->id + "@" + package->version + "\n";
        for (const ModFeature& feature : package->features) {
            if (feature.host_only) continue;
            const bool on = feature_enabled_under(*package, selection, feature.id);
            // Disabled features are written too, along with their option values, so a changed
            // option counts even while its feature is off.
            text += "feature:" + feature.id + "=" + (on ? "enabled" : "disabled") + "\n";
            for (const ModOption& option : package->options) {
                if (option.feature != feature.id) continue;
                text += "feature:" + feature.id + ":" + option.id + "=" +
                        stored_or_default(selection, feature, option, *package) + "\n";
            }
        }
    }
    for (const ModResolution::Write& write : plan.writes) {
        const std::string tail = ":" + write.package + ":" + write.feature + "\n";
        // No fields means a plain write, given as expected and new bytes; a sparse one lists each
        // owned run by its relative offset.
        if (write.fields.empty()) {
            text += target_name(write.target) + "@" + hex_number(write.offset) + ":" +
                    hex_bytes(write.expected) + ">" + hex_bytes(write.replace) + tail;
            continue;
        }
        text += "sparse_" + target_name(write.target) + "@" + hex_number(write.offset) +
                ":guard=" + hex_bytes(write.expected) + ":owned=";
        for (const auto& field : write.fields)
            text += hex_number(field.offset) + "=" + hex_bytes(field.bytes) + ",";
        text += tail;
    }
    for (const ModResolution::Overlay& overlay : plan.overlays) {
        text += std::string(overlay.target == ModPatchTarget::disc_raw ? "disc_raw_overlay"
                                                                       : "disc_user_overlay") +
                "@" + hex_number(overlay.offset) + ":" + overlay.sha256 + ":" +
                overlay.expected_sha256 + ":" + overlay.package + ":" + overlay.feature + "\n";
    }
    for (const ModResolution::DerivedDisc& disc : plan.derived_discs) {
        text += "derived_disc:" + disc.kind + ":" + disc.patch_sha256 + ":" +
                std::to_string(disc.output_size) + ":" + disc.output_sha256 + ":" + disc.package +
                "\n";
    }
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        if (plugin.netplay_host_only) continue;
        text += "plugin:" + plugin.id + ":" + plugin.package + ":" + plugin.feature + "\n";
    }
    for (const ModResolution::Resource& resource : plan.resources) {
        if (host_only_resource(plan, resource)) continue;
        text += "resource:" + resource.package + ":" + resource.feature + ":" + resource.id + "=";
        // Loaded data is identified by format, size and hash, so the same content from another
        // folder gives the same line.
        if (resource.data) {
            text += resource.format + ":" + std::to_string(resource.data->size()) + ":" +
                    resource.sha256;
        } else {
            text += resource.path.string();
        }
        text += "\n";
    }
    return text;
}

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256,
                                         bool defer_prepared_media) const {
    ModResolution plan;
    // Messages from this call go straight into plan.errors, so a single one makes the plan fail at
    // the first gate.
    const std::map<std::string, ModSelection> effective =
        effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    ModActiveSet active;
    for (const auto& [id, versions] : catalog) {
        const auto stored = effective.find(id);
        const ModSelection& selection = selection_or_empty(effective, id);
        const ModPackage* package = find_selected(catalog, id, selection);
        if (!package) {
            if (stored != effective.end())
                plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the targets, so a package with nothing enabled is dropped silently even
        // when it is made for another game.
        if (!any_feature_enabled(*package, selection)) continue;
        const bool targeted =
            std::any_of(package->targets.begin(), package->targets.end(), [&](const ModTarget& t) {
                return target_matches(t, game_id, exe_sha256, disc_sha256);
            });
        if (targeted) {
            active[id] = package;
        } else {
            plan.errors.push_back("package does not target this game/image: " + id);
        }
    }
    for (const auto& [id, package] : active)
        validate_package(*package, selection_or_empty(effective, id), active, plan);

    DependencyOrder order(active, plan);
    for (const auto& [id, package] : active)
        order.visit(id);
    // First gate: the build stages below run only on a validated set without cycles. The list is
    // emptied because its order cannot be relied on after a cycle.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        return plan;
    }

    const ModBuiltinResolverContext context{&active, &effective};
    for (const ModPackage* package : plan.packages) {
        const ModSelection& selection = selection_or_empty(effective, package->id);
        if (package->resolver == kDeclarative) {
            resolve_derived_discs(*package, selection, plan);
            resolve_patches(*package, selection, plan);
        } else {
            resolve_builtin(*package, selection, context, plan);
        }
        resolve_content(*this, *package, selection, active, effective, defer_prepared_media, plan);
    }
    // These run once after the loop, when the plan holds the contributions of every package.
    check_derived_discs(plan);
    merge_plugins(plan);
    merge_writes(plan);
    merge_overlays(plan);
    // Second gate: an error from any build stage or merge discards all built parts, so a caller is
    // not handed half a plan.
    if (!plan.errors.empty()) {
        plan.packages.clear();
        plan.writes.clear();
        plan.overlays.clear();
        plan.derived_discs.clear();
        plan.plugins.clear();
        plan.resources.clear();
        return plan;
    }
    // Must come before the identity text, which reads plan.selections for feature states and
    // option values; left empty, every package would be described as if nothing were selected.
    plan.selections = effective;
    plan.fingerprint = fingerprint_text(plan_identity_text(plan, disc_sha256));
    plan.ok = true;
    return plan;
}

} // namespace FenwarpV4
