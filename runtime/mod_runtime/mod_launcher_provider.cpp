/*
 * Exposes the runtime's mod manager to a launcher as a table of callbacks for listing, changing
 * and committing mods. The getters rebuild their filtered lists from the manager's current state
 * on each call, so an index fits its count just as long as no change happens in between. Edits run
 * as lambdas inside mod_selection_change, while the two commit callbacks hand a disc image to the
 * runtime and share one routine for reporting the result. Failure texts of commits land in the
 * runtime's last_error, which the launcher reads through the error callback. Apart from counts and
 * that text, callbacks answer 1 for success and 0 for refusal.
 */
#include "mods/api/mod_launcher_provider.h"

#include "content/gpu_hd_textures_validate.h"
#include "launcher/launcher_mod_provider.h"
#include "mod_runtime/mod_feature_change.h"
#include "mod_runtime/mod_launcher_records.h"
#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_netplay_title.h"
#include "mod_runtime/mod_provider_quick.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mod_runtime/mod_texture_check.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/mod_launch_timing.h"
#include "psx/disc/disc_content.h"

#include <utility>
#include <vector>

using namespace FenwarpV4;

namespace {

constexpr size_t kResolvedBytes = 4096;
constexpr size_t kMessageBytes = 1024;

using FeatureRef = std::pair<const ModPackage*, const ModFeature*>;

ModPackageManager& manager() {
    return runtime_mods().manager;
}

// Null texts and records, and negative indexes, are refused before anything else.
template <typename... T> bool given(const T*... pointers) {
    // The fold covers pointers alone; index ranges are tested by at(), choice_of() or the getter
    // itself.
    return ((pointers != nullptr) && ...);
}

// Returns the element and not a reference into the vector, so callers may pass a temporary list:
// the list is gone after the call, but the item it pointed to still lives in its package or plan.
// The negative test comes first because a cast of -1 to size_t would become a huge number.
template <typename Item> const Item* at(const std::vector<const Item*>& items, int index) {
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<size_t>(index)];
}

// Package ids in catalog order; ids without a selected version are skipped.
std::vector<const ModPackage*> selected_packages() {
    std::vector<const ModPackage*> out;
    for (const auto& entry : manager().catalog)
        if (const ModPackage* p = manager().selected_package(entry.first)) out.push_back(p);
    return out;
}

// In the lobby view with a profile naming a loading feature, only that feature is listed.
bool listed_in_lobby(const ModPackage& package, const ModFeature& feature) {
    // Outside the lobby view nothing is filtered. Inside it, a missing profile or an empty loading
    // plugin id also leaves the full list.
    if (!mod_runtime_netplay_lobby_view()) return true;
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile == nullptr || profile->loading_plugin_id == nullptr ||
        profile->loading_plugin_id[0] == '\0')
        return true;
    return psx_mod_netplay_loading_feature(package.id.c_str(), feature.id.c_str()) == 1;
}

// Defines what a feature index means to the launcher: features in package order, then in
// declaration order, minus those the lobby filter drops. Count and get both use this list, so the
// filter must stay here and not in one of them.
std::vector<FeatureRef> listed_features() {
    std::vector<FeatureRef> out;
    for (const ModPackage* p : selected_packages())
        for (const ModFeature& f : p->features)
            if (listed_in_lobby(*p, f)) out.emplace_back(p, &f);
    return out;
}

std::vector<const ModOption*> feature_options(const ModPackage& package, const char* feature) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : package.options)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

// A diagnostic between two features is found from either side: a conflict of A with B is listed
// under A and again under B. A diagnostic that names the same feature on both sides is still added
// once.
std::vector<const ModResolution::Diagnostic*> diagnostics_about(const std::string& package,
                                                                const std::string& feature) {
    std::vector<const ModResolution::Diagnostic*> out;
    for (const ModResolution::Diagnostic& d : runtime_mods().preview_plan.diagnostics)
        if ((d.package == package && d.feature == feature) ||
            (d.other_package == package && d.other_feature == feature))
            out.push_back(&d);
    return out;
}

