// Manifest resource, constraint and feature-requirement tables.
#include <algorithm>

#include "mods/mod_manifest_reader.h"
#include "mods/mod_option_value.h"
#include "mods/mod_values.h"

namespace FenwarpV4::manifest {

namespace {

// Reads the resource, constraint and requirement tables into the package, each behind its own
// minimum format version. All three look up features already stored there, and conditions and
// constraints look up options too, so they run after read_features_and_options. The resource
// checks also need pkg_.prepare, and the requirement checks pkg_.id, to be set beforehand. Newer
// resource keys are gated in groups, so a manifest with a lower format version fails only when it
// uses one of them.
constexpr int64_t kMaxMode2Bytes = 1051200000;
// 512 MiB, applied to verified resources of any format other than psx-mode2.
constexpr int64_t kMaxMediaBytes = 536870912;

// Compares whole strings, case included, so "File" does not match "file".
bool is_one_of(const std::string& text, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return text == n; });
}

} // namespace

void ManifestReader::read_resources() {
    // Looks at the key alone, so even an empty resource array needs format 5.
    if (has(root_, "resource") && pkg_.format_version < 5)
        fail("resources require format_version 5");
    for (const TomlValue& table : table_array(root_, "resource")) {
        ModResource res;
        res.feature = owning_feature(table);
        res.id = required_string(table, "id");
        res.label = required_string(table, "label");
        // The descriptive keys are lenient, so a value of the wrong type becomes empty text,
        // whereas a bad id or label stops the load.
        res.description = lenient_string(table, "description", "");
        res.file_patterns = lenient_string(table, "file_patterns", "");
        res.file_description = lenient_string(table, "file_description", "");
        res.texture_game_id = lenient_string(table, "texture_game_id", "");
        res.format = lenient_string(table, "format", "file");
        res.required = lenient_bool(table, "required", false);

        read_conditions(table, res.feature, res.conditions, "resource");
        // Tested on the merged map, so a when table and a when_option pair are gated alike.
        if (!res.conditions.empty() && pkg_.format_version < 10)
            fail("conditional resources require format_version 10");

        // Either key, or one of the three media formats, makes a resource verified, and both size
        // and sha256 then become required. A plain file that gives only sha256 therefore fails for
        // want of a size.
        const bool verified = has(table, "size") || has(table, "sha256") ||
                              is_one_of(res.format, {"psx-mode2", "psx-disc", "n64-rom"});
        if (verified) {
            if (pkg_.format_version < 8) fail("verified media requires format_version 8");
            res.size = required_int(table, "size");
            res.sha256 = required_string(table, "sha256");
            // The limit is inclusive. A size of 600000000 is within bounds for psx-mode2 but above
            // 536870912, so it is refused for psx-disc.
            const int64_t limit = res.format == "psx-mode2" ? kMaxMode2Bytes : kMaxMediaBytes;
            // The format list leaves out folder and directory, so either of them fails once it
            // carries a size or a hash.
            if (res.size < 1 || res.size > limit || !is_lower_sha256(res.sha256) ||
                !is_one_of(res.format, {"file", "psx-disc", "n64-rom", "psx-mode2"}))
                fail("invalid verified media identity or format");
        }

        res.shared_source = lenient_string(table, "shared_source", "");
        res.input_only = lenient_bool(table, "input_only", false);
        res.hidden = lenient_bool(table, "hidden", false);
        res.default_path = lenient_string(table, "default", "");

        // A default path excludes both input_only and shared_source, and the media formats cannot
        // have one at all.
        if (!res.default_path.empty() &&
            (!safe_archive_name(res.default_path) || res.input_only || !res.shared_source.empty() ||
             !is_one_of(res.format, {"file", "folder", "directory"})))
            fail("resource default must be a safe package-relative file or folder");

        // hidden is gated here as well, so an ordinary file resource with hidden = true also needs
        // format 9.
        if ((res.input_only || res.hidden || !res.shared_source.empty()) && pkg_.format_version < 9)
            fail("source bindings require format_version 9");
        // These two rules chain: a shared source must be an input, and an input needs a non-empty
        // pkg_.prepare, so a shared source needs it too.
        if (!res.shared_source.empty() && (!res.input_only || !valid_mod_id(res.shared_source)))
            fail("shared_source requires an input resource and valid id");
        if (res.input_only && pkg_.prepare.empty())
            fail("source inputs require a trusted preparer");

        if (!find_feature(pkg_, res.feature)) fail("resource references unknown feature");
        // Uniqueness is per feature, as with options; the lookup runs before the push, so it finds
        // only earlier resources.
        if (!valid_mod_id(res.id) || find_resource(pkg_, res.feature, res.id))
            fail("invalid or duplicate resource id");
        if (res.label.empty()) fail("resource label is empty");
        // Verified resources have already passed a narrower list. This one catches an unknown
        // format on the rest and is where folder and directory are let through.
        if (!is_one_of(res.format,
                       {"file", "folder", "directory", "psx-disc", "psx-mode2", "n64-rom"}))
            fail("unsupported resource format");
        pkg_.resources.push_back(std::move(res));
    }
}

