/*
 * Keeps the function overrides and option callbacks that plugins register, and turns the resolved
 * plan into a running session. Registrations outlive a session; activation first clears what the
 * previous session left, then arms the overrides whose plugin is in the plan, runs the activation
 * callbacks inside a window, and builds the entry hooks last. One refused override ends the
 * activation before any callback runs, and its text stays readable until the next activation.
 * Override handlers later run through a wrapper that makes their plan record the current plugin.
 */
#include "mod_runtime/mod_activation.h"

#include "content/gpu_hd_textures.h"
#include "host_base/host_services.h"
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_hook_tables.h"
#include "mod_runtime/mod_runtime.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/api/mod_func_override.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_plugin_registry.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_sites.h"
#include "psx/geometry/ws_decision.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace FenwarpV4 {

namespace {

// One registered override. The guard words are copied into the record, so the caller's array need
// not outlive the registration call.
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    uint32_t address = 0;
    int (*handler)(CPUState*) = nullptr;
    uint32_t guards[kFuncOverrideMaxGuards] = {};
    uint32_t guard_count = 0;
    int credit = 0;
    bool armed = false;
};

// A function-local static is built on first use, so registrations made from static initializers in
// other source files don't depend on initialization order.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> plugins;
    return plugins;
}

std::map<std::string, int (*)(const char*, const char*)>& option_changed_plugins() {
    static std::map<std::string, int (*)(const char*, const char*)> plugins;
    return plugins;
}

std::string& activation_error() {
    static std::string error;
    return error;
}

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// Clears the package-armed entries and the flags here together, so that the two stay in step.
void disarm_all() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& o : function_override_plugins())
        o.armed = false;
}

// Arms the plan's declared overrides; false with the activation error set when one is refused.
bool arm_overrides(RuntimeMods& rt) {
    for (FunctionOverridePlugin& o : function_override_plugins()) {
        // An override whose plugin isn't in the plan is passed over without an error; it stays
        // registered for a later plan.
        const ModResolution::Plugin* owner = nullptr;
        for (const ModResolution::Plugin& plugin : rt.resolution.plugins)
            if (plugin.id == o.plugin_id) {
                owner = &plugin;
                break;
            }
        if (owner == nullptr) continue;
        // Under an own-view plan, the first override that has an owner is treated as refused,
        // which fails the whole activation. Otherwise the owner pointer goes along as the plan
        // record; it points into the plan's plugin vector, so that vector must not be rebuilt
        // while overrides are armed.
        const int code = rt.own_view_plan ? kFuncOverrideBadArgument
                                          : func_override_add_package_scoped(
                                                o.name.c_str(), o.address, o.handler,
                                                o.guard_count ? o.guards : nullptr, o.guard_count,
                                                o.credit, &invoke_package_override, owner);
        if (code == kFuncOverrideAdded) {
            o.armed = true;
            continue;
        }
        // Arming is all or nothing: overrides armed earlier in this loop are taken back too.
        // Clearing ok also stops the other paths that test it, such as the VBlank and disc-request
        // calls.
        activation_error() = "Cannot arm function override " + o.name + " (registration error " +
                             std::to_string(code) + ")";
        rt.last_error = activation_error();
        rt.resolution.ok = false;
        disarm_all();
        clear_function_entry_hooks();
        return false;
    }
    return true;
}

} // namespace

} // namespace FenwarpV4

using namespace FenwarpV4;

// The bracket restores the previous plugin and CPU even if the handler throws. A nonzero handler
// result is reduced to 1.
int invoke_package_override(CPUState* cpu, int (*handler)(CPUState*), const void* plan_record) {
    return with_plugin(static_cast<const ModResolution::Plugin*>(plan_record), cpu,
                       [&] { return handler(cpu) != 0 ? 1 : 0; });
}

