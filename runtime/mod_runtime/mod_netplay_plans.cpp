/*
 * Switches the mod runtime between the player's offline selections and the mods of a netplay
 * session. A commit follows the host's offer, fingerprints the player's own plan for direct play,
 * or keeps just the features that affect this player's view and input. Those paths work on the
 * shared RuntimeMods state, and a session commit that fails puts back the manager and fingerprint
 * it started with. The first successful one stores the offline manager, which
 * mod_runtime_end_netplay later moves back. Titles with a netplay profile leave these paths early
 * for mod_runtime_commit_netplay.
 */
#include "mod_runtime/mod_netplay_plans.h"

#include "mod_runtime/mod_activation.h"
#include "mod_runtime/mod_lobby_caps.h"
#include "mod_runtime/mod_netplay_checks.h"
#include "mod_runtime/mod_netplay_title.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_disc_layer.h"
#include "mods/api/mod_func_override.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/mod_plugin_registry.h"
#include "psx/disc/disc_content.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace FenwarpV4 {

namespace {

// Upper limit on the rounds in align, so selections that keep changing cannot loop forever.
constexpr int kAlignmentPasses = 8;
constexpr size_t kFingerprintChars = 64;

// Holds the player's selections from before netplay; empty means there is nothing to restore.
std::optional<ModPackageManager>& offline_manager_before_netplay() {
    static std::optional<ModPackageManager> manager;
    return manager;
}

// Whether the lobby view and a negotiation are on.
struct NetplayPlansState {
    bool lobby_view = false;
    bool negotiation = false;
};
NetplayPlansState g_netplay_plans{};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound includes text.size(), so a trailing separator gives a last empty part: "a,"
    // becomes "a" and "". The result has at least one element, which feat_csv_apply_options relies
    // on when it calls back().
    while (at <= text.size()) {
        const size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return parts;
}

// The tokens of a feature list; the empty text is the empty list.
std::vector<std::string> feat_csv_tokens(const std::string& features) {
    return features.empty() ? std::vector<std::string>{} : split(features, ',');
}

// Packages of this kind are switched as a whole with set_enabled; others are handled feature by
// feature.
bool is_legacy(const ModPackage& p) {
    return p.features.size() == 1 && p.features[0].legacy;
}

bool terminated(const char* field, size_t size) {
    // Looks only inside the field, so it works on text that lacks its terminator.
    return std::memchr(field, '\0', size) != nullptr;
}

// Refuses a record that would make a reader run past its arrays.
bool well_formed(const PsxLobbyMatchCaps& caps) {
    // A negative count gets through here because the loop below then does nothing;
    // mod_runtime_commit_for_netplay handles it together with zero.
    if (caps.offer_count > kLobbyOfferSlots ||
        !terminated(caps.content_fingerprint, sizeof caps.content_fingerprint))
        return false;
    for (int i = 0; i < caps.offer_count; ++i) {
        const PsxLobbyOffer& o = caps.offers[i];
        if (!terminated(o.package, sizeof o.package) || !terminated(o.version, sizeof o.version) ||
            !terminated(o.features, sizeof o.features))
            return false;
    }
    return true;
}

// Lines the selections up with the offer; false with `error` when a wanted change fails.
bool align(ModPackageManager& manager, const std::vector<PsxLobbyOffer>& offers,
           std::string* error) {
    // One switch can affect others, so the catalog is walked again until a round changes nothing.
    // Using up the rounds is not an error; check_offer afterwards enforces what the offer wants.
    for (int pass = 0; pass < kAlignmentPasses; ++pass) {
        bool changed = false;
        for (const auto& [id, versions] : manager.catalog) {
            const ModPackage* p = manager.selected_package(id);
            if (p == nullptr) continue;
            const PsxLobbyOffer* entry = nullptr;
            // The first entry for a package counts. Since id is a std::string, this compares text,
            // not addresses.
            for (const PsxLobbyOffer& o : offers)
                if (o.package == id) {
                    entry = &o;
                    break;
                }
            std::string e;
            if (is_legacy(*p)) {
                const bool wanted = entry != nullptr;
                // package_has_enabled_feature asks the runtime's shared manager, so the manager
                // given to align must be that same object, or the answer would not reflect the
                // switches made here.
                if (package_has_enabled_feature(*p) == wanted) continue;
                const bool ok = manager.set_enabled(id, wanted, &e);
                // A refused switch-off is tolerated and still asks for another round, as it may
                // succeed once other packages have changed. A refused switch-on ends the
                // alignment.
                if (ok || !wanted) changed = true;
                if (!ok && wanted) {
                    if (error) *error = e;
                    return false;
                }
                continue;
            }
            for (const ModFeature& f : p->features) {
                // Host-only features keep this player's own setting, whatever the offer says.
                if (f.host_only) continue;
                // A package absent from the offer has its remaining features switched off.
                const bool wanted = entry != nullptr && feat_csv_wants(entry->features, f.id);
                if (manager.feature_enabled(id, f.id) == wanted) continue;
                if (manager.set_feature_enabled(id, f.id, wanted, &e)) {
                    changed = true;
                } else if (wanted) {
                    if (error) *error = e;
                    return false;
                }
            }
        }
        if (!changed) break;
    }
    return true;
}

// Confirms that one offered package can be matched here, then applies its features and options.
// Changes made before a failure stay in the manager, so the caller has to restore its saved copy.
bool check_offer(ModPackageManager& manager, const PsxLobbyOffer& o, std::string* error) {
    const ModPackage* p = manager.selected_package(o.package);
    if (p == nullptr) {
        if (error) *error = std::string(o.package) + " is not installed";
        return false;
    }
    if (is_legacy(*p)) return manager.set_enabled(o.package, true, error);
    // Unknown names are looked for before anything is switched, so such a refusal leaves the
    // package as it was. Empty tokens, as in "a,,b", are skipped.
    for (const std::string& token : feat_csv_tokens(o.features)) {
        if (token.empty()) continue;
        std::string head;
        std::string tail;
        feat_token_split(token, head, tail);
        bool known = false;
        for (const ModFeature& f : p->features)
            known = known || f.id == head;
        if (!known) {
            if (error) *error = p->id + ": unknown netplay feature " + head;
            return false;
        }
    }
    // Copied because p points at data owned by the manager, which the loop below modifies.
    const std::string id = p->id;
    const std::vector<ModFeature> features = p->features;
    for (const ModFeature& f : features) {
        if (f.host_only) continue;
        const bool wanted = feat_csv_wants(o.features, f.id);
        std::string e;
        if (!manager.set_feature_enabled(id, f.id, wanted, &e) && wanted) {
            if (error) *error = e;
            return false;
        }
        // Options are applied after the feature has been switched on, and only for wanted
        // features.
        if (wanted && !feat_csv_apply_options(manager, id, f.id, o.features, error)) return false;
    }
    return true;
}

} // namespace

