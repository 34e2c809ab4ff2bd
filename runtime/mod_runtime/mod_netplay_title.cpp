/*
 * Builds and installs the plan for a netplay session that runs the registered profile's own
 * plugins. The commit first clears mods for netplay, then takes one of two routes: the loading
 * route resolves a reduced copy of the mod manager, and the other builds a settings selection and
 * hashes it. Either route checks what it built against the host's offer, if there is one, and
 * yields a fingerprint that becomes the profile's options identity. From that comes the plan's
 * final fingerprint, after which the plan goes into the shared runtime state and the profile is
 * made active.
 */
#include "mod_runtime/mod_netplay_title.h"

#include "mod_runtime/mod_netplay_plans.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_values.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

// First line of the hashed settings text; peers of another format never match.
constexpr char kSettingsTag[] = "psx-trusted-settings-v1\n";

std::string text_or_empty(const char* text) {
    return text ? std::string(text) : std::string();
}

// False means there is no host offer to follow, and the callers then use this machine's own
// selections.
bool valid_match(const PsxLobbyMatchCaps* caps) {
    return caps != nullptr && caps->valid != 0;
}

std::string offer_package(const PsxLobbyOffer& o) {
    return lobby_text(o.package, sizeof o.package);
}

std::string offer_version(const PsxLobbyOffer& o) {
    return lobby_text(o.version, sizeof o.version);
}

std::string offer_features(const PsxLobbyOffer& o) {
    return lobby_text(o.features, sizeof o.features);
}

std::string host_fingerprint(const PsxLobbyMatchCaps& caps) {
    return lobby_text(caps.content_fingerprint, sizeof caps.content_fingerprint);
}

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// Both peers must build this text byte for byte alike. Package p, version 1.0, feature f and
// option a set to 1 give the tag line followed by "p\n1.0\nf\na=1\n".
std::string settings_text(const std::string& package, const std::string& version,
                          const std::string& feature, const ModFeatureSelection& selection) {
    std::string text = kSettingsTag;
    text += package + "\n" + version + "\n" + feature + "\n";
    // The map keeps option ids in byte order, which is the order peers hash them in.
    for (const auto& [option, value] : selection.values)
        text += option + "=" + value + "\n";
    return text;
}

// The loading path: the loading selection aligned with the host's offer, resolved to the
// loading plugin alone (or to nothing when loading through resident assets is off).
bool loading_plan(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                  const fs::path& path, ModPackageManager& m, ModResolution& plan, bool& loading_on,
                  std::string* error) {
    RuntimeMods& rt = runtime_mods();
    const std::string package = profile.loading_package_id;
    const std::string feature = profile.loading_feature_id;
    m = title_loading_selection(rt.manager);
    if (valid_match(caps)) {
        const int count = caps->offer_count;
        if (count != 0 && count != 1)
            return fail(error, "Unsupported mod in the title netplay loading plan");
        if (count == 1) {
            const PsxLobbyOffer& entry = caps->offers[0];
            if (offer_package(entry) != package || offer_features(entry) != feature)
                return fail(error, "Unsupported mod in the title netplay loading plan");
            if (!m.select_version(package, offer_version(entry), error)) return false;
        }
        if (!m.set_feature_enabled(package, feature, count == 1, error)) return false;
    }
    loading_on = m.feature_enabled(package, feature);
    rt.digest_disc_path = path;
    // Cleared before measuring, so a failed measurement does not leave the digest of an earlier
    // disc beside the new path.
    rt.disc_digest.clear();
    std::string digest;
    if (!measured_disc_digest(path, digest, error)) return false;
    rt.disc_digest = digest;
    plan = m.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false);
    // A plan that also writes, overlays, derives a disc or brings resources is refused, since the
    // session is to run nothing but plugins from it.
    const bool only_plugins = plan.ok && plan.writes.empty() && plan.overlays.empty() &&
                              plan.derived_discs.empty() && plan.resources.empty();
    // With loading on, the plan must hold exactly the profile's loading plugin, and that plugin
    // must be registered; with loading off it must hold none.
    const bool native = loading_on ? plan.plugins.size() == 1 &&
                                         plan.plugins[0].id == profile.loading_plugin_id &&
                                         mod_plugin_registered(plan.plugins[0].id)
                                   : plan.plugins.empty();
    if (!only_plugins || !native)
        return fail(error, "Title loading option must resolve to its native plugin");
    // Resolving the same package version can still give another result here than on the host, so
    // the fingerprints are compared as well. When the host offers nothing there is no entry to
    // compare.
    if (valid_match(caps) && caps->offer_count == 1 && host_fingerprint(*caps) != plan.fingerprint)
        return fail(error, "Title loading option differs from the host's verified plan");
    return true;
}

} // namespace

