// Internal to the manifest reader: the TOML access rules (required, typed, lenient) and the
// reader object whose table readers live in the mod_manifest_*.cpp files. Tables are read with
// ordered maps so every walk over keys is in byte-wise key order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "mods/mod_package.h"

namespace FenwarpV4::manifest {

using TomlValue = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// A broken manifest rule; the reader prefixes the manifest path when it catches it.
struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& message) {
    throw ManifestError(message);
}

inline bool has(const TomlValue& table, const std::string& key) {
    return table.contains(key);
}

// Required: missing or mistyped keys fail with the TOML reader's own error.
inline std::string required_string(const TomlValue& t, const std::string& k) {
    return toml::find<std::string>(t, k);
}
inline int64_t required_int(const TomlValue& t, const std::string& k) {
    return toml::find<int64_t>(t, k);
}
inline bool required_bool(const TomlValue& t, const std::string& k) {
    return toml::find<bool>(t, k);
}

// Typed: absent takes the default, a present key of another type fails.
inline std::string typed_string(const TomlValue& t, const std::string& k, const std::string& d) {
    return has(t, k) ? toml::find<std::string>(t, k) : d;
}

// Lenient: absent or mistyped both take the default.
inline std::string lenient_string(const TomlValue& t, const std::string& k, const std::string& d) {
    if (!has(t, k)) return d;
    const TomlValue& v = t.at(k);
    return v.is_string() ? v.as_string().str : d;
}
inline int64_t lenient_int(const TomlValue& t, const std::string& k, int64_t d) {
    if (!has(t, k)) return d;
    const TomlValue& v = t.at(k);
    return v.is_integer() ? v.as_integer() : d;
}
inline bool lenient_bool(const TomlValue& t, const std::string& k, bool d) {
    if (!has(t, k)) return d;
    const TomlValue& v = t.at(k);
    return v.is_boolean() ? v.as_boolean() : d;
}

// The array under the key (the TOML reader's error when it is not an array); empty when absent.
inline const std::vector<TomlValue>& table_array(const TomlValue& t, const std::string& k) {
    static const std::vector<TomlValue> kEmpty;
    return has(t, k) ? toml::find(t, k).as_array() : kEmpty;
}

// The first key of a table that is not in the allowed list; empty when all are allowed.
std::string first_unknown_key(const TomlValue& table, const std::vector<std::string>& allowed);

class ManifestReader {
  public:
    ManifestReader(const TomlValue& root, ModPackage& package) : root_(root), pkg_(package) {}

    void read_identity(const std::filesystem::path& manifest_path);
    void read_features_and_options();
    void read_resources();
    void read_constraints();
    void read_requirements();
    void read_patches();
    void read_overlays();
    void read_plugins();
    void read_derived_discs();
    void apply_host_only_rule();

  private:
    void read_option(const TomlValue& table);
    void read_patch(const TomlValue& table, int64_t index);
    void read_replace_from(const TomlValue& value, ModPatch& patch);
    void read_fields(const TomlValue& value, ModPatch& patch);
    void read_when_integer(const TomlValue& value, ModPatch& patch);
    void read_overlay(const TomlValue& table, int64_t index);
    // Fills `out` from "when_option"/"when_value"/"when"; `kind` starts every message.
    void read_conditions(const TomlValue& table, const std::string& feature, ModConditionMap& out,
                         const std::string& kind);
    // The feature of a content table: its "feature" key, or "legacy" without feature tables.
    std::string owning_feature(const TomlValue& table) const;
    const ModOption* integer_option(const std::string& feature, const std::string& id) const;

    const TomlValue& root_;
    ModPackage& pkg_;
    bool has_feature_tables_ = false;
};

} // namespace FenwarpV4::manifest