// Splits at the first "=", so later ones stay in the tail: "zoom=scale~2" gives "zoom" and
// "scale~2". A token without "=" is all head, and "zoom" and "zoom=" both give an empty tail.
void feat_token_split(const std::string& token, std::string& head, std::string& tail) {
    const size_t eq = token.find('=');
    head = token.substr(0, eq);
    tail = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

bool feat_csv_wants(const std::string& features, const std::string& feature) {
    // An empty list means every feature of the package is wanted. With "a=x~1,b", a and b are
    // wanted and c is not.
    if (features.empty()) return true;
    for (const std::string& token : feat_csv_tokens(features)) {
        std::string head;
        std::string tail;
        feat_token_split(token, head, tail);
        if (head == feature) return true;
    }
    return false;
}

bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package,
                            const std::string& feature, const std::string& features,
                            std::string* error) {
    for (const std::string& token : feat_csv_tokens(features)) {
        std::string head;
        std::string tail;
        feat_token_split(token, head, tail);
        if (head != feature || tail.empty()) continue;
        // Only the first token with options counts; a trailing "+" adds no option.
        std::vector<std::string> options = split(tail, '+');
        // For "zoom=scale~2+mode~wide+" this leaves "scale~2" and "mode~wide". An empty piece
        // elsewhere, as in "scale~2++mode~wide", is kept and refused below as malformed.
        if (options.back().empty()) options.pop_back();
        for (const std::string& assignment : options) {
            // The first "~" ends the option name, so a value may contain more of them or be empty;
            // an empty name is refused.
            const size_t tilde = assignment.find('~');
            if (tilde == std::string::npos || tilde == 0) {
                if (error)
                    *error = package + "/" + feature + ": malformed option in netplay mod plan";
                return false;
            }
            const std::string option = assignment.substr(0, tilde);
            std::string refusal;
            if (!manager.set_feature_option(package, feature, option, assignment.substr(tilde + 1),
                                            &refusal)) {
                if (error)
                    *error = !refusal.empty() ? refusal
                                              : package + "/" + feature +
                                                    ": unsupported netplay option " + option;
                return false;
            }
        }
        return true;
    }
    // Reached when the feature has no token with options; its current option values then stay.
    return true;
}

