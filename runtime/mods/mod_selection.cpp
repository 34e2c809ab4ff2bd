/*
 * Decides which features are on and which option values apply, and lets the manager change those
 * choices under the package's constraints. Stored choices are read with fallbacks to package
 * defaults, so absent entries are normal. Feature edits are made on a copy: requirements are
 * applied or dependants switched off, the constraints are checked, and only then is the copy
 * stored. Requirements between packages are worked out separately in effective_selections, whose
 * result is returned and not saved.
 */
#include "mods/mod_selection.h"

#include <tuple>

#include "mods/mod_option_value.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"

namespace FenwarpV4 {

namespace {

// Separates the two styles of package: here one switch and one value map serve the whole package,
// otherwise choices are kept per feature. A package that mixes a legacy feature with others does
// not count.
bool only_legacy_feature(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string feature_display_name(const ModPackage& package, const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    return feature && !feature->name.empty() ? feature->name : feature_id;
}

// Commits W as the package's stored selection when every constraint holds.
bool commit_checked(std::map<std::string, ModSelection>& selections, const ModPackage& package,
                    const std::string& package_id, const std::string& feature_id,
                    ModSelection working, std::string* error) {
    // The selection arrives by value, so a failed check discards the edited copy and leaves the
    // stored entry untouched.
    std::string failing;
    std::string reason;
    if (!package_constraints_satisfied(package, working, failing, reason)) {
        // Names the feature whose constraint failed, which may differ from the one being edited;
        // feature_id is used only if none was reported.
        fail(error, package_id + "/" + (failing.empty() ? feature_id : failing) + ": " + reason);
        return false;
    }
    selections[package_id] = std::move(working);
    return true;
}

} // namespace

// Lets readers treat an absent package as one without choices, and does so without inserting into
// the map. The shared empty object is static, so the returned reference stays valid after the
// call.
const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& selections,
                                       const std::string& package_id) {
    static const ModSelection empty;
    const auto it = selections.find(package_id);
    return it == selections.end() ? empty : it->second;
}

// Accepts an empty requirement or "*", the prefixes >=, <=, >, < and ^, or an exact version. One
// requirement holds one comparison; there is no syntax for combining ranges.
bool version_satisfies(const std::string& version, const std::string& requirement) {
    if (requirement.empty() || requirement == "*") return true;
    const auto cmp = [&](size_t skip) { return compare_semver(version, requirement.substr(skip)); };
    // The two-character prefixes must be tried before the single ones. Otherwise ">=1.2.0" would
    // match '>' and pass "=1.2.0" on as the version.
    if (requirement.rfind(">=", 0) == 0) return cmp(2) >= 0;
    if (requirement.rfind("<=", 0) == 0) return cmp(2) <= 0;
    if (requirement[0] == '>') return cmp(1) > 0;
    if (requirement[0] == '<') return cmp(1) < 0;
    // Same major and not older: "^1.4.0" accepts 1.9.2 but refuses 1.3.9 and 2.0.0. Major 0 gets
    // no special treatment, so "^0.2.0" accepts 0.3.0.
    if (requirement[0] == '^') {
        const ModSemver base = parse_semver(requirement.substr(1));
        const ModSemver have = parse_semver(version);
        return base.valid && have.valid && base.major == have.major && cmp(1) >= 0;
    }
    // Without a prefix the strings must be identical, so "1.0" does not match "1.0.0".
    return version == requirement;
}

// A legacy feature follows the package-wide switch. Others use an explicit choice if there is one
// and the package's default if not; an unknown feature is off.
bool feature_enabled_under(const ModPackage& package, const ModSelection& selection,
                           const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature) return false;
    if (feature->legacy) return selection.enabled;
    const auto entry = selection.features.find(feature_id);
    // An entry can exist merely because an option or resource path was stored. enabled_set tells
    // that case from a real decision, so saving an option does not override default_enabled.
    if (entry != selection.features.end() && entry->second.enabled_set)
        return entry->second.enabled;
    return feature->default_enabled;
}

// Returns null for a legacy feature even if an entry with its id is stored, since legacy choices
// live in the package-wide fields. The pointer refers into the given selection and must not
// outlive it.
const ModFeatureSelection* find_feature_selection(const ModPackage& package,
                                                  const ModSelection& selection,
                                                  const std::string& feature_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return nullptr;
    const auto entry = selection.features.find(feature_id);
    return entry == selection.features.end() ? nullptr : &entry->second;
}

