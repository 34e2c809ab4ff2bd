/*
 * Turns the package manager's packages, features, options and resources into flat records the
 * launcher can show. The fillers keep no state of their own and do not call one another, so they
 * can run in any order; where a record needs a current answer, such as whether a feature is
 * enabled, it comes from the manager passed in. Text goes through launcher_copy_text, truth values
 * become 0 or 1 through flag, and channel or option type numbers above the known range are
 * replaced before they are stored.
 */
#include "mod_runtime/mod_launcher_records.h"

#include "mod_runtime/mod_texture_check.h"
#include "mods/api/mod_option_query.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace FenwarpV4 {

namespace {

constexpr uint32_t kLauncherSeverityError = 2;
// Highest option type number passed through unchanged; fill_launcher_option turns anything above
// it into the integer type.
constexpr uint32_t kHighestOptionType = 4;
constexpr uint32_t kHighestChannel = 2;

uint32_t flag(bool on) {
    return on ? 1u : 0u;
}

// Links past the record's fixed array are dropped, and the returned count is the number actually
// copied, so a reader looping up to link_count stays inside the array.
int32_t copy_links(const std::vector<ModAuthorLink>& links, RecompLauncherCModAuthorLink* out) {
    const size_t n = std::min(links.size(), static_cast<size_t>(kLauncherModAuthorLinks));
    for (size_t i = 0; i < n; ++i) {
        launcher_copy_text(out[i].name, links[i].name);
        launcher_copy_text(out[i].url, links[i].url);
    }
    return static_cast<int32_t>(n);
}

bool is_folder_format(const std::string& format) {
    return format == "folder" || format == "directory";
}

} // namespace

void launcher_copy_text(char* out, size_t size, const std::string& text) {
    // The "%s" format keeps percent signs in mod text from being read as format directives. With a
    // size of 8, "abcdefghij" becomes "abcdefg" plus the terminator; a size of 0 writes nothing.
    // Copying stops at the first zero byte inside the text.
    std::snprintf(out, size, "%s", text.c_str());
}

bool launcher_package_enabled(const ModPackageManager& manager, const ModPackage& package) {
    // A package without features yields false here and in launcher_package_in_use.
    return std::any_of(package.features.begin(), package.features.end(), [&](const ModFeature& f) {
        return manager.feature_enabled(package.id, f.id);
    });
}

bool launcher_package_in_use(const ModPackageManager& manager, const ModPackage& package) {
    return std::any_of(package.features.begin(), package.features.end(), [&](const ModFeature& f) {
        return manager.feature_enabled(package.id, f.id) ||
               manager.feature_implicitly_enabled(package.id, f.id);
    });
}

void fill_launcher_package(const ModPackageManager& manager, const ModPackage& package,
                           RecompLauncherCModPackage* out) {
    *out = RecompLauncherCModPackage{};
    launcher_copy_text(out->id, package.id);
    launcher_copy_text(out->version, package.version);
    launcher_copy_text(out->name, package.name);
    launcher_copy_text(out->author, package.author);
    out->link_count = copy_links(package.author_links, out->links);
    launcher_copy_text(out->description, package.description);
    launcher_copy_text(out->license, package.license);
    launcher_copy_text(out->source_name, package.source_name);
    launcher_copy_text(out->source_url, package.source_url);
    out->enabled = flag(launcher_package_enabled(manager, package));
    // Counts the options of the whole package, whereas fill_launcher_feature counts just those
    // tied to one feature.
    out->option_count = static_cast<int32_t>(package.options.size());
    // In use or not: removing it switches its features off (the provider's remove).
    out->removable = flag(package.origin == ModPackageOrigin::installed);
}

void fill_launcher_version(const ModPackageManager& manager, const ModPackage& version,
                           const ModPackage& selected, RecompLauncherCModVersion* out) {
    *out = RecompLauncherCModVersion{};
    launcher_copy_text(out->version, version.version);
    // Versions are matched by their text alone, so both arguments must belong to the same package.
    const bool is_selected = version.version == selected.version;
    out->selected = flag(is_selected);
    // The selected version is locked while one of its features is on, even if only through another
    // feature's requirement. With 1.0 and 1.1 both installed and 1.1 selected and in use, 1.0 is
    // removable and 1.1 is not. A version of any other origin is not removable either way.
    out->removable = flag(!(is_selected && launcher_package_in_use(manager, selected)) &&
                          version.origin == ModPackageOrigin::installed);
}