bool package_has_enabled_feature(const ModPackage& package) {
    const ModPackageManager& manager = runtime_mods().manager;
    for (const ModFeature& f : package.features)
        if (manager.feature_enabled(package.id, f.id)) return true;
    return false;
}

void mod_runtime_set_netplay_lobby_view(bool on) {
    g_netplay_plans.lobby_view = on;
}

bool mod_runtime_netplay_lobby_view() {
    return g_netplay_plans.lobby_view;
}

void mod_runtime_set_netplay_content_negotiation(bool on) {
    g_netplay_plans.negotiation = on;
}

bool mod_runtime_netplay_content_negotiation() {
    return g_netplay_plans.negotiation;
}

void netplay_forget_offline_manager() {
    offline_manager_before_netplay().reset();
}

void netplay_remember_offline_manager(const ModPackageManager& manager) {
    // Only the first call in a session stores anything. A later commit would otherwise overwrite
    // the offline selections with ones already changed for netplay.
    if (!offline_manager_before_netplay()) offline_manager_before_netplay() = manager;
}

std::string lobby_text(const char* field, size_t size) {
    // Bounded by size, so a field filled to its last byte without a terminator is still read
    // within its limits.
    return std::string(field, strnlen(field, size));
}

// Returns the runtime to an empty plan. Plugin sessions and the netplay flags are reset even
// before the runtime is initialized; the rest needs an initialized one. The package manager and
// its selections are left alone, so a plan can be resolved from them again afterwards. The result
// is true on both paths, with error emptied.
bool mod_runtime_clear_for_netplay(std::string* error) {
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& rt = runtime_mods();
    if (error) error->clear();
    if (!rt.initialized) return true;
    clear_function_entry_hooks();
    rt.disc_extents.clear();
    rt.derived_disc_patches.clear();
    rt.disc_file_payloads.clear();
    rt.audio_tracks.clear();
    rt.extent_base_sector = 0;
    rt.resolution = ModResolution{};
    // The empty plan counts as installed.
    rt.plan_installed = true;
    reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    rt.requested_plan = ModResolution{};
    // Runs after the extents, patches and file payloads are emptied, so the index is built without
    // them.
    build_disc_index();
    rt.derived_disc_path.clear();
    rt.main_writes_settled = false;
    rt.main_writes_rejected = false;
    rt.disc_patches_enabled = false;
    rt.disc_plan_rejected = false;
    rt.own_view_plan = false;
    rt.last_error.clear();
    mod_runtime_disarm_overrides();
    std::printf("fenwarp: mods cleared for netplay (vanilla session)\n");
    std::fflush(stdout);
    return true;
}