// Hidden and inactive resources are left out, so a resource's index can shift when another one
// becomes active. An unknown package gives an empty list and hence a count of 0.
std::vector<const ModResource*> listed_resources(const char* package, const char* feature) {
    std::vector<const ModResource*> out;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr) return out;
    for (const ModResource& r : p->resources)
        if (r.feature == feature && !r.hidden &&
            manager().feature_resource_active(package, feature, r.id))
            out.push_back(&r);
    return out;
}

// An option with a `disabled_by` is disabled while its controlling option of the same feature
// holds "true" in the store `value_of` reads.
template <typename ValueOf>
bool option_disabled(const ModPackage& package, const ModOption& option, ValueOf value_of) {
    // The value source is a parameter so that package-level and feature-level getters follow one
    // rule while reading different stores. If `disabled_by` names an option that the feature does
    // not have, the option stays enabled.
    if (option.disabled_by.empty()) return false;
    for (const ModOption& o : package.options)
        if (o.feature == option.feature && o.id == option.disabled_by) return value_of(o) == "true";
    return false;
}

// Looks up the stored value by option id alone, without the feature, and falls back to the
// declared default when the package has no selection or the selection holds no value for this
// option.
std::string package_option_value(const ModPackage& package, const ModOption& option) {
    const auto selection = manager().selections.find(package.id);
    if (selection != manager().selections.end()) {
        const auto value = selection->second.values.find(option.id);
        if (value != selection->second.values.end()) return value->second;
    }
    return option.default_value;
}

// A null `feature` matches any feature, and then the first option with that id in declaration
// order wins.
const ModOption* first_option(const ModPackage& package, const char* option, const char* feature) {
    for (const ModOption& o : package.options)
        if (o.id == option && (feature == nullptr || o.feature == feature)) return &o;
    return nullptr;
}

// Accepts a null option and answers 0, so callers can pass the result of first_option() straight
// in.
int choice_of(const ModOption* option, int index, RecompLauncherCModChoice* out) {
    if (option == nullptr || index < 0 || static_cast<size_t>(index) >= option->choices.size())
        return 0;
    fill_launcher_choice(option->choices[static_cast<size_t>(index)], out);
    return 1;
}

// ---- Getters ----

int provider_package_count(void*) {
    // Counts every catalog entry, including packages without a selected version. For such an index
    // provider_package_get returns 0, so a 0 in the middle of the range does not mark the end of
    // the list.
    return static_cast<int>(manager().catalog.size());
}

int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
    if (!given(out) || index < 0 || static_cast<size_t>(index) >= manager().catalog.size())
        return 0;
    // std::next must not step past the end, so this relies on the range check above.
    const ModPackage* p =
        manager().selected_package(std::next(manager().catalog.begin(), index)->first);
    if (p == nullptr) return 0;
    fill_launcher_package(manager(), *p, out);
    return 1;
}

int provider_option_get(void*, const char* package, int index, RecompLauncherCModOption* out) {
    if (!given(package, out)) return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr || index < 0 || static_cast<size_t>(index) >= p->options.size()) return 0;
    // The index runs over the options of the whole package; provider_feature_option_get numbers
    // them within one feature, so the two indexes are not interchangeable.
    const ModOption& o = p->options[static_cast<size_t>(index)];
    const auto value_of = [&](const ModOption& c) { return package_option_value(*p, c); };
    fill_launcher_option(o, value_of(o), option_disabled(*p, o, value_of), out);
    return 1;
}

int provider_choice_get(void*, const char* package, const char* option, int index,
                        RecompLauncherCModChoice* out) {
    if (!given(package, option, out)) return 0;
    const ModPackage* p = manager().selected_package(package);
    // No feature is given here, so an option id used by several features resolves to the first of
    // them; provider_feature_choice_get is the precise form.
    return p == nullptr ? 0 : choice_of(first_option(*p, option, nullptr), index, out);
}

int provider_version_count(void*, const char* package) {
    if (!given(package)) return 0;
    const auto it = manager().catalog.find(package);
    return it == manager().catalog.end() ? 0 : static_cast<int>(it->second.size());
}