// A stored value wins over the declared default and is returned without being validated again. An
// option that is neither stored nor declared gives an empty string.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    const std::map<std::string, std::string>* values = nullptr;
    if (feature && feature->legacy) {
        values = &selection.values;
    } else if (const ModFeatureSelection* entry =
                   find_feature_selection(package, selection, feature_id)) {
        values = &entry->values;
    }
    if (values) {
        const auto stored = values->find(option_id);
        if (stored != values->end()) return stored->second;
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

// Turns on, within one package, everything that feature_id requires, directly or through other
// features. The feature itself is left for the caller to enable. The selection is edited as the
// walk proceeds, so a failure can leave it half changed and callers should pass a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& path,
                                std::string* error) {
    // path holds the features on the current recursion branch. If A requires B and B requires A,
    // the second visit to A returns here and the recursion ends. Each exit erases its own id
    // again, so a feature reached along two separate branches is still processed on both.
    if (!path.insert(feature_id).second) return true;
    for (const ModConstraint& constraint : package.constraints) {
        if (constraint.kind != ModConstraintKind::requires_feature ||
            constraint.feature != feature_id)
            continue;
        const ModFeature* target = find_feature(package, constraint.requires_feature);
        if (!target || target->legacy) {
            fail(error, feature_id + ": has an invalid feature requirement");
            path.erase(feature_id);
            return false;
        }
        ModFeatureSelection& entry = selection.features[target->id];
        entry.enabled = true;
        entry.enabled_set = true;
        // Overwrites whatever value was chosen before. If two constraints demand different values
        // for one option, the last one applied stays, and the check before the commit reports the
        // conflict.
        if (!constraint.requires_option.empty())
            entry.values[constraint.requires_option] = constraint.requires_value;
        if (!apply_feature_requirements(package, selection, target->id, path, error)) {
            path.erase(feature_id);
            return false;
        }
    }
    path.erase(feature_id);
    return true;
}

// Switches off features whose requirements no longer hold, repeating because each switch-off can
// break another requirement. If A requires B and B requires C, turning C off disables B, then A,
// even when A's constraint is listed first. It ends because nothing here enables a feature and
// each repeat needs at least one that was newly disabled.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (const ModConstraint& constraint : package.constraints) {
            if (constraint.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* owner = find_feature(package, constraint.feature);
            if (!owner || owner->legacy || !feature_enabled_under(package, selection, owner->id))
                continue;
            if (runtime_constraint_satisfied(package, selection, constraint, nullptr)) continue;
            ModFeatureSelection& entry = selection.features[owner->id];
            entry.enabled = false;
            // Recorded as an explicit choice; without it a feature that is on by default would
            // still count as enabled and the loop would not end.
            entry.enabled_set = true;
            changed = true;
        }
    }
}

// Judges one constraint against effective values, so package defaults count just like stored
// choices. The reason pointer may be null when only the answer matters.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason) {
    // A constraint binds only while its own feature is on, so a disabled feature can hold
    // conflicting values without blocking an edit.
    if (!feature_enabled_under(package, selection, constraint.feature)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option_id) {
                return effective_option_value(package, selection, constraint.feature, option_id);
            },
            reason);
    case ModConstraintKind::requires_feature: {
        const std::string name = feature_display_name(package, constraint.requires_feature);
        if (!feature_enabled_under(package, selection, constraint.requires_feature)) {
            fail(reason, "requires " + name + " to be enabled");
            return false;
        }
        // With no option named, the other feature being enabled is enough.
        if (constraint.requires_option.empty()) return true;
        if (effective_option_value(package, selection, constraint.requires_feature,
                                   constraint.requires_option) == constraint.requires_value)
            return true;
        const ModOption* option =
            find_option(package, constraint.requires_feature, constraint.requires_option);
        const std::string label =
            option && !option->label.empty() ? option->label : constraint.requires_option;
        fail(reason, "requires " + name + " " + label + " = " + constraint.requires_value);
        return false;
    }
    }
    // Reached for a kind the switch does not handle. It counts as unsatisfied, so a new enumerator
    // needs its own case before packages can use it.
    fail(reason, "unsupported constraint kind");
    return false;
}

// Stops at the first violated constraint in package order; feature and reason are meaningful only
// when the result is false.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& feature, std::string& reason) {
    for (const ModConstraint& constraint : package.constraints) {
        if (!runtime_constraint_satisfied(package, selection, constraint, &reason)) {
            feature = constraint.feature;
            return false;
        }
    }
    return true;
}

