/*
 * Decides whether this machine's mods can be compared with another's, and compares them. The
 * portable fingerprint is built from the disc digest and a resolved plan, and is withheld, as an
 * empty string, when a step fails. The session check recomputes it for the last measured disc and
 * matches it against the expected value held in the runtime hooks.
 */
#include "mod_runtime/mod_netplay_checks.h"

#include "mod_runtime/mod_netplay_title.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_netplay_profile.h"

namespace FenwarpV4 {

namespace {

// SHA-256 is 32 bytes, which makes 64 hex characters.
constexpr size_t kDigestChars = 64;
constexpr size_t kShownFingerprintChars = 16;

bool resource_verified(const ModResolution::Resource& resource) {
    // Tests the length of the digest text, not its characters.
    return resource.data != nullptr && resource.sha256.size() == kDigestChars;
}

} // namespace

bool netplay_resources_verified(const ModResolution& plan, std::string* error) {
    // Stops at the first unverified resource and names it; a plan without resources passes.
    for (const ModResolution::Resource& r : plan.resources) {
        if (resource_verified(r)) continue;
        if (error)
            *error = r.package + "/" + r.feature +
                     ": netplay requires a verified size and SHA-256 for resource " + r.id;
        return false;
    }
    return true;
}

std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc_path,
                                                  std::string* error) {
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) return {};
    // Under a title profile with a loading plugin only the loading feature names the content.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // With a loading plugin the disc is measured anew on each call, because the cached digest is
    // dropped first. Otherwise a digest is reused while the path is unchanged and the digest is
    // not empty.
    const bool loading = profile != nullptr && profile->loading_plugin_id != nullptr;
    if (loading) {
        rt.digest_disc_path = disc_path;
        rt.disc_digest.clear();
    }
    if (loading ||
        (!disc_path.empty() && (disc_path != rt.digest_disc_path || rt.disc_digest.empty()))) {
        std::string digest;
        if (!measured_disc_digest(disc_path, digest, error)) return {};
        rt.digest_disc_path = disc_path;
        rt.disc_digest = digest;
    }
    // Works on a copy, so narrowing the selection to the loading feature leaves the player's
    // manager as it was.
    const ModPackageManager manager = loading ? title_loading_selection(rt.manager) : rt.manager;
    const ModResolution plan =
        manager.resolve(rt.runtime_game_id, rt.exe_digest, rt.disc_digest, false);
    // From here on a refusal is signalled by the empty result alone, with error left untouched.
    if (!plan.ok) return {};
    for (const ModResolution::Resource& r : plan.resources)
        if (!resource_verified(r)) return {};
    return plan.fingerprint;
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string& expected = runtime_hooks().session_plan_fp;
    // No expected fingerprint means there is nothing to compare, so the check passes.
    if (expected.empty()) return true;
    const std::string here =
        mod_runtime_plan_fingerprint_portable(runtime_mods().digest_disc_path, nullptr);
    // An empty local fingerprint counts as a mismatch, and the message then leaves out the two
    // shortened values.
    if (!here.empty() && here == expected) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!here.empty())
            *error += " (host " + expected.substr(0, kShownFingerprintChars) + ", here " +
                      here.substr(0, kShownFingerprintChars) + ")";
    }
    return false;
}

} // namespace FenwarpV4