int provider_version_get(void*, const char* package, int index, RecompLauncherCModVersion* out) {
    if (!given(package, out)) return 0;
    const auto it = manager().catalog.find(package);
    // A version record is filled relative to the selected version, so a package without one yields
    // 0 even though provider_version_count still counts its versions.
    const ModPackage* selected = manager().selected_package(package);
    if (it == manager().catalog.end() || selected == nullptr || index < 0 ||
        static_cast<size_t>(index) >= it->second.size())
        return 0;
    fill_launcher_version(manager(), std::next(it->second.begin(), index)->second, *selected, out);
    return 1;
}

const char* provider_error(void*) {
    // The pointer refers to the live last_error string. It goes stale when that string is next
    // changed, so the text must be copied before another callback runs.
    return runtime_mods().last_error.c_str();
}

int provider_feature_count(void*) {
    return static_cast<int>(listed_features().size());
}

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
    if (!given(out)) return 0;
    const std::vector<FeatureRef> features = listed_features();
    if (index < 0 || static_cast<size_t>(index) >= features.size()) return 0;
    const auto [p, f] = features[static_cast<size_t>(index)];
    const auto about = diagnostics_about(p->id, f->id);
    // The feature record carries just the first diagnostic; the rest are reached through the
    // diagnostic count and get callbacks.
    fill_launcher_feature(manager(), *p, *f, about.empty() ? nullptr : about.front(), out);
    return 1;
}

int provider_feature_option_get(void*, const char* package, const char* feature, int index,
                                RecompLauncherCModOption* out) {
    if (!given(package, feature, out)) return 0;
    const ModPackage* p = manager().selected_package(package);
    if (p == nullptr) return 0;
    const ModOption* o = at(feature_options(*p, feature), index);
    if (o == nullptr) return 0;
    // Also evaluates the controlling option in option_disabled, so both values come from the same
    // feature's store.
    const auto value_of = [&](const ModOption& c) {
        return manager().feature_option_value(package, feature, c.id);
    };
    fill_launcher_option(*o, value_of(*o), option_disabled(*p, *o, value_of), out);
    return 1;
}

int provider_feature_choice_get(void*, const char* package, const char* feature, const char* option,
                                int index, RecompLauncherCModChoice* out) {
    if (!given(package, feature, option, out)) return 0;
    const ModPackage* p = manager().selected_package(package);
    return p == nullptr ? 0 : choice_of(first_option(*p, option, feature), index, out);
}

int provider_diagnostic_count(void*, const char* package, const char* feature) {
    if (!given(package, feature)) return 0;
    return static_cast<int>(diagnostics_about(package, feature).size());
}

int provider_diagnostic_get(void*, const char* package, const char* feature, int index,
                            RecompLauncherCModDiagnostic* out) {
    if (!given(package, feature, out)) return 0;
    const ModResolution::Diagnostic* d = at(diagnostics_about(package, feature), index);
    if (d == nullptr) return 0;
    fill_launcher_diagnostic(*d, package, feature, out);
    return 1;
}

int provider_feature_resource_count(void*, const char* package, const char* feature) {
    if (!given(package, feature)) return 0;
    return static_cast<int>(listed_resources(package, feature).size());
}

int provider_feature_resource_get(void*, const char* package, const char* feature, int index,
                                  RecompLauncherCModResource* out) {
    if (!given(package, feature, out)) return 0;
    const ModResource* r = at(listed_resources(package, feature), index);
    if (r == nullptr) return 0;
    fill_launcher_resource(manager(), package, feature, *r, out);
    return 1;
}

// ---- Changes ----

int provider_install(void*, const char* archive) {
    if (!given(archive)) return 0;
    return mod_selection_change([&](std::string* error) {
        // The archive step fills in id and version, the rescan follows, and the version is
        // selected last, once the catalog has been read again. The && chain stops at the first
        // failure, with that step's text in `error`.
        std::string id;
        std::string version;
        return manager().install_archive(archive, &id, &version, error) && manager().scan(error) &&
               manager().select_version(id, version, error);
    });
}