bool ModPackageManager::set_enabled(const std::string& package_id, bool on, std::string* error) {
    if (catalog.find(package_id) == catalog.end()) {
        fail(error, "package is not installed");
        return false;
    }
    const ModPackage* package = selected_package(package_id);
    if (!package) {
        fail(error, "package/version is not installed");
        return false;
    }
    // The package-wide flag is read only for legacy features, so setting it on a feature-style
    // package would have no effect on its features.
    if (!only_legacy_feature(*package)) {
        fail(error, "feature-style packages must be enabled per feature");
        return false;
    }
    selections[package_id].enabled = on;
    return true;
}

// Changes only the version. The other stored choices are kept, and they are not checked against
// the constraints of the newly selected version here.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
    const auto entry = catalog.find(package_id);
    if (entry == catalog.end() || entry->second.find(version) == entry->second.end()) {
        fail(error, "package version is not installed");
        return false;
    }
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* package = selected_package(package_id);
    if (!package) {
        fail(error, "package/version is not installed");
        return false;
    }
    if (!only_legacy_feature(*package)) {
        fail(error, "feature-style package options must name a feature");
        return false;
    }
    // Options of such a package are looked up under the fixed feature id "legacy", while their
    // values go into the package-wide map.
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (!option) {
        fail(error, "unknown package option");
        return false;
    }
    if (!valid_option_value(*option, value)) {
        fail(error, "invalid option value");
        return false;
    }
    selections[package_id].values[option_id] = value;
    return true;
}

// Enabling pulls in the required features of the same package; disabling pushes dependants off.
// Suppose A and D both require B, A with mode=fast and D with mode=slow. With D on, enabling A
// sets mode=fast, the final check finds D's constraint broken, and the stored selection stays as
// it was.
bool ModPackageManager::set_feature_enabled(const std::string& package_id,
                                            const std::string& feature_id, bool on,
                                            std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    if (!feature || feature->legacy) {
        fail(error, "unknown package feature");
        return false;
    }
    ModSelection working = selection_or_empty(selections, package_id);
    if (on) {
        std::set<std::string> path;
        if (!apply_feature_requirements(*package, working, feature_id, path, error)) return false;
    }
    // The feature's own switch is written after the requirement walk, so the caller's request has
    // the last word on it even when a cycle leads back to it.
    ModFeatureSelection& entry = working.features[feature_id];
    entry.enabled = on;
    entry.enabled_set = true;
    // Must follow the switch-off above, because the cascade looks for requirements that the new
    // state breaks.
    if (!on) cascade_unsatisfied_feature_requirements(*package, working);
    return commit_checked(selections, *package, package_id, feature_id, std::move(working), error);
}

// Stores a value and then disables features that depended on the old one. If A requires B with
// mode=fast, setting mode=slow on B turns A off instead of refusing the edit. Other violated
// constraints, such as an ordering between integers, still reject it.
bool ModPackageManager::set_feature_option(const std::string& package_id,
                                           const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModOption* option = package ? find_option(*package, feature_id, option_id) : nullptr;
    if (!feature || feature->legacy || !option) {
        fail(error, "unknown feature option");
        return false;
    }
    if (!valid_option_value(*option, value)) {
        fail(error, "invalid feature option value");
        return false;
    }
    ModSelection working = selection_or_empty(selections, package_id);
    working.features[feature_id].values[option_id] = value;
    cascade_unsatisfied_feature_requirements(*package, working);
    return commit_checked(selections, *package, package_id, feature_id, std::move(working), error);
}

bool ModPackageManager::feature_enabled(const std::string& package_id,
                                        const std::string& feature_id) const {
    const ModPackage* package = selected_package(package_id);
    return package &&
           feature_enabled_under(*package, selection_or_empty(selections, package_id), feature_id);
}

// True when the stored choices leave the feature off but another package's requirement turns it
// on. Each call that passes the first test recomputes the effective selections, so avoid it in
// tight loops.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id,
                                                   const std::string& feature_id) const {
    if (feature_enabled(package_id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit);
    for (const ModResolution::ImplicitFeature& entry : implicit)
        if (entry.package == package_id && entry.feature == feature_id) return true;
    return false;
}

std::string ModPackageManager::feature_option_value(const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* package = selected_package(package_id);
    if (!package) return {};
    return effective_option_value(*package, selection_or_empty(selections, package_id), feature_id,
                                  option_id);
}

// Answers from the selections held in a resolution instead of the manager's current ones,
// including which version of the package is consulted. Later edits to the stored choices therefore
// do not affect it.
std::string ModPackageManager::feature_option_value(const ModResolution& resolution,
                                                    const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModSelection& selection = selection_or_empty(resolution.selections, package_id);
    const ModPackage* package = find_selected(catalog, package_id, selection);
    if (!package) return {};
    return effective_option_value(*package, selection, feature_id, option_id);
}

// Lists ids with stored choices but no installed version at all. A package whose selected version
// is missing while another is installed is not listed.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        const auto entry = catalog.find(id);
        if (entry == catalog.end() || entry->second.empty()) ids.push_back(id);
    }
    return ids;
}