bool mod_runtime_commit_for_netplay(const fs::path& path, std::string* error) {
    // The order of these checks matters: a title profile takes precedence over the lobby record,
    // and an unfilled record means direct play. Text in the record is read only once well_formed
    // has accepted it.
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(path, error);
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (caps == nullptr || caps->valid == 0)
        return mod_runtime_commit_for_direct_netplay(path, error);
    if (!well_formed(*caps)) {
        if (error) *error = "Netplay mod plan is malformed.";
        return false;
    }
    // The host offers no mods, so no fingerprint is expected and only this player's own view
    // features are tried. The commit succeeds even if none can be installed.
    if (caps->offer_count <= 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(path, error, true);
        return true;
    }
    const std::string fingerprint =
        lobby_text(caps->content_fingerprint, sizeof caps->content_fingerprint);
    if (fingerprint.empty()) {
        if (error) *error = "Netplay mod plan is missing its fingerprint.";
        return false;
    }
    const std::vector<PsxLobbyOffer> offers(caps->offers, caps->offers + caps->offer_count);
    RuntimeMods& rt = runtime_mods();
    // Taken before the offer touches the manager: it serves both as the way back on failure and as
    // the offline copy remembered on success.
    const ModPackageManager saved = rt.manager;
    const std::string saved_fp = mod_runtime_session_plan_fp();
    mod_runtime_set_session_plan_fp(fingerprint);
    const auto fail = [&] {
        rt.manager = saved;
        mod_runtime_set_session_plan_fp(saved_fp);
        return false;
    };
    if (rt.initialized) {
        // Versions are selected first because align and check_offer look at the selected version's
        // features. An entry without a version keeps the current choice.
        for (const PsxLobbyOffer& o : offers) {
            if (o.package[0] == '\0' || o.version[0] == '\0') continue;
            std::string e;
            if (!rt.manager.select_version(o.package, o.version, &e)) {
                if (error)
                    *error = e.empty()
                                 ? std::string(o.package) + " " + o.version + " is not installed"
                                 : e;
                return fail();
            }
        }
        if (!align(rt.manager, offers, error)) return fail();
        // Runs after align, which sets only on and off; this pass also refuses missing packages
        // and unknown features and applies the option values.
        for (const PsxLobbyOffer& o : offers)
            if (o.package[0] != '\0' && !check_offer(rt.manager, o, error)) return fail();
    }
    if (!mod_runtime_commit(path, error, false)) return fail();
    netplay_remember_offline_manager(saved);
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path& path, std::string* error) {
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(path, error);
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    const ModPackageManager saved = rt.manager;
    const std::string saved_fp = mod_runtime_session_plan_fp();
    // The fingerprint is known only after the commit, so the expected value is emptied first; an
    // earlier session's value must not be compared with this plan.
    mod_runtime_set_session_plan_fp("");
    const auto restore = [&] {
        rt.manager = saved;
        mod_runtime_set_session_plan_fp(saved_fp);
        return false;
    };
    if (!mod_runtime_commit(path, error, false)) return restore();
    const std::string fp = mod_runtime_plan_fingerprint_portable(rt.digest_disc_path, nullptr);
    // An empty string, the result for unverified resources among other failures, is refused here,
    // and the saved manager and fingerprint are put back.
    if (fp.size() != kFingerprintChars) {
        if (error) *error = "LAN mods did not produce a verified content fingerprint.";
        return restore();
    }
    mod_runtime_set_session_plan_fp(fp);
    netplay_remember_offline_manager(saved);
    return true;
}

