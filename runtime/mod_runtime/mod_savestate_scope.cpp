/*
 * Works out which content a save state belongs to, in two steps. The first isolated package makes
 * the plan fingerprint the scope, but only for a verified plan. If mod immediates are live, that
 * scope and all 64 selector values are then hashed into a new one. On failure the scope is empty,
 * so callers must look at the return value to tell that from shared states.
 */
#include "mod_runtime/mod_savestate_scope.h"

#include "mod_runtime/mod_netplay_checks.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_values.h"
#include "psx/core/psx_sites.h"

namespace FenwarpV4 {

namespace {

constexpr int kImmediateSlots = 64;

// Keeps a message that is already there, so the first reason reported wins.
void set(std::string* error, const char* text) {
    if (error && error->empty()) *error = text;
}

} // namespace

std::string fixed_immediates_digest(const std::string& isolation,
                                    const int (&selectors)[kImmediateSlots]) {
    std::string text = "fenwarp/fixed-immediates/v1\n" + isolation + "\n";
    for (int selector : selectors)
        text += std::to_string(selector) + ",";
    return fingerprint_text(text);
}

bool mod_runtime_savestate_scope(std::string& scope, std::string* error) {
    scope.clear();
    if (error) error->clear();
    const RuntimeMods& rt = runtime_mods();
    if (!rt.initialized) {
        // No root means no mods were set up, so states are shared. A root without initialisation
        // means start-up failed, and saving is refused.
        if (rt.manager.root.empty()) return true;
        set(error, "Save-state mod catalog is unavailable");
        return false;
    }
    if (!rt.plan_installed) {
        set(error, "Save-state content plan has not been committed");
        return false;
    }
    for (const ModPackage* package : rt.resolution.packages) {
        if (package == nullptr || package->save_compatibility != "isolated") continue;
        if (!rt.resolution.ok || !is_lower_sha256(rt.resolution.fingerprint) ||
            !netplay_resources_verified(rt.resolution, nullptr)) {
            set(error, "Isolated save states require a verified content plan");
            return false;
        }
        scope = rt.resolution.fingerprint;
        // One isolated package is enough, since the fingerprint covers the whole plan.
        break;
    }
    if (g_psx_mod_immediate_live == 0) return true;
    int selectors[kImmediateSlots];
    for (int slot = 0; slot < kImmediateSlots; ++slot)
        selectors[slot] = psx_mod_immediate_select(static_cast<uint32_t>(slot));
    scope = fixed_immediates_digest(scope, selectors);
    return true;
}

} // namespace FenwarpV4