// Starts from a copy of the stored choices and enables features that enabled features of other
// packages require, pass after pass until nothing changes. Requirements that cannot be met are
// reported through the optional outputs and skipped, so a result is returned even then. The stored
// selections are not modified.
std::map<std::string, ModSelection>
ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                        std::vector<ModResolution::Diagnostic>* diagnostics,
                                        std::vector<std::string>* messages) const {
    std::map<std::string, ModSelection> result = selections;
    // Remembers the requirements already acted on. This limits each to one report or one change,
    // which also guarantees that the passes come to an end.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
    bool changed = true;
    while (changed) {
        changed = false;
        for (const auto& [id, versions] : catalog) {
            // The version is chosen from the evolving result, not from the stored selections.
            const ModPackage* package = find_selected(catalog, id, selection_or_empty(result, id));
            if (!package) continue;
            for (const ModFeatureRequirement& requirement : package->requirements) {
                // Re-read every time: an implicit change earlier in this walk may have replaced it.
                const ModSelection& own = selection_or_empty(result, id);
                const std::string& a = requirement.feature;
                const std::string& b = requirement.package;
                const std::string& t = requirement.requires_feature;
                if (!find_feature(*package, a) || !feature_enabled_under(*package, own, a))
                    continue;
                bool conditions_hold = true;
                for (const auto& [option_id, value] : requirement.conditions)
                    if (effective_option_value(*package, own, a, option_id) != value)
                        conditions_hold = false;
                // The order of the two tests matters: a requirement is marked as seen only once
                // its conditions hold. One that does not apply yet can therefore still be picked
                // up in a later pass, after an implied change has altered an option value.
                if (!conditions_hold || !seen.emplace(id, a, b, t).second) continue;
                // pid is a plain reference to id, needed because a structured binding cannot be
                // captured by a lambda before C++20.
                const auto report = [&, &pid = id](const std::string& reason) {
                    const std::string message =
                        pid + "/" + a + " requires " + b + "/" + t + ", but " + reason;
                    if (messages) messages->push_back(message);
                    if (diagnostics)
                        diagnostics->push_back(
                            {message, "requirement:" + b + "/" + t, pid, a, b, t});
                };
                // The checks run from the broadest cause to the narrowest: package absent,
                // selected version absent, version out of range, feature absent. The report thus
                // names the first obstacle, and later steps can rely on the earlier ones.
                const auto other = catalog.find(b);
                if (other == catalog.end() || other->second.empty()) {
                    report("package " + b + " is not in this build's mod catalog");
                    continue;
                }
                const ModPackage* required =
                    find_selected(catalog, b, selection_or_empty(result, b));
                if (!required) {
                    report("the selected version of " + b + " is not installed");
                    continue;
                }
                if (!version_satisfies(required->version, requirement.version)) {
                    report(b + " " + required->version + " does not satisfy " +
                           requirement.version);
                    continue;
                }
                const ModFeature* target = find_feature(*required, t);
                if (!target || target->legacy) {
                    report(b + " " + required->version + " has no feature " + t);
                    continue;
                }
                // Already on, by choice, by default or through an earlier step, so there is
                // nothing to change or to list as implied.
                if (feature_enabled_under(*required, selection_or_empty(result, b), t)) continue;
                // Edits a copy so that a failed requirement walk below leaves the result for b
                // unchanged.
                ModSelection working = selection_or_empty(result, b);
                ModFeatureSelection& entry = working.features[t];
                // This replaces an explicit off in the returned result, while the user's stored
                // choice keeps its value.
                entry.enabled = true;
                entry.enabled_set = true;
                std::set<std::string> path;
                std::string reason;
                if (!apply_feature_requirements(*required, working, t, path, &reason)) {
                    report(reason);
                    continue;
                }
                result[b] = std::move(working);
                // Another pass is needed because the newly enabled feature may have requirements
                // of its own, in a package this walk has already gone past.
                changed = true;
                // Lists the required feature and who asked for it. Features that
                // apply_feature_requirements switched on along the way get no entry of their own.
                if (implicit) implicit->push_back({b, t, id, a});
            }
        }
    }
    return result;
}

} // namespace FenwarpV4