// The loading feature is left as the caller had it, not switched on. The loop walks the original
// manager while changing the copy, so the catalog being iterated is not modified.
ModPackageManager title_loading_selection(const ModPackageManager& manager) {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    const std::string package = profile ? text_or_empty(profile->loading_package_id) : "";
    const std::string feature = profile ? text_or_empty(profile->loading_feature_id) : "";
    ModPackageManager selection = manager;
    for (const auto& [id, versions] : manager.catalog) {
        const ModPackage* p = manager.selected_package(id);
        if (p == nullptr) continue;
        // Refusals are expected here (a feature-style package cannot be switched off as a
        // whole, a legacy one has no separate features): the other call covers the package.
        std::string ignored;
        if (id != package) selection.set_enabled(id, false, &ignored);
        for (const ModFeature& f : p->features)
            if (id != package || f.id != feature)
                selection.set_feature_enabled(id, f.id, false, &ignored);
    }
    return selection;
}

// A profile without a settings package succeeds with an empty fingerprint and no selection, which
// the commit reads as having no settings to identify. Otherwise the work is done on a copy of the
// manager, and `plan` receives the selection only at the end.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* caps,
                              ModResolution& plan, std::string& fingerprint, std::string* error) {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) return fail(error, "Title netplay settings catalog is not initialized");
    fingerprint.clear();
    if (profile.settings_package_id == nullptr) return true;
    const std::string feature = profile.settings_feature_id;
    const ModPackage* p = rt.manager.selected_package(profile.settings_package_id);
    if (p == nullptr || find_feature(*p, feature) == nullptr)
        return fail(error, "Title netplay settings feature is not installed");
    ModPackageManager m = rt.manager;
    if (!m.set_feature_enabled(p->id, feature, true, error)) return false;

    // A valid match with no entries counts as no offer, so local values are used.
    const bool offer_mode = valid_match(caps) && caps->offer_count != 0;
    std::string features;
    if (offer_mode) {
        const PsxLobbyOffer& entry = caps->offers[0];
        if (caps->offer_count != 1 || offer_package(entry) != p->id ||
            offer_version(entry) != p->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        features = offer_features(entry);
        std::string head;
        std::string tail;
        // The offer must be a single token for the declared feature. With feature f, "f=a~1"
        // passes, while "f=a~1,g" is refused for its comma.
        feat_token_split(features, head, tail);
        if (head != feature || features.find(',') != std::string::npos)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
    }
    // An offer starts from the defaults, so both peers hash the same values for what it leaves
    // out; without one this machine's own values count.
    for (const ModOption& o : p->options) {
        if (o.feature != feature) continue;
        const std::string value =
            offer_mode ? o.default_value : rt.manager.feature_option_value(p->id, feature, o.id);
        if (!m.set_feature_option(p->id, feature, o.id, value, error)) return false;
    }
    // Has to follow the loop above, or the defaults would overwrite the host's values. With
    // defaults a=1 and b=2, the offer "f=a~5" ends as a=5, b=2.
    if (offer_mode && !feat_csv_apply_options(m, p->id, feature, features, error)) return false;

    ModSelection selection;
    selection.version = p->version;
    ModFeatureSelection& chosen = selection.features[feature];
    chosen.enabled = true;
    chosen.enabled_set = true;
    // Values are read back from the copy, so the hash covers the full set of the feature's options
    // and not just those the offer names.
    for (const ModOption& o : p->options)
        if (o.feature == feature)
            chosen.values[o.id] = m.feature_option_value(p->id, feature, o.id);
    // `chosen` refers into `selection`, so the text must be built before the move below.
    fingerprint = fingerprint_text(settings_text(p->id, p->version, feature, chosen));
    plan.selections[p->id] = std::move(selection);
    return true;
}

// Follows the same route as the commit but with a throwaway plan, so a host's offer can be checked
// without installing anything.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& caps,
                                              std::string& fingerprint, std::string* error) {
    fingerprint.clear();
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile == nullptr || profile->settings_package_id == nullptr || caps.valid == 0 ||
        caps.offer_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    ModResolution plan;
    return prepare_profile_settings(*profile, &caps, plan, fingerprint, error);
}

