// The selection state file "state.toml": writer, reader and the quick-list setter.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <toml.hpp>

#include "mods/mod_package_manager.h"
#include "util/util_toml.h"
#include "util/util_utf8.h"

namespace FenwarpV4 {

namespace fs = std::filesystem;

namespace {

using StateToml = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// A TOML basic string. Line breaks, quotes and backslashes use their short escapes; the other
// control characters, which TOML does not allow raw in a basic string, use \uXXXX; tab is kept.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) {
        // A plain char may be signed, and then a UTF-8 byte such as 0xC3 would be negative, pass
        // the < 0x20 test below and be escaped as a control character.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if ((c < 0x20 && ch != '\t') || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// Collects the document; every quoted text must be valid UTF-8 or nothing is written at all.
struct StateText {
    std::string text;
    bool valid = true;

    void line(const std::string& s) { text += s + "\n"; }
    // Bad text is still returned quoted, so callers can go on building lines without a check each;
    // the failure is only noted in `valid`, which save_state tests once at the end.
    std::string quoted(const std::string& s) {
        if (!util_utf8_valid(s)) valid = false;
        return quote_toml(s);
    }
    // The key is quoted because keys like "pack/feature" hold a slash, which a bare TOML key does
    // not allow. The value is added as it is, so it must already be TOML.
    void entry(const std::string& key, const std::string& value) {
        line(quoted(key) + " = " + value);
    }
};

std::string system_message(int err) {
    return std::generic_category().message(err);
}

// A rename changes the folder, not the file, so after a power cut the new name may be lost unless
// the folder itself was synced.
bool fsync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// save_state writes option values as strings; bare booleans and integers are accepted as well, so
// 7 reads as "7" and true as "true". Other kinds, such as floats and arrays, throw and make
// load_state fail with the given message.
std::string scalar_text(const StateToml& value, const char* message) {
    if (value.is_boolean()) return value.as_boolean() ? "true" : "false";
    if (value.is_integer()) return std::to_string(value.as_integer());
    if (value.is_string()) return value.as_string().str;
    throw std::runtime_error(message);
}

std::map<std::string, std::string> read_values(const StateToml& table, const char* message) {
    std::map<std::string, std::string> values;
    if (!table.contains("values")) return values;
    for (const auto& [key, value] : toml::find(table, "values").as_table())
        values[key] = scalar_text(value, message);
    return values;
}

} // namespace

// Builds the whole document in memory, then writes a temporary file and renames it over
// state.toml, so invalid text or a failed write leaves the old file untouched. What is written for
// a package depends on the catalog, through selected_package. state_load_failed is assigned at the
// end, so it has to be a mutable member.
bool ModPackageManager::save_state(std::string* error) const {
    StateText doc;
    // Has to come before the first table header, or the key would belong to that table and
    // load_state would not find it.
    doc.line("format_version = 2");
    if (!quick_mods.empty()) {
        doc.line("");
        doc.line("[quick_mods]");
        for (const auto& [key, visible] : quick_mods)
            doc.entry(key, visible ? "true" : "false");
    }
    if (!sources.empty()) {
        doc.line("");
        doc.line("[sources]");
        for (const auto& [id, path] : sources)
            doc.entry(id, doc.quoted(path.string()));
    }
    for (const auto& [id, selection] : selections) {
        doc.line("");
        doc.line("[[package]]");
        doc.line("id = " + doc.quoted(id));
        if (!selection.version.empty()) doc.line("version = " + doc.quoted(selection.version));
        const ModPackage* package = selected_package(id);
        // Only a package whose single feature is the legacy one keeps its switch and values in its
        // own entry; others keep them per feature in the [[feature]] entries below.
        if (package && package->features.size() == 1 && package->features[0].legacy) {
            doc.line(std::string("enabled = ") + (selection.enabled ? "true" : "false"));
            if (!selection.values.empty()) {
                // This header belongs to the latest [[package]] element, so id, version and
                // enabled must be written before it; lines after it land in the values.
                doc.line("[package.values]");
                for (const auto& [option, value] : selection.values)
                    doc.entry(option, doc.quoted(value));
            }
        }
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = selected_package(id);
        for (const auto& [feature_id, feature] : selection.features) {
            bool enabled = feature.enabled;
            // An entry may exist without an explicit switch. load_state marks each entry it reads
            // as explicitly set, so the feature's default is written here; a plain false would
            // switch off a feature that is on by default.
            if (!feature.enabled_set && package) {
                if (const ModFeature* declared = find_feature(*package, feature_id))
                    enabled = declared->default_enabled;
            }
            doc.line("");
            doc.line("[[feature]]");
            doc.line("package_id = " + doc.quoted(id));
            doc.line("id = " + doc.quoted(feature_id));
            doc.line(std::string("enabled = ") + (enabled ? "true" : "false"));
            if (!feature.values.empty()) {
                doc.line("[feature.values]");
                for (const auto& [option, value] : feature.values)
                    doc.entry(option, doc.quoted(value));
            }
            if (!feature.resources.empty()) {
                doc.line("[feature.resources]");
                for (const auto& [resource, path] : feature.resources)
                    doc.entry(resource, doc.quoted(path));
            }
        }
    }
    if (!doc.valid) {
        if (error) *error = "cannot save state: a key, value or path is not valid UTF-8";
        return false;
    }

    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) {
        if (error) *error = "cannot create mods directory: " + ec.message();
        return false;
    }
    const fs::path temp = root / "state.toml.tmp";
    const fs::path target = root / "state.toml";
    std::FILE* file = std::fopen(temp.c_str(), "w");
    if (!file) {
        if (error) *error = "cannot write " + temp.string();
        return false;
    }
    bool written = std::fwrite(doc.text.data(), 1, doc.text.size(), file) == doc.text.size();
    // Each call stands left of the && so that it runs even after an earlier step failed; above all
    // fclose must run, or the handle would leak. The fsync comes before the rename, so the data is
    // on disk before the final name points to it.
    written = std::fflush(file) == 0 && written;
    written = ::fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        if (error) *error = "cannot finish " + temp.string();
        return false;
    }
    // After a failed load the existing file is kept as state.toml.bad, replacing an older one,
    // because the state in memory may not reflect all of it. The new file is already complete
    // here, so a write error cannot cost the old one its name.
    if (state_load_failed && fs::exists(target, ec)) {
        if (std::rename(target.c_str(), (root / "state.toml.bad").c_str()) != 0) {
            if (error) *error = "cannot publish state: " + system_message(errno);
            return false;
        }
    }
    // rename() replaces the old file in one step, so a crash leaves the old or the new state.
    if (std::rename(temp.c_str(), target.c_str()) != 0 || !fsync_folder(root)) {
        if (error) *error = "cannot publish state: " + system_message(errno);
        return false;
    }
    state_load_failed = false;
    return true;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    const fs::path path = root / "state.toml";
    std::error_code ec;
    // No file counts as nothing saved yet: the maps stay empty and the load succeeds.
    if (!fs::exists(path, ec)) {
        state_load_failed = false;
        return true;
    }
    try {
        const StateToml doc =
            util_toml_parse_file<toml::discard_comments, std::map, std::vector>(path);
        const int64_t version = toml::find<int64_t>(doc, "format_version");
        if (version != 1 && version != 2)
            throw std::runtime_error("unsupported state format_version");
        if (doc.contains("quick_mods")) {
            // An entry that is not a boolean is skipped, so quick_visible falls back to the
            // feature's own flag; a bad source binding below fails the whole load instead.
            for (const auto& [key, value] : toml::find(doc, "quick_mods").as_table())
                if (value.is_boolean()) quick_mods[key] = value.as_boolean();
        }
        if (doc.contains("sources")) {
            for (const auto& [key, value] : toml::find(doc, "sources").as_table()) {
                if (!valid_mod_id(key) || !value.is_string())
                    throw std::runtime_error("invalid shared source binding");
                sources[key] = fs::path(value.as_string().str);
            }
        }
        if (doc.contains("package")) {
            for (const StateToml& element : toml::find(doc, "package").as_array()) {
                const std::string id = toml::find<std::string>(element, "id");
                if (!valid_mod_id(id)) throw std::runtime_error("invalid state package id");
                // Read into a local first, so that an option value of the wrong kind throws before
                // `selections` gets an entry for this id. If an id comes twice, the later entry
                // wins.
                ModSelection read;
                read.enabled = toml::find_or<bool>(element, "enabled", false);
                read.version = toml::find_or<std::string>(element, "version", "");
                read.values = read_values(element, "state option values must be scalar");
                ModSelection& stored = selections[id];
                stored.enabled = read.enabled;
                stored.version = read.version;
                stored.values = std::move(read.values);
                stored.features.clear();
            }
        }
        // In a format 1 file [[feature]] entries are ignored. They are read after the packages,
        // because the loop above clears the features of each package it stores.
        if (version == 2 && doc.contains("feature")) {
            for (const StateToml& element : toml::find(doc, "feature").as_array()) {
                const std::string package_id = toml::find<std::string>(element, "package_id");
                const std::string id = toml::find<std::string>(element, "id");
                if (!valid_mod_id(package_id) || !valid_mod_id(id))
                    throw std::runtime_error("invalid state feature identity");
                ModFeatureSelection feature;
                feature.enabled = toml::find<bool>(element, "enabled");
                feature.enabled_set = true;
                feature.values = read_values(element, "state feature option values must be scalar");
                if (element.contains("resources")) {
                    for (const auto& [key, value] : toml::find(element, "resources").as_table()) {
                        if (!valid_mod_id(key))
                            throw std::runtime_error("invalid state feature resource id");
                        if (!value.is_string())
                            throw std::runtime_error(
                                "state feature resource paths must be strings");
                        feature.resources[key] = value.as_string().str;
                    }
                }
                // Creates the selection if the package has no entry of its own; a repeated feature
                // replaces the earlier one.
                selections[package_id].features[id] = std::move(feature);
            }
        }
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": " + e.what();
        state_load_failed = true;
        return false;
    }
    state_load_failed = false;
    return true;
}

bool ModPackageManager::set_quick_visible(const std::string& package_id,
                                          const std::string& feature_id, bool visible,
                                          std::string* error) {
    if (!selected_feature(package_id, feature_id)) {
        if (error) *error = "unknown feature: " + package_id + "/" + feature_id;
        return false;
    }
    // A full copy, so that after a failed save a newly added key disappears again; setting it to
    // false instead would hide a feature that is shown by default.
    const std::map<std::string, bool> previous = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    const bool saved = save_state(error);
    if (!saved) quick_mods = previous;
    return saved;
}

} // namespace FenwarpV4
