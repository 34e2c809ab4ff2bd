// The plugin call context (which plan plugin a callback runs for, on which CPU), kept across the
// guest's exception deliveries and cleared after scheduler escapes; the per-VBlank plugin calls
// and the disc-request provider.
#include "debug/debug_fntrace.h"
#include "mods/mod_core_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "stubs/stub_mods.h"
#include "stubs/stub_savestate.h"

#include <cstring>

namespace FenwarpV4 {

namespace {

// The 32-byte record the guest core keeps while it delivers an exception. The entry count and
// completion value belong to function-entry hooks, which this runtime does not arm yet; they
// travel unchanged.
struct FunctionEntryContext {
    int32_t entry_hook_active = 0;
    int32_t completion = 0;
    const ModResolution::Plugin* plugin = nullptr;
    CPUState* cpu = nullptr;
    uint64_t reserved = 0;
};
static_assert(sizeof(FunctionEntryContext) == kModContextBytes);

} // namespace

} // namespace FenwarpV4

using namespace FenwarpV4;

void mod_runtime_function_entry_context_save(void* record32) {
    if (record32 == nullptr) return;
    const RuntimeMods& rt = runtime_mods();
    FunctionEntryContext context;
    context.plugin = rt.current_plugin;
    context.cpu = rt.current_cpu;
    std::memcpy(record32, &context, sizeof context);
}

void mod_runtime_function_entry_context_restore(const void* record32) {
    if (record32 == nullptr) return;
    FunctionEntryContext context;
    std::memcpy(&context, record32, sizeof context);
    RuntimeMods& rt = runtime_mods();
    rt.current_plugin = context.plugin;
    rt.current_cpu = context.cpu;
}

void mod_runtime_on_vblank() {
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || !rt.plan_installed || !rt.resolution.ok || rt.own_view_plan) return;
    const ModResolution::Plugin* saved = rt.current_plugin;
    for (const ModResolution::Plugin& plugin : rt.resolution.plugins) {
        rt.current_plugin = &plugin;
        mod_invoke_vblank_plugin(plugin.id);
    }
    rt.current_plugin = saved;
}

void psx_mod_set_disc_request_provider(int (*provider)(int32_t*)) {
    RuntimeModsHooks& hooks = runtime_hooks();
    RuntimeMods& rt = runtime_mods();
    if (provider == nullptr) {
        hooks.disc_request_provider = nullptr;
        hooks.disc_request_owner = nullptr;
        return;
    }
    if (!rt.initialized || !rt.resolution.ok || !rt.activating_plugins ||
        rt.current_plugin == nullptr || rt.own_view_plan || psx_netplay_active())
        return;
    hooks.disc_request_provider = provider;
    hooks.disc_request_owner = rt.current_plugin;
}

int mod_runtime_disc_request(int* arg) {
    if (arg != nullptr) *arg = 0;
    RuntimeModsHooks& hooks = runtime_hooks();
    RuntimeMods& rt = runtime_mods();
    // Only a running game of a valid, whole plan outside netplay asks for another disc.
    if (hooks.disc_request_provider == nullptr || !rt.initialized || !rt.resolution.ok ||
        rt.own_view_plan || psx_netplay_active() || !fntrace_is_game_started())
        return 0;
    const ModResolution::Plugin* saved = rt.current_plugin;
    rt.current_plugin = hooks.disc_request_owner;
    int32_t value = 0;
    const int result = hooks.disc_request_provider(&value);
    rt.current_plugin = saved;
    if (arg != nullptr) *arg = value;
    return result;
}