// The runtime's manager and resolution are replaced only after the last check that can fail. The
// disc digest, options identity and loading flag are set earlier and may already have changed when
// this returns false.
bool mod_runtime_commit_netplay(const fs::path& path, std::string* error) {
    mod_runtime_clear_for_netplay(error);
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile == nullptr) return true;
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || !mod_plugin_registered(profile->plugin_id))
        return fail(error, "Title netplay simulation plugin is not registered");

    ModResolution plan;
    std::string fp;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    ModPackageManager m;
    const bool loading = profile->loading_plugin_id != nullptr;
    const bool settings = profile->settings_package_id != nullptr;
    bool loading_on = false;
    if (loading) {
        if (!loading_plan(*profile, caps, path, m, plan, loading_on, error)) return false;
        fp = plan.fingerprint;
    } else {
        if (!prepare_profile_settings(*profile, caps, plan, fp, error)) return false;
        if (settings && valid_match(caps) && caps->offer_count != 0 &&
            fp != host_fingerprint(*caps))
            return fail(error, "Title netplay settings fingerprint does not match the host offer");
    }

    // Asks the plan's selection, not the manager's own state, so an offered value decides whether
    // the renderer plugin is needed. A loading profile has no settings option and gets the
    // renderer through its aspect alone.
    const bool renderer_on = profile->settings_option_key != nullptr &&
                             rt.manager.feature_option_value(
                                 plan, text_or_empty(profile->settings_package_id),
                                 text_or_empty(profile->settings_feature_id),
                                 profile->settings_option_key) == profile->settings_option_value;
    const bool with_renderer =
        (renderer_on || psx_mod_netplay_aspect() != 0) && profile->renderer_plugin_id != nullptr;
    if (with_renderer && !mod_plugin_registered(profile->renderer_plugin_id))
        return fail(error, "Title netplay renderer plugin is not registered");
    // A profile with neither settings nor loading has nothing an offer could configure, so an
    // offer with entries is refused.
    if (!settings && !loading && valid_match(caps) && caps->offer_count != 0)
        return fail(error, "Title netplay profile does not accept package mod plans");

    // The options identity and the loading flag are inputs of the content identity, so both are
    // set before it is computed below. An empty fingerprint clears an identity left by an earlier
    // session.
    if (!psx_mod_netplay_set_options_identity(fp.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    if (loading) psx_mod_netplay_set_loading(loading_on ? 1 : 0);
    plan.ok = true;
    // The version serves as fingerprint when there are no settings or loading to identify;
    // otherwise the 64-digit content identity replaces it.
    plan.fingerprint = profile->version;
    if (!fp.empty()) {
        char identity[kNetplayIdentityBytes];
        if (!psx_mod_netplay_content_identity("", identity)) return false;
        plan.fingerprint = identity;
    }
    // Appended after what resolving produced, so the order is loading plugin, simulation plugin,
    // renderer plugin.
    plan.plugins.push_back({profile->plugin_id, text_or_empty(profile->settings_package_id),
                            text_or_empty(profile->settings_feature_id)});
    if (with_renderer) plan.plugins.push_back({profile->renderer_plugin_id, "", ""});

    if (loading) {
        // Must come before the assignment below, which discards the manager holding the player's
        // offline selections.
        netplay_remember_offline_manager(rt.manager);
        // The plan's packages point into this manager's catalog, whose nodes the move keeps.
        rt.manager = std::move(m);
    }
    rt.digest_disc_path = path;
    rt.resolution = std::move(plan);
    rt.plan_installed = true;
    // Option lookups prefer a live override to the plan's value, so one kept from an earlier plan
    // would hide the selections just installed.
    reset_live_option_overrides();
    mod_runtime_set_session_plan_fp(loading ? fp : std::string());
    if (loading)
        std::printf("fenwarp: title netplay loading = %s\n",
                    loading_on ? "resident assets" : "original disc loader");
    // Comes last, so the profile's savestate limit and state digest take effect once its plan is
    // in place.
    psx_mod_netplay_set_active(1);
    std::printf("fenwarp: title netplay profile %s (%s)\n", profile->version, profile->plugin_id);
    std::fflush(stdout);
    return true;
}

} // namespace FenwarpV4