void fill_launcher_feature(const ModPackageManager& manager, const ModPackage& package,
                           const ModFeature& feature, const ModResolution::Diagnostic* status,
                           RecompLauncherCModFeature* out) {
    *out = RecompLauncherCModFeature{};
    launcher_copy_text(out->id, feature.id);
    launcher_copy_text(out->package_id, package.id);
    launcher_copy_text(out->package_version, package.version);
    launcher_copy_text(out->package_name, package.name);
    launcher_copy_text(out->name, feature.name);
    // A feature without its own author shows the package's; the links come from the package in
    // both cases.
    launcher_copy_text(out->author, feature.author.empty() ? package.author : feature.author);
    out->link_count = copy_links(package.author_links, out->links);
    launcher_copy_text(out->description, feature.description);
    launcher_copy_text(out->source_name, package.source_name);
    launcher_copy_text(out->source_url, package.source_url);
    launcher_copy_text(out->group, feature.group);
    // Without a diagnostic the status text and has_diagnostic keep the zeros set at the top. The
    // flag is separate from the text, so a diagnostic with an empty message still counts.
    if (status != nullptr) {
        launcher_copy_text(out->status, status->message);
        out->has_diagnostic = 1;
    }
    out->enabled = flag(manager.feature_enabled(package.id, feature.id));
    out->option_count = static_cast<int32_t>(
        std::count_if(package.options.begin(), package.options.end(),
                      [&](const ModOption& o) { return o.feature == feature.id; }));
    out->hidden = flag(feature.hidden);
    const auto channel = static_cast<uint32_t>(feature.channel);
    // Channels 0, 1 and 2 pass through and 3 or more becomes 0. A negative value turns into a huge
    // unsigned number in the cast above, so the same test catches it.
    out->channel = channel <= kHighestChannel ? channel : 0;
    out->quick = flag(manager.quick_visible(package.id, feature.id));
    // Either source is enough: the feature's own declaration or a runtime answer for this package
    // and feature.
    out->vsync_off =
        flag(feature.vsync_off || mod_runtime_vsync_forced(package.id, feature.id) != 0);
}

void fill_launcher_option(const ModOption& option, const std::string& value, bool disabled,
                          RecompLauncherCModOption* out) {
    *out = RecompLauncherCModOption{};
    launcher_copy_text(out->id, option.id);
    launcher_copy_text(out->label, option.label);
    launcher_copy_text(out->description, option.description);
    launcher_copy_text(out->group, option.group);
    launcher_copy_text(out->value, value);
    launcher_copy_text(out->default_value, option.default_value);
    const auto type = static_cast<uint32_t>(option.type);
    // An unknown type falls back to integer, so the launcher is not handed a number outside its
    // range.
    out->type = type <= kHighestOptionType ? type : kLauncherModOptionInteger;
    out->minimum = option.min;
    out->maximum = option.max;
    out->step = option.step;
    out->choice_count = static_cast<int32_t>(option.choices.size());
    out->disabled = flag(disabled);
    out->slider = flag(option.slider);
    out->allow_wheel = flag(option.allow_wheel);
    out->display_divisor = option.display_divisor;
}

void fill_launcher_choice(const ModChoice& choice, RecompLauncherCModChoice* out) {
    *out = RecompLauncherCModChoice{};
    launcher_copy_text(out->value, choice.value);
    launcher_copy_text(out->label, choice.label);
}

void fill_launcher_diagnostic(const ModResolution::Diagnostic& diagnostic,
                              const std::string& package, const std::string& feature,
                              RecompLauncherCModDiagnostic* out) {
    *out = RecompLauncherCModDiagnostic{};
    out->severity = kLauncherSeverityError;
    launcher_copy_text(out->subject, diagnostic.resource);
    launcher_copy_text(out->message, diagnostic.message);
    // A diagnostic names two sides, and the caller's own side is already known to the reader. For
    // a clash of A/x with B/y, asking as A/x shows B/y, and asking as B/y shows A/x. A caller
    // matching neither side is shown the first one.
    const bool asked_primary = diagnostic.package == package && diagnostic.feature == feature;
    launcher_copy_text(out->other_package,
                       asked_primary ? diagnostic.other_package : diagnostic.package);
    launcher_copy_text(out->other_feature,
                       asked_primary ? diagnostic.other_feature : diagnostic.feature);
}

void fill_launcher_resource(const ModPackageManager& manager, const std::string& package,
                            const std::string& feature, const ModResource& resource,
                            RecompLauncherCModResource* out) {
    *out = RecompLauncherCModResource{};
    launcher_copy_text(out->id, resource.id);
    launcher_copy_text(out->label, resource.label);
    launcher_copy_text(out->description, resource.description);
    const std::string path = manager.feature_resource_path(package, feature, resource.id).string();
    launcher_copy_text(out->path, path);
    std::error_code ec;
    // What counts as present depends on the format: a plain file chosen for a folder resource is
    // reported as missing. The error_code overloads make a failed lookup return false instead of
    // throwing.
    const bool present = !path.empty() && (is_folder_format(resource.format)
                                               ? std::filesystem::is_directory(path, ec)
                                               : std::filesystem::is_regular_file(path, ec));
    std::string state = path.empty() ? "Not selected"
                        : present    ? "Selected"
                                     : "Selected path is missing";
    bool ok = present;
    // For a texture resource the verdict replaces the plain presence test and may rewrite the
    // state text, which is why state is filled in beforehand.
    if (!resource.texture_game_id.empty())
        ok = texture_install_verdict(resource.texture_game_id, path, &state, false);
    launcher_copy_text(out->state, state);
    launcher_copy_text(out->file_patterns, resource.file_patterns);
    launcher_copy_text(out->file_description, resource.file_description);
    out->required = flag(resource.required);
    out->ok = flag(ok);
    launcher_copy_text(out->format, resource.format);
}

} // namespace FenwarpV4