// A package the player installed may be removed while it is in use: the features of the removed
// version are switched off with it. A refused removal leaves the selection as it was.
bool remove_in_use(const std::string& package, const std::string& version, std::string* error) {
    ModPackageManager& m = manager();
    const auto stored = m.selections.find(package);
    const bool had_selection = stored != m.selections.end();
    // A copy and not a reference, because switching features off below changes the stored
    // selection that may have to be restored.
    const ModSelection before = had_selection ? stored->second : ModSelection{};
    // Features are switched off just when the version being removed is the selected one; removing
    // another installed version leaves the active features alone.
    if (const ModPackage* selected = m.selected_package(package);
        selected != nullptr && selected->version == version) {
        for (const ModFeature& feature : selected->features) {
            // A legacy feature is switched through the package's own enable state, the others one
            // by one. The null error pointers mean that a refused switch is not reported;
            // remove_version alone decides the result.
            if (feature.legacy)
                m.set_enabled(package, false, nullptr);
            else if (m.feature_enabled(package, feature.id))
                m.set_feature_enabled(package, feature.id, false, nullptr);
        }
    }
    if (m.remove_version(package, version, error)) return true;
    // Without an earlier selection the entry is erased, since assigning an empty one would leave
    // the package with a selection it did not have before.
    if (had_selection)
        m.selections[package] = before;
    else
        m.selections.erase(package);
    return false;
}

int provider_remove(void*, const char* package, const char* version) {
    if (!given(package, version)) return 0;
    return mod_selection_change(
        [&](std::string* error) { return remove_in_use(package, version, error); });
}

int provider_enable(void*, const char* package, int enabled) {
    if (!given(package)) return 0;
    // Any non-zero `enabled` counts as on.
    return mod_selection_change(
        [&](std::string* error) { return manager().set_enabled(package, enabled != 0, error); });
}

int provider_select(void*, const char* package, const char* version) {
    if (!given(package, version)) return 0;
    return mod_selection_change(
        [&](std::string* error) { return manager().select_version(package, version, error); });
}

int provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!given(package, option, value)) return 0;
    return mod_selection_change(
        [&](std::string* error) { return manager().set_option(package, option, value, error); });
}

int provider_feature_enable(void*, const char* package, const char* feature, int enabled) {
    return feature_enable_impl(package, feature, enabled);
}

int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value) {
    return feature_set_option_impl(package, feature, option, value);
}

// A texture pack's path is validated before it is stored (unless the feature's replacements
// are off), and the folder the validator found is stored instead of the one picked.
bool texture_pack_path(const char* package, const char* feature, const char* resource,
                       std::string& path, std::string* error) {
    const ModPackage* p = manager().selected_package(package);
    // True here means no objection, not that a path was checked. Unknown packages, empty paths and
    // resources without a texture game id go on unchanged to set_feature_resource_path, which has
    // the final say.
    if (p == nullptr || path.empty()) return true;
    const ModResource* r = find_resource(*p, feature, resource);
    if (r == nullptr || r->texture_game_id.empty()) return true;
    // Comes before the replacements test, so it also happens when the path is then stored without
    // validation.
    texture_install_forget();
    // Just the exact value "false" skips validation; any other value, including an empty one,
    // leads to the validator.
    if (manager().feature_option_value(package, feature, "replacements") == "false") return true;
    // Zero-filled, so both buffers are terminated strings even if the validator leaves one
    // unwritten.
    char resolved[kResolvedBytes] = {};
    char message[kMessageBytes] = {};
    if (gpu_hd_textures_validate_install(path.c_str(), r->texture_game_id.c_str(), resolved,
                                         kResolvedBytes, message, kMessageBytes) == 0) {
        *error = message;
        return false;
    }
    path = resolved;
    return true;
}

int provider_feature_resource_set_path(void*, const char* package, const char* feature,
                                       const char* resource, const char* path) {
    if (!given(package, feature, resource, path)) return 0;
    return mod_selection_change([&](std::string* error) {
        // A local copy, because texture_pack_path may replace it with the resolved folder. The &&
        // makes sure that a rejected path is not stored.
        std::string chosen = path;
        return texture_pack_path(package, feature, resource, chosen, error) &&
               manager().set_feature_resource_path(package, feature, resource, chosen, error);
    });
}

// ---- Commits ----

int commit_result(bool ok, const std::string& error, HostLaunchTimingScope& timing) {
    // The timing scope is passed by reference so that it is still the caller's and spans the
    // commit work itself. On failure it stays unmarked and last_error takes the text; on success
    // any older text is cleared.
    RuntimeMods& rt = runtime_mods();
    if (!ok) {
        rt.last_error = error;
        return 0;
    }
    rt.last_error.clear();
    timing.mark_ok();
    return 1;
}

