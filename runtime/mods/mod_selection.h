// Free functions over one package and one selection: the feature state rule, effective option
// values, in-package feature requirements, the cascade that switches off features whose
// requirement broke, constraint checks, and version requirement matching.
#pragma once

#include <map>
#include <set>
#include <string>

#include "mods/mod_package.h"

namespace FenwarpV4 {

// ">=", "<=", ">", "<", "^" or an exact version; "" and "*" accept every version. Nothing is
// trimmed.
bool version_satisfies(const std::string& version, const std::string& requirement);

// The package's entry, or an empty selection (not enabled, no version, no values).
const ModSelection& selection_or_empty(const std::map<std::string, ModSelection>& selections,
                                       const std::string& package_id);

// The feature state rule: the legacy feature follows the selection's `enabled`, any other its
// explicitly set feature entry, else its `default_enabled`. Undeclared features are off.
bool feature_enabled_under(const ModPackage& package, const ModSelection& selection,
                           const std::string& feature_id);
// Null for an undeclared or legacy feature, or when the selection has no entry for it.
const ModFeatureSelection* find_feature_selection(const ModPackage& package,
                                                  const ModSelection& selection,
                                                  const std::string& feature_id);
// The stored value as stored, else the option's default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);

// Switches on, in `selection`, every feature that `feature_id` requires inside its package.
// `path` holds the current chain of the recursion and ends a requirement cycle.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature_id, std::set<std::string>& path,
                                std::string* error);
// Switches off enabled features whose requires_feature constraint no longer holds, until stable.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason);
// The first failing constraint's feature and reason; true when all hold.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& feature, std::string& reason);

} // namespace FenwarpV4