int psx_mod_register_function_override(const char* name, uint32_t address,
                                       int (*handler)(CPUState*), const uint32_t* guard_words,
                                       uint32_t guard_count, int32_t credit) {
    // The address must be word-aligned and nonzero once the segment bits are masked off, so
    // 0x80000000 is refused. A guard count of 0 is allowed with a null guard array, and -1 is the
    // lowest credit accepted.
    if (name == nullptr || name[0] == '\0' || (address & kPhysicalMask) == 0 ||
        (address & 3) != 0 || handler == nullptr || guard_count > kFuncOverrideMaxGuards ||
        (guard_count != 0 && guard_words == nullptr) || credit < -1)
        return 0;
    const std::string full = name;
    // The part before the first colon names the owning plugin: "abc:jump" belongs to "abc", and a
    // plain "abc" is its own id. ":jump" and "abc:" are refused.
    const size_t colon = full.find(':');
    const std::string plugin_id = full.substr(0, colon);
    if (plugin_id.empty() || (colon != std::string::npos && colon + 1 == full.size())) return 0;
    // Only the pair of name and address must be unique; one name may cover several addresses.
    for (const FunctionOverridePlugin& o : function_override_plugins())
        if (o.name == full && o.address == address) return 0;
    FunctionOverridePlugin o;
    o.name = full;
    o.plugin_id = plugin_id;
    o.address = address;
    o.handler = handler;
    if (guard_count) std::copy(guard_words, guard_words + guard_count, o.guards);
    o.guard_count = guard_count;
    o.credit = credit;
    function_override_plugins().push_back(o);
    // A plugin with several overrides is marked once; a second mark is refused and changes nothing.
    mod_register_function_override_marker(plugin_id);
    return 1;
}

int psx_mod_register_option_changed_plugin(const char* id,
                                           int (*callback)(const char*, const char*)) {
    if (id == nullptr || id[0] == '\0' || callback == nullptr) return 0;
    // A second registration under the same id replaces the first, unlike a duplicate override,
    // which is refused.
    option_changed_plugins()[id] = callback;
    return 1;
}

void mod_runtime_disarm_overrides() {
    disarm_all();
}

void mod_runtime_activate_plugins() {
    HostLaunchTimingScope timing(kLaunchPluginActivation);
    // These resets come before the plan is tested, so an activation without a valid plan still
    // drops the old session's callbacks, overrides and replacements.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    RuntimeMods& rt = runtime_mods();
    activation_error().clear();
    disarm_all();
    // The owner is a pointer to a plugin record of the plan, so it is cleared along with the
    // provider. A plugin that wants to serve disc requests must set its provider again during its
    // activation callback.
    runtime_hooks().disc_request_provider = nullptr;
    runtime_hooks().disc_request_owner = nullptr;
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    if (rt.initialized && rt.resolution.ok) {
        rt.disc_extents.clear();
        rt.derived_disc_patches.clear();
        rt.disc_file_payloads.clear();
        rt.audio_tracks.clear();
        rt.extent_base_sector = 0;
        // The early return leaves the timing scope without its ok mark.
        if (!arm_overrides(rt)) return;
        func_override_install();
        rt.activating_plugins = true;
        psx_mod_immediate_begin_activation();
        // The destructor closes the window and clears the flag even when a callback throws. The
        // inner block ends its life before the hook tables are built.
        struct CloseWindows {
            RuntimeMods& rt;
            ~CloseWindows() {
                psx_mod_immediate_end_activation();
                rt.activating_plugins = false;
            }
        };
        {
            const CloseWindows close{rt};
            for (const ModResolution::Plugin& plugin : rt.resolution.plugins) {
                HostLaunchTimingScope callback(kLaunchPluginCallback, plugin.package,
                                               plugin.feature);
                // Activation callbacks run with a null CPU, as there is no guest call to act on.
                with_plugin(&plugin, nullptr, [&] { mod_invoke_activation_plugin(plugin.id); });
                callback.mark_ok();
            }
        }
        // The plan is tested again because plugin callbacks have run since the first test; if it
        // is no longer valid, the hook tables stay cleared.
        clear_function_entry_hooks();
        if (rt.initialized && rt.resolution.ok) build_function_entry_hooks(rt.resolution);
    }
    timing.mark_ok();
}

int (*mod_option_changed_callback(const std::string& id))(const char*, const char*) {
    // Looks up with find, as operator[] would insert an empty entry for an unknown id.
    const auto found = option_changed_plugins().find(id);
    return found == option_changed_plugins().end() ? nullptr : found->second;
}

const char* mod_runtime_activation_error() {
    // The pointer refers to the stored string, so copy the text if it must survive the next
    // activation.
    return activation_error().empty() ? nullptr : activation_error().c_str();
}