void ManifestReader::read_constraints() {
    if (has(root_, "constraint") && pkg_.format_version < 3)
        fail("constraints require format_version 3");
    for (const TomlValue& table : table_array(root_, "constraint")) {
        ModConstraint constraint;
        // Read as a required key rather than through owning_feature, so a manifest without feature
        // tables has to write "legacy" here.
        constraint.feature = required_string(table, "feature");
        const std::string kind = required_string(table, "kind");
        if (!find_feature(pkg_, constraint.feature)) fail("constraint references unknown feature");
        if (kind == "requires_feature") {
            constraint.kind = ModConstraintKind::requires_feature;
            // This kind has a higher minimum than the table itself, so in format 3 ordered_integer
            // is the one kind that can load.
            if (pkg_.format_version < 4)
                fail("requires_feature constraints require format_version 4");
            constraint.requires_feature = required_string(table, "requires_feature");
            if (!find_feature(pkg_, constraint.requires_feature))
                fail("requires_feature references unknown feature");
            constraint.requires_option = lenient_string(table, "requires_option", "");
            constraint.requires_value = lenient_string(table, "requires_value", "");
            // Both keys or neither: without them the constraint concerns the required feature
            // alone, not one of its options.
            if (constraint.requires_option.empty() != constraint.requires_value.empty())
                fail("requires_feature option constraint requires both requires_option and "
                     "requires_value");
            if (!constraint.requires_option.empty()) {
                // Looked up in the required feature, not in the feature that owns the constraint.
                const ModOption* option =
                    find_option(pkg_, constraint.requires_feature, constraint.requires_option);
                if (!option) fail("requires_feature references unknown option");
                if (!valid_option_value(*option, constraint.requires_value))
                    fail("requires_feature references invalid option value");
            }
        } else if (kind == "ordered_integer") {
            constraint.kind = ModConstraintKind::ordered_integer;
            const std::string direction = required_string(table, "direction");
            // toml::find throws when the list is missing or holds something other than strings.
            // The order of the ids is kept, since the direction is defined over it.
            constraint.options = toml::find<std::vector<std::string>>(table, "options");
            if (direction == "nondecreasing") {
                constraint.direction = ModOrderDirection::nondecreasing;
            } else if (direction == "nonincreasing") {
                constraint.direction = ModOrderDirection::nonincreasing;
            } else {
                fail("ordered_integer direction must be nondecreasing or nonincreasing");
            }
            if (constraint.options.size() < 2)
                fail("ordered_integer requires at least two options");
            for (const std::string& id : constraint.options)
                if (!integer_option(constraint.feature, id))
                    fail("ordered_integer must reference same-feature integer options");
            // Compares each id with the ones before it: for a, b, a the match comes at i = 2, j =
            // 0.
            for (size_t i = 0; i < constraint.options.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (constraint.options[i] == constraint.options[j])
                        fail("ordered_integer contains a duplicate option");
            std::string reason;
            // Feeds the options' default values to constraint_satisfied, so a manifest whose own
            // defaults break its rule is refused at load. The ids passed integer_option above; the
            // empty string is the answer for an id that cannot be found.
            const auto defaults = [&](const std::string& id) {
                const ModOption* option = find_option(pkg_, constraint.feature, id);
                return option ? option->default_value : std::string();
            };
            if (!constraint_satisfied(pkg_, constraint, defaults, &reason))
                fail("constraint defaults are invalid: " + reason);
        } else {
            fail("unknown constraint kind");
        }
        // Appended after the defaults check, so constraint_satisfied receives this constraint as
        // its own argument while the package still holds just the earlier ones.
        pkg_.constraints.push_back(std::move(constraint));
    }
}

// Returns before the version and ownership tests when the key is absent, so older manifests and
// those without feature tables are unaffected.
void ManifestReader::read_requirements() {
    if (!has(root_, "requirement")) return;
    // Relies on the flag set by read_features_and_options; called before it, this would reject any
    // manifest that has requirement tables.
    if (!has_feature_tables_) fail("requirements require explicit [[feature]] ownership");
    if (pkg_.format_version < 7) fail("requirements require format_version 7");
    static const std::vector<std::string> kAllowed = {
        "feature", "package", "version", "requires_feature", "when_option", "when_value", "when"};
    for (const TomlValue& table : table_array(root_, "requirement")) {
        // A closed key list, so a misspelt "version" is reported instead of silently falling back
        // to "*".
        const std::string unknown = first_unknown_key(table, kAllowed);
        if (!unknown.empty()) fail("requirement has unknown field: " + unknown);
        ModFeatureRequirement requirement;
        requirement.feature = required_string(table, "feature");
        if (!find_feature(pkg_, requirement.feature))
            fail("requirement references unknown feature");
        requirement.package = required_string(table, "package");
        requirement.requires_feature = required_string(table, "requires_feature");
        requirement.version = lenient_string(table, "version", "*");
        // The required package and feature are checked for id syntax alone, with no lookup, while
        // the feature that owns the requirement must exist in this package.
        if (!valid_mod_id(requirement.package) || !valid_mod_id(requirement.requires_feature))
            fail("requirement references an invalid id");
        if (requirement.package == pkg_.id)
            fail("requirement names its own package; use a requires_feature [[constraint]] "
                 "instead");
        // An absent or mistyped version has already become "*", so this stops an explicit empty
        // string.
        if (requirement.version.empty()) fail("requirement version is empty");
        // Conditions are resolved against this package's options for the owning feature, not
        // against options of the required package.
        read_conditions(table, requirement.feature, requirement.conditions, "requirement");
        pkg_.requirements.push_back(std::move(requirement));
    }
}

} // namespace FenwarpV4::manifest
