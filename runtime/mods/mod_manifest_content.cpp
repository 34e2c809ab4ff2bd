// Manifest overlay, plugin and derived-disc tables and the closing host-only rule.
#include <algorithm>
#include <system_error>

#include "mods/mod_manifest_reader.h"
#include "mods/mod_values.h"

namespace FenwarpV4::manifest {

// Reads the overlays in file order and then checks the targets. The hash demand applies to the
// package as a whole: one overlay is enough to make an exact disc hash necessary on each target.
void ManifestReader::read_overlays() {
    if (!has(root_, "overlay")) return;
    if (!has_feature_tables_) fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const TomlValue& table : table_array(root_, "overlay"))
        read_overlay(table, index++);
    // An empty overlay array counts as having no overlays, so such a package may leave its target
    // hashes out.
    if (pkg_.overlays.empty()) return;
    for (const ModTarget& target : pkg_.targets)
        if (!is_lower_sha256(target.disc_sha256))
            fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Builds one overlay from either a packaged file or a slice of a declared resource. A file is read
// and hashed at once; for a resource only the declared size and hash form are checked, and its
// bytes are not read here. The index is the entry's position in the manifest.
void ManifestReader::read_overlay(const TomlValue& table, int64_t index) {
    ModOverlay overlay;
    overlay.feature = required_string(table, "feature");
    // The lookup needs the features to be loaded already, which the order of calls in
    // read_manifest provides.
    if (!find_feature(pkg_, overlay.feature)) fail("overlay references unknown feature");
    const std::string target = required_string(table, "target");
    if (target == "disc_raw") {
        overlay.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        overlay.target = ModPatchTarget::disc_user;
    } else {
        fail("overlay target must be disc_raw or disc_user");
    }
    overlay.offset = required_int(table, "offset");
    if (overlay.offset < 0) fail("overlay offset is negative");
    const bool has_file = has(table, "file");
    // The two answers are equal when both keys are present or both are absent, so this one
    // comparison rejects both cases.
    if (has_file == has(table, "resource")) fail("overlay requires exactly one file or resource");

    std::string file_name;
    if (!has_file) {
        if (pkg_.format_version < 10) fail("resource overlays require format_version 10");
        overlay.resource = required_string(table, "resource");
        // The resource is looked up within the overlay's own feature, and it must declare a size
        // and a hash. The lines below use the pointer without another null test, so they rely on
        // fail() not returning.
        const ModResource* res = find_resource(pkg_, overlay.feature, overlay.resource);
        if (!res || res->format != "file" || res->input_only || res->size == 0 ||
            !is_lower_sha256(res->sha256))
            fail("overlay requires a verified same-feature file resource");
        overlay.resource_offset = lenient_int(table, "resource_offset", 0);
        overlay.size = required_int(table, "size");
        // The length is compared with what is left after the offset, which avoids adding two large
        // numbers. In a resource of 1000 bytes at offset 900, a size of 100 fits and 101 fails;
        // the offset test first keeps the difference from going negative.
        if (overlay.resource_offset < 0 || overlay.size <= 0 ||
            overlay.resource_offset > res->size ||
            overlay.size > res->size - overlay.resource_offset)
            fail("overlay resource slice is out of bounds");
    } else {
        file_name = required_string(table, "file");
        // The name must pass before it is joined to the package folder, so a rejected name never
        // becomes a path that gets opened.
        if (!safe_archive_name(file_name)) fail("overlay file path is unsafe");
        overlay.file = pkg_.directory / safe_archive_path(file_name);
    }

    overlay.sha256 = required_string(table, "sha256");
    overlay.expected_sha256 = lenient_string(table, "expected_sha256", "");
    if (!is_lower_sha256(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !is_lower_sha256(overlay.expected_sha256)))
        fail("overlay hashes must be lowercase SHA-256");
    // A file overlay may leave out the hash of the bytes it expects to replace; a resource overlay
    // may not.
    if (!has_file && overlay.expected_sha256.empty())
        fail("resource overlay requires expected_sha256");

    if (has_file) {
        std::vector<uint8_t> payload;
        std::string error;
        // Loads the whole payload to verify it while the manifest is read. A changed or empty file
        // thus makes the package fail to load, not the launch that would use it.
        if (!read_file(overlay.file, payload, &error)) fail(error);
        if (payload.empty()) fail("overlay payload is empty");
        // Built from iterators, so zero bytes inside the binary payload are kept and the hash
        // covers the full length.
        const std::string text(payload.begin(), payload.end());
        if (fingerprint_text(text) != overlay.sha256) fail("overlay payload checksum failed");
        // A file overlay takes its size from the actual payload; a size key in its table is not
        // read.
        overlay.size = static_cast<int64_t>(payload.size());
    }
    const uint64_t start = static_cast<uint64_t>(overlay.offset);
    if (start + static_cast<uint64_t>(overlay.size) < start) fail("overlay range overflows");

    // Without an explicit order the entry's position is used, so the first overlay gets 0 and the
    // third gets 2.
    overlay.order = lenient_int(table, "order", index);
    read_conditions(table, overlay.feature, overlay.conditions, "overlay");

    if (has(table, "when_feature")) {
        if (pkg_.format_version < 4) fail("overlay when_feature requires format_version 4");
        const TomlValue& when = toml::find(table, "when_feature");
        // Stray keys fail by name, so a misspelt field is reported as such and not just as a
        // missing one.
        const std::string unknown = first_unknown_key(when, {"package", "feature", "enabled"});
        if (!unknown.empty()) fail("overlay when_feature has unknown field: " + unknown);
        overlay.has_when_feature = true;
        overlay.when_feature_package = required_string(when, "package");
        overlay.when_feature_feature = required_string(when, "feature");
        overlay.when_feature_enabled = required_bool(when, "enabled");
        // Just the form of the two ids is checked. Whether that package and feature exist is not
        // looked up here, as the condition may name another package.
        if (!valid_mod_id(overlay.when_feature_package) ||
            !valid_mod_id(overlay.when_feature_feature))
            fail("overlay when_feature references an invalid id");
    }
    pkg_.overlays.push_back(std::move(overlay));
}

void ManifestReader::read_plugins() {
    if (!has(root_, "plugin")) return;
    if (!has_feature_tables_) fail("plugins require explicit [[feature]] ownership");
    if (pkg_.format_version < 5) fail("plugins require format_version 5");
    int64_t index = 0;
    for (const TomlValue& table : table_array(root_, "plugin")) {
        ModPlugin plugin;
        plugin.feature = required_string(table, "feature");
        if (!find_feature(pkg_, plugin.feature)) fail("plugin references unknown feature");
        plugin.id = required_string(table, "id");
        if (!valid_mod_id(plugin.id)) fail("invalid plugin id");
        // The counter moves on for each entry, even one with its own order. Three plugins with
        // order = 10 on the middle one get 0, 10 and 2.
        plugin.order = lenient_int(table, "order", index++);
        // A missing or empty value sets none of the four flags; otherwise exactly one is set, and
        // an unknown word fails.
        const std::string netplay = lenient_string(table, "netplay", "");
        if (netplay == "local_view") {
            plugin.netplay_local_view = true;
        } else if (netplay == "input") {
            plugin.netplay_input = true;
        } else if (netplay == "host_output") {
            plugin.netplay_host_output = true;
        } else if (netplay == "host_only") {
            if (pkg_.format_version < 11)
                fail("plugin netplay = \"host_only\" requires format_version 11");
            plugin.netplay_host_only = true;
        } else if (!netplay.empty()) {
            fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or "
                 "\"host_only\"");
        }
        read_conditions(table, plugin.feature, plugin.conditions, "plugin");
        pkg_.plugins.push_back(std::move(plugin));
    }
}