void commit_netplay_own_features(const fs::path& path, std::string* error, bool strip_host_only) {
    std::string local;
    // Clears first, so each early return below leaves a session without mods.
    mod_runtime_clear_for_netplay(&local);
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) return;
    if (path != rt.digest_disc_path || rt.disc_digest.empty()) {
        std::string digest;
        // A failed digest is stored as empty, so the next call measures again; resolving goes on
        // without it.
        if (!disc_content_sha256(path.string(), digest, nullptr)) digest.clear();
        rt.digest_disc_path = path;
        rt.disc_digest = digest;
    }
    const ModResolution plan =
        rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false);
    if (!plan.ok) return;
    std::vector<std::string> items;
    // Items have the form "package/feature". With strip_host_only set, features marked host-only
    // are dropped as well.
    for (const std::string& item : mod_runtime_netplay_view_features(plan)) {
        const size_t slash = item.find('/');
        if (strip_host_only &&
            mod_runtime_feature_host_only(item.substr(0, slash), item.substr(slash + 1)))
            continue;
        items.push_back(item);
    }
    if (items.empty()) return;
    // Narrows a copy of the selections: features outside the kept items are explicitly switched
    // off, apart from legacy ones. If "hud/zoom" is kept and hud also has "skin", only skin gets
    // enabled = false.
    std::map<std::string, ModSelection> own = rt.manager.selections;
    for (const auto& [id, versions] : rt.manager.catalog) {
        const ModPackage* p = rt.manager.selected_package(id);
        if (p == nullptr) continue;
        for (const ModFeature& f : p->features) {
            if (f.legacy) continue;
            if (std::find(items.begin(), items.end(), id + "/" + f.id) != items.end()) continue;
            ModFeatureSelection& s = own[id].features[f.id];
            s.enabled = false;
            s.enabled_set = true;
        }
    }
    // The narrowed selections are in the manager only while the plan is resolved. The second swap
    // returns the player's own, so the choice of mods survives the session.
    std::swap(own, rt.manager.selections);
    ModResolution view =
        rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false);
    std::swap(own, rt.manager.selections);
    if (install_plan(std::move(view), false, false, &local)) {
        rt.own_view_plan = true;
        for (const std::string& item : items)
            std::printf("fenwarp: netplay keeps %s for this player's own view only\n",
                        item.c_str());
        std::fflush(stdout);
        if (error) error->clear();
        return;
    }
    std::fprintf(stderr, "fenwarp: netplay own-view mods unavailable (%s)\n", local.c_str());
    // Goes back to the empty plan after a failed install. This also empties error, so the refusal
    // appears only on stderr.
    mod_runtime_clear_for_netplay(error);
}

bool mod_runtime_commit_netplay_view(const fs::path& path, std::string* error) {
    if (psx_mod_netplay_profile() != nullptr) return mod_runtime_commit_netplay(path, error);
    commit_netplay_own_features(path, error, false);
    return true;
}

void mod_runtime_end_netplay() {
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    std::optional<ModPackageManager>& offline = offline_manager_before_netplay();
    // Without a remembered manager no selections were replaced, so there is nothing to put back.
    if (!offline) return;
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods& rt = runtime_mods();
    rt.manager = std::move(*offline);
    // Moving out of the optional does not empty it; without the reset the next session would not
    // store its own copy.
    offline.reset();
    mod_runtime_set_session_plan_fp("");
    // Must follow both the clear, which empties requested_plan, and the return of the offline
    // manager, from which the plan is resolved.
    rt.requested_plan = rt.manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, true);
}

// Lists, in sorted order, the features whose whole effect comes from plugins with a netplay role.
// A feature with an input plugin and a second plugin without a role is left out, as is one that
// also writes or overlays data.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> keys;
    for (const ModResolution::Plugin& p : plan.plugins) {
        const std::string key = p.package + "/" + p.feature;
        const bool role =
            p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
        const auto it = keys.find(key);
        keys[key] = it == keys.end() ? role : (it->second && role);
    }
    for (const ModResolution::Write& w : plan.writes)
        keys[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay& o : plan.overlays)
        keys[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        keys[d.package + "/*"] = false;
    std::vector<std::string> out;
    for (const auto& [key, own] : keys)
        if (own && keys.count(key.substr(0, key.find('/')) + "/*") == 0) out.push_back(key);
    return out;
}

bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature) {
    const RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) return false;
    const ModFeature* f = rt.manager.selected_feature(package, feature);
    return f != nullptr && f->host_only;
}

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& rt = runtime_mods();
    // The flag is set only when an own-view plan was installed, so plugins of a shared session
    // plan do not count here.
    if (!rt.own_view_plan || !rt.resolution.ok) return false;
    for (const ModResolution::Plugin& p : rt.resolution.plugins)
        if (p.netplay_input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& rt = runtime_mods();
    return rt.own_view_plan && rt.resolution.ok && !rt.resolution.plugins.empty();
}

} // namespace FenwarpV4
