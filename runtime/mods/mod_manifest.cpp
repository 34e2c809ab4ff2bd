// The manifest reader's entry point and the package identity: top-level keys, author links,
// targets, dependencies and conflicts. The other table groups follow in mod_manifest_*.cpp.
#include <algorithm>
#include <system_error>

#include "mods/mod_manifest_reader.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_values.h"
#include "util/util_toml.h"

namespace FenwarpV4 {

namespace manifest {

// Looks at key names and not at values. An empty result means that all keys are allowed; otherwise
// the first stray key in the map's sorted order is returned for the error message.
std::string first_unknown_key(const TomlValue& table, const std::vector<std::string>& allowed) {
    for (const auto& [key, value] : table.as_table())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) return key;
    return {};
}

namespace {

// The version later names the folder installed/<id>/<version>, so it may not carry a path
// separator or a NUL even though the version grammar would take them in the pre-release.
bool valid_package_version(const std::string& version) {
    // The explicit length 3 keeps the NUL in the search set; built from the plain literal, the
    // string would end before it.
    if (version.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    return parse_semver(version).valid;
}

} // namespace

// Copies the top-level keys into the package and then checks them. The later read steps depend on
// the results: they compare format_version to decide which tables are allowed, and they resolve
// file names against the directory set here.
void ManifestReader::read_identity(const std::filesystem::path& manifest_path) {
    const int64_t format_version = required_int(root_, "format_version");
    pkg_.format_version = static_cast<int32_t>(static_cast<uint32_t>(format_version));
    pkg_.id = required_string(root_, "id");
    pkg_.version = required_string(root_, "version");
    pkg_.name = required_string(root_, "name");
    pkg_.author = typed_string(root_, "author", "");
    for (const TomlValue& table : table_array(root_, "author_link")) {
        ModAuthorLink link;
        link.name = required_string(table, "name");
        link.url = required_string(table, "url");
        // Compares with the links accepted so far, so the second of two equal names is the one
        // that fails. Names differing in case count as different.
        const bool duplicate =
            std::any_of(pkg_.author_links.begin(), pkg_.author_links.end(),
                        [&](const ModAuthorLink& other) { return other.name == link.name; });
        if (link.name.empty() || duplicate) fail("empty or duplicate author link name");
        if (!valid_web_url(link.url)) fail("author link URL must use http or https");
        pkg_.author_links.push_back(std::move(link));
    }
    pkg_.description = typed_string(root_, "description", "");
    pkg_.license = typed_string(root_, "license", "");
    pkg_.source_name = typed_string(root_, "source_name", "");
    pkg_.source_url = typed_string(root_, "source_url", "");
    // A link without a label gets a default one. A source name without a URL is kept as it is.
    if (!pkg_.source_url.empty()) {
        if (!valid_web_url(pkg_.source_url)) fail("source URL must use http or https");
        if (pkg_.source_name.empty()) pkg_.source_name = "Project page";
    }
    pkg_.resolver = typed_string(root_, "resolver", "declarative");
    pkg_.save_compatibility = typed_string(root_, "save_compatibility", "shared");
    if (!mod_channel_from_name(typed_string(root_, "channel", "stable"), pkg_.channel))
        fail("channel must be stable, experimental or developer");

    // Overlay files and derived-disc patches are joined to this folder later, so it must be set
    // before those tables are read.
    pkg_.directory = manifest_path.parent_path();

    // Checked before any other table group is read, since features are gated by minimum versions,
    // such as 9 for prepare below and 10 for resource overlays.
    if (pkg_.format_version < 1 || pkg_.format_version > 13) fail("unsupported format_version");
    if (!valid_mod_id(pkg_.id)) fail("invalid package id");
    if (!valid_package_version(pkg_.version)) fail("invalid semantic version");
    if (pkg_.name.empty()) fail("package name is empty");
    const bool builtin = pkg_.resolver.size() >= 8 && pkg_.resolver.rfind("builtin:", 0) == 0;
    if (pkg_.resolver != "declarative" && !builtin)
        fail("resolver must be declarative or builtin:<id>");
    if (pkg_.save_compatibility != "shared" && pkg_.save_compatibility != "isolated")
        fail("save_compatibility must be shared or isolated");

    pkg_.prepare = lenient_string(root_, "prepare", "");
    // The version gate applies just when the key has a value: a version 8 manifest without prepare
    // loads, one that names a provider fails.
    if (!pkg_.prepare.empty() && (pkg_.format_version < 9 || !valid_mod_id(pkg_.prepare)))
        fail("media preparation requires format_version 9 and a valid provider id");

    for (const TomlValue& table : table_array(root_, "target")) {
        ModTarget target;
        target.game_id = required_string(table, "game_id");
        if (target.game_id.empty()) fail("target game_id is empty");
        // Both hashes may stay empty and their form is not checked here. Packages with overlays
        // get the stricter test in read_overlays.
        target.exe_sha256 = typed_string(table, "exe_sha256", "");
        target.disc_sha256 = typed_string(table, "disc_sha256", "");
        pkg_.targets.push_back(std::move(target));
    }
    // At least one target is guaranteed from here on, so the per-target hash check for overlays
    // always has something to test.
    if (pkg_.targets.empty()) fail("package has no [[target]] entries");

    for (const TomlValue& table : table_array(root_, "dependency")) {
        ModRequirement dependency;
        dependency.id = required_string(table, "id");
        if (!valid_mod_id(dependency.id)) fail("invalid dependency id");
        // Without a version the requirement becomes "*". The text is stored unparsed at this
        // stage.
        dependency.version = typed_string(table, "version", "*");
        pkg_.dependencies.push_back(std::move(dependency));
    }
    if (has(root_, "conflicts")) {
        // The conversion throws if the value is not an array of strings; read_manifest turns that
        // into an ordinary load error.
        pkg_.conflicts = toml::find<std::vector<std::string>>(root_, "conflicts");
        for (const std::string& id : pkg_.conflicts)
            if (!valid_mod_id(id)) fail("invalid conflict id");
    }
}

// Packages without feature tables put everything under the fixed feature id "legacy", so a table
// there needs no feature key. With feature tables the key is mandatory.
std::string ManifestReader::owning_feature(const TomlValue& table) const {
    return has_feature_tables_ ? required_string(table, "feature") : std::string("legacy");
}

const ModOption* ManifestReader::integer_option(const std::string& feature,
                                                const std::string& id) const {
    // An option of another type is treated like a missing one, so callers need a single null
    // check.
    const ModOption* option = find_option(pkg_, feature, id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
}

} // namespace manifest

bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path,
                                      ModPackage& package, std::string* error) {
    using namespace manifest;
    try {
        // The TOML reader would treat a folder as an endless file; refuse it as unopenable.
        std::error_code ec;
        // A missing file is not caught here: the check just returns false and the parser reports
        // the failure.
        if (std::filesystem::is_directory(manifest_path, ec))
            throw std::runtime_error("toml::parse: file open error -> " + manifest_path.string());
        const TomlValue root =
            util_toml_parse_file<toml::discard_comments, std::map, std::vector>(manifest_path);
        package = ModPackage{};
        // The package is reset after parsing and filled in place. A parse error therefore leaves
        // the caller's object untouched, while a later error leaves it partly filled, so it must
        // not be used after a false result.
        ManifestReader reader(root, package);
        reader.read_identity(manifest_path);
        // Features come before the tables that name them, and resources before the overlays that
        // slice them. The host-only rule runs last because it inspects all the contents gathered
        // by the other steps.
        reader.read_features_and_options();
        reader.read_resources();
        reader.read_constraints();
        reader.read_requirements();
        reader.read_patches();
        reader.read_overlays();
        reader.read_plugins();
        reader.read_derived_discs();
        reader.apply_host_only_rule();
        return true;
    } catch (const std::exception& e) {
        // Failures from the parser and from the reader's own checks end up here alike, and get the
        // manifest path in front so the user can tell which package is meant.
        if (error) *error = manifest_path.string() + ": " + e.what();
        return false;
    }
}

} // namespace FenwarpV4