// Derived discs belong to packages without feature tables, so their conditions are read against
// the fixed "legacy" feature. Both hashes are checked for form and stored; neither the patch nor
// the output is hashed in this step.
void ManifestReader::read_derived_discs() {
    if (!has(root_, "derived_disc")) return;
    if (has_feature_tables_)
        fail("derived_disc is a legacy conversion artifact and may not be used by feature-style "
             "packages");
    for (const TomlValue& table : table_array(root_, "derived_disc")) {
        ModDerivedDisc disc;
        // The key may be left out, but vcdiff is also the one kind accepted below.
        disc.kind = lenient_string(table, "kind", "vcdiff");
        const std::string patch_name = required_string(table, "patch");
        disc.patch_sha256 = required_string(table, "patch_sha256");
        disc.output_size = required_int(table, "output_size");
        disc.output_sha256 = required_string(table, "output_sha256");
        if (disc.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch_name)) fail("derived_disc patch path is unsafe");
        if (!is_lower_sha256(disc.patch_sha256) || !is_lower_sha256(disc.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        if (disc.output_size <= 0) fail("derived_disc output_size must be positive");
        read_conditions(table, "legacy", disc.conditions, "derived_disc");
        // The first condition is copied into the single option and value pair as well. The full
        // set stays in conditions, so code that reads just the pair sees no more than one of them.
        if (!disc.conditions.empty()) {
            disc.when_option = disc.conditions.begin()->first;
            disc.when_value = disc.conditions.begin()->second;
        }
        disc.patch = pkg_.directory / safe_archive_path(patch_name);
        std::error_code ec;
        // Existence is tested now so a missing asset stops the load with its manifest name. The
        // error code overload makes a failed lookup count as missing instead of throwing its own
        // exception.
        if (!std::filesystem::is_regular_file(disc.patch, ec))
            fail("derived_disc patch asset is missing: " + patch_name);
        pkg_.derived_discs.push_back(std::move(disc));
    }
}

// Marks a feature as host_only if one of its plugins is, after making sure that nothing else in
// the feature affects shared state. It must run after all content tables are read, since anything
// added later would escape the check.
void ManifestReader::apply_host_only_rule() {
    if (pkg_.plugins.empty()) return;
    for (ModFeature& feature : pkg_.features) {
        const auto owned = [&](const auto& item) { return item.feature == feature.id; };
        const bool holds_host_only =
            std::any_of(pkg_.plugins.begin(), pkg_.plugins.end(), [&](const ModPlugin& p) {
                return p.feature == feature.id && p.netplay_host_only;
            });
        // Features without a host_only plugin are left unmarked, and their contents are not
        // restricted by this rule.
        if (!holds_host_only) continue;
        const bool other_plugin =
            std::any_of(pkg_.plugins.begin(), pkg_.plugins.end(), [&](const ModPlugin& p) {
                return p.feature == feature.id && !p.netplay_host_only;
            });
        // A plain "file" resource counts as local and is allowed; another format, or one marked
        // input_only, is not.
        const bool shared_resource =
            std::any_of(pkg_.resources.begin(), pkg_.resources.end(), [&](const ModResource& r) {
                return r.feature == feature.id && (r.format != "file" || r.input_only);
            });
        // A feature with two host_only plugins and one plain file passes. Adding a local_view
        // plugin, a patch, an overlay or a requirement to that same feature makes the whole
        // manifest fail.
        if (other_plugin || shared_resource ||
            std::any_of(pkg_.patches.begin(), pkg_.patches.end(), owned) ||
            std::any_of(pkg_.overlays.begin(), pkg_.overlays.end(), owned) ||
            std::any_of(pkg_.requirements.begin(), pkg_.requirements.end(), owned))
            fail("feature " + feature.id +
                 ": a netplay = \"host_only\" plugin's feature may contribute only host_only "
                 "plugins and local files");
        feature.host_only = true;
    }
}

} // namespace FenwarpV4::manifest
