// In-memory packages for the selection and resolution tests: the catalog is filled directly, so
// a test states only the records it is about.
#pragma once

#include <string>
#include <vector>

#include "mods/mod_package_manager.h"

namespace mods_test {

using namespace FenwarpV4;

// Fields not set here keep the defaults of ModFeature, so a test that needs a channel or a quick
// flag sets it on the returned copy.
inline ModFeature feature(const std::string& id, bool default_enabled = false) {
    ModFeature f;
    f.id = id;
    f.name = "Feature " + id;
    f.default_enabled = default_enabled;
    return f;
}

// The default is text, as option values are, while the bounds are numbers. Nothing compares them
// here, so a default outside the range can be built on purpose.
inline ModOption integer_option(const std::string& feature_id, const std::string& id,
                                const std::string& default_value, int64_t min, int64_t max) {
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.label = "Option " + id;
    o.type = ModOptionType::integer;
    o.default_value = default_value;
    o.min = min;
    o.max = max;
    return o;
}

// Each string fills both fields of its choice, so the stored value and the shown text are the
// same.
inline ModOption choice_option(const std::string& feature_id, const std::string& id,
                               const std::string& default_value,
                               const std::vector<std::string>& values) {
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.label = "Option " + id;
    o.type = ModOptionType::choice;
    o.default_value = default_value;
    for (const std::string& value : values)
        o.choices.push_back({value, value});
    return o;
}

// A package of the given features (none: one legacy feature) targeting every game.
inline ModPackage package(const std::string& id, const std::string& version,
                          std::vector<ModFeature> features = {}) {
    ModPackage p;
    p.format_version = 13;
    p.id = id;
    p.version = version;
    p.name = "Package " + id;
    p.targets.push_back({"*", "", ""});
    // Guarantees at least one feature: an empty list becomes a single one with id "legacy" and the
    // legacy flag set.
    if (features.empty()) {
        ModFeature legacy = feature("legacy");
        legacy.legacy = true;
        features.push_back(legacy);
    }
    p.features = std::move(features);
    return p;
}

// Bypasses the scan and its manifest checks. Id and version are the keys, so adding the same pair
// again replaces the earlier record.
inline void add(ModPackageManager& manager, const ModPackage& p) {
    manager.catalog[p.id][p.version] = p;
}

// The offset is stored signed, so it should stay below 2^63 to keep its value. The two byte lists
// are not checked for equal length.
inline ModPatch literal_patch(const std::string& feature_id, uint64_t offset,
                              std::vector<uint8_t> expected, std::vector<uint8_t> replace) {
    ModPatch patch;
    patch.feature = feature_id;
    patch.offset = static_cast<int64_t>(offset);
    patch.expected = std::move(expected);
    patch.replace = std::move(replace);
    return patch;
}

} // namespace mods_test
