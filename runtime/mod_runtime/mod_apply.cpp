// The committed plan's main-executable writes: applied whole, or not at all, when the game's
// entry is first dispatched, and again after a save state is loaded.
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_netplay_profile.h"
#include "mods/mod_plugin_registry.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace FenwarpV4 {

namespace {

constexpr uint32_t kPhysicalAddressMask = 0x1FFFFFFF;

bool is_main(const ModResolution::Write& w) {
    return w.target == ModPatchTarget::main_exe;
}

// The marking takes a physical address, so the segment bits are masked off. Without it the code
// tracking would not be told that these bytes changed.
void write_bytes(uint64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        psx_host_write_byte(static_cast<uint32_t>(address + i), bytes[i]);
    dirty_ram_mark_executable_range(static_cast<uint32_t>(address) & kPhysicalAddressMask,
                                    static_cast<uint32_t>(bytes.size()));
}

// A write without fields puts down its whole replacement. With fields only their bytes are
// written, each at the write's offset plus its own, and the gaps keep what memory holds.
void apply_main_write(const ModResolution::Write& w) {
    if (w.fields.empty()) {
        write_bytes(w.offset, w.replace);
        return;
    }
    for (const ModResolution::Write::Field& field : w.fields)
        write_bytes(w.offset + field.offset, field.bytes);
}

// The first guarded byte that differs, or false when every guard holds. `planned` (optional)
// holds the bytes the plan writes: a byte equal to the plan's also passes.
bool first_guard_failure(const ModResolution& plan, const std::map<uint32_t, uint8_t>* planned,
                         uint32_t& address) {
    // Checks the guards of the whole plan and writes nothing, so callers can refuse before the
    // first byte changes. A write with no expected bytes passes.
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_main(w)) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t at = static_cast<uint32_t>(w.offset + i);
            const uint8_t found = static_cast<uint8_t>(psx_read_byte(at));
            if (found == w.expected[i]) continue;
            // A restored state may already hold patched bytes. If the guard expects 0x10, the plan
            // writes 0x24 and memory holds 0x24, the byte passes; 0x55 fails, and its address is
            // reported.
            if (planned) {
                const auto it = planned->find(at);
                if (it != planned->end() && it->second == found) continue;
            }
            address = at;
            return true;
        }
    }
    return false;
}

// Builds the final byte at each address, walking the writes in the order in which they are
// applied, so where two overlap the later one wins here as it does in memory.
std::map<uint32_t, uint8_t> planned_bytes(const ModResolution& plan) {
    std::map<uint32_t, uint8_t> bytes;
    const auto put = [&](uint64_t at, const std::vector<uint8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i)
            bytes[static_cast<uint32_t>(at + i)] = data[i];
    };
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_main(w)) continue;
        if (w.fields.empty()) put(w.offset, w.replace);
        for (const ModResolution::Write::Field& field : w.fields)
            put(w.offset + field.offset, field.bytes);
    }
    return bytes;
}

} // namespace

} // namespace FenwarpV4

using namespace FenwarpV4;

// The first dispatch of the trigger address decides once for the session; the settled flag turns
// away later ones. Masking makes 0x80010000 and 0x00010000 count as the same address.
void mod_runtime_on_trigger_dispatch(uint32_t address) {
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || rt.main_writes_settled ||
        (address & kPhysicalAddressMask) != g_mod_dispatch_trigger)
        return;
    const ModResolution& plan = rt.resolution;
    uint32_t failed = 0;
    // No planned bytes are passed, so the strict guard applies: at this point memory must hold
    // exactly the expected bytes.
    if (first_guard_failure(plan, nullptr, failed)) {
        std::fprintf(stderr,
                     "fenwarp: mod plan %s rejected at 0x%08X (expected-byte guard failed; "
                     "booting unmodified)\n",
                     plan.fingerprint.c_str(), failed);
        // A refusal also counts as settled, so the trigger doesn't try again. The rejected flag is
        // kept for the savestate path, which then checks its guards before writing.
        rt.main_writes_settled = true;
        rt.main_writes_rejected = true;
        return;
    }
    rt.main_writes_settled = true;
    if (plan.writes.empty()) return;
    for (const ModResolution::Write& w : plan.writes)
        if (is_main(w)) apply_main_write(w);
    std::printf("fenwarp: applied mod plan %s\n", plan.fingerprint.c_str());
    std::fflush(stdout);
}

// Loading a state replaces guest memory, so the plan's bytes may be gone and are written again.
// After an accepted pass they are written without another guard check; a state loaded before the
// trigger ran is checked first.
void mod_runtime_on_savestate_loaded() {
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || !rt.resolution.ok || rt.own_view_plan) return;
    const ModResolution& plan = rt.resolution;
    // After a refused trigger pass the executable is known to differ from what the plan expects,
    // so the relaxed guard runs here too rather than writing blind.
    if (!rt.main_writes_settled || rt.main_writes_rejected) {
        const std::map<uint32_t, uint8_t> planned = planned_bytes(plan);
        uint32_t failed = 0;
        if (first_guard_failure(plan, &planned, failed)) {
            std::fprintf(stderr,
                         "fenwarp: mod plan %s rejected after savestate restore at 0x%08X "
                         "(expected-byte guard failed)\n",
                         plan.fingerprint.c_str(), failed);
            // Returns with both flags unchanged and without the plugins' savestate callbacks, so a
            // later load or trigger meets the same conditions as before.
            return;
        }
    }
    // Only decides whether the message is printed. A plan without main-executable writes still
    // settles and still runs its savestate callbacks.
    bool applied = false;
    for (const ModResolution::Write& w : plan.writes) {
        if (!is_main(w)) continue;
        apply_main_write(w);
        applied = true;
    }
    // Settling here keeps a later trigger dispatch from running the strict guard over bytes that
    // are already patched. An earlier refusal is lifted, since the relaxed guard has now passed.
    rt.main_writes_settled = true;
    rt.main_writes_rejected = false;
    // Runs after all the writes, so each callback sees the patched memory.
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        rt.current_plugin = &plugin;
        mod_invoke_savestate_plugin(plugin.id);
        rt.current_plugin = nullptr;
    }
    if (applied) {
        std::printf("fenwarp: reapplied mod plan %s after savestate restore\n",
                    plan.fingerprint.c_str());
        std::fflush(stdout);
    }
}

int mod_runtime_snapshot_package_active(const char* package_id) {
    RuntimeMods& rt = runtime_mods();
    if (package_id == nullptr || !rt.initialized || !rt.resolution.ok || rt.own_view_plan) return 0;
    // During a netplay session under a title profile only the simulation plugin counts.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // Needs both a profile and an active session; otherwise the plan's package list decides. Here
    // the id is compared with the profile's plugin id, and a profile without one matches nothing.
    if (profile != nullptr && psx_mod_netplay_is_active())
        return profile->plugin_id != nullptr && std::strcmp(profile->plugin_id, package_id) == 0;
    for (const ModPackage* package : rt.resolution.packages)
        if (package != nullptr && package->id == package_id) return 1;
    return 0;
}

void mod_runtime_enable_disc_patches() {
    runtime_mods().disc_patches_enabled = true;
}