int provider_commit(void*, const char* image) {
    if (!given(image)) return 0;
    HostLaunchTimingScope timing(kLaunchProviderCommit);
    std::string error;
    const bool ok = mod_runtime_prepare_for_launcher(image, &error, {});
    return commit_result(ok, error, timing);
}

int32_t provider_commit_netplay(void*, const char* image) {
    if (!given(image)) return 0;
    HostLaunchTimingScope timing(kLaunchProviderNetplayCommit);
    std::string error;
    // The disc content is compared first, so with the wrong disc none of the netplay paths below
    // runs and the current plan is left alone.
    bool ok =
        required_disc_content_matches(image, required_disc_sha256(), &error, required_disc_fps());
    if (ok) {
        // A netplay profile takes precedence over negotiation. Without a profile, the mods are
        // cleared when content negotiation is off, and committed for netplay when it is on.
        if (psx_mod_netplay_profile() != nullptr)
            ok = mod_runtime_commit_netplay(image, &error);
        else if (!mod_runtime_netplay_content_negotiation())
            ok = mod_runtime_clear_for_netplay(&error);
        else
            ok = mod_runtime_commit_for_netplay(image, &error);
    }
    return commit_result(ok, error, timing);
}

// Erases the callback's signature so that differently typed functions fit one slot type. A slot
// must be cast back to its exact signature before the call, as calling through another function
// type is undefined, and the compiler cannot catch a mismatch here.
template <typename Fn> LauncherModProviderSlot slot(Fn fn) {
    return reinterpret_cast<LauncherModProviderSlot>(fn);
}

RecompLauncherCModProvider& provider_table() {
    // Built once, on first use, and the same object is returned afterwards. Later writes to it are
    // therefore seen by a launcher that already holds the pointer.
    static RecompLauncherCModProvider table = [] {
        // Value initialization zeroes the fields not assigned below, such as feature_set_quick and
        // hide_hidden_features, until the functions at the end set them.
        RecompLauncherCModProvider t{};
        t.package_count = slot(provider_package_count);
        t.package_get = slot(provider_package_get);
        t.option_get = slot(provider_option_get);
        t.choice_get = slot(provider_choice_get);
        t.version_count = slot(provider_version_count);
        t.version_get = slot(provider_version_get);
        t.install = slot(provider_install);
        t.remove = slot(provider_remove);
        t.enable = slot(provider_enable);
        t.select = slot(provider_select);
        t.set_option = slot(provider_set_option);
        t.commit = slot(provider_commit);
        t.error = slot(provider_error);
        t.feature_count = slot(provider_feature_count);
        t.feature_get = slot(provider_feature_get);
        t.feature_option_get = slot(provider_feature_option_get);
        t.feature_choice_get = slot(provider_feature_choice_get);
        t.feature_enable = slot(provider_feature_enable);
        t.feature_set_option = slot(provider_feature_set_option);
        t.diagnostic_count = slot(provider_diagnostic_count);
        t.diagnostic_get = slot(provider_diagnostic_get);
        // Assigned without slot(), so the compiler checks this callback's signature, including its
        // int32_t result.
        t.commit_netplay = provider_commit_netplay;
        t.feature_resource_count = slot(provider_feature_resource_count);
        t.feature_resource_get = slot(provider_feature_resource_get);
        t.feature_resource_set_path = slot(provider_feature_resource_set_path);
        return t;
    }();
    return table;
}

} // namespace

namespace FenwarpV4 {

const void* mod_runtime_launcher_provider() {
    RecompLauncherCModProvider& table = provider_table();
    // Filled in here and not in the table's initializer, so the quick setter is present once the
    // launcher has obtained the table through this function.
    table.feature_set_quick = slot(provider_feature_set_quick);
    return &table;
}

void mod_runtime_set_hide_hidden_features(bool hide) {
    // Writes into the shared table, so it works both before and after the launcher has fetched the
    // provider.
    provider_table().hide_hidden_features = hide ? 1u : 0u;
}

} // namespace FenwarpV4
