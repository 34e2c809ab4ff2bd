// The plugin call context (plugin, CPU, finish flag, entry and replacement depths), kept across
// the guest's exception deliveries and cleared after scheduler escapes; the per-VBlank plugin
// calls and the disc-request provider.
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_runtime_state.h"
#include "mods/mod_plugin_registry.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_mod_plugin.h"

#include <cstring>

namespace FenwarpV4 {

namespace {
// The depths of mod function entries and host output in progress, and the current call's
// finished flag.
struct ModCallContextState {
    int32_t entry_depth = 0;
    int32_t finished = 0;
    int32_t host_output_depth = 0;
};
ModCallContextState g_mod_call_context{};
} // namespace

// Gathers the context from three places: the entry depth and finish flag here, the replacement
// depth from the replacement code, and the plugin and CPU from the runtime state. The host-output
// depth isn't part of the record, so a restore leaves it alone.
ModCallContext mod_call_context_save() {
    const RuntimeMods& rt = runtime_mods();
    ModCallContext context;
    context.entry_depth = g_mod_call_context.entry_depth;
    context.replacement_depth = psx_mod_function_replacement_depth();
    context.plugin = rt.current_plugin;
    context.cpu = rt.current_cpu;
    context.finished = g_mod_call_context.finished;
    return context;
}

// Must write back each field that the save reads; a field added to one needs adding to the other.
// The finish flag is brought to 0 or 1.
void mod_call_context_restore(const ModCallContext& context) {
    RuntimeMods& rt = runtime_mods();
    g_mod_call_context.entry_depth = context.entry_depth;
    psx_mod_function_replacement_restore_depth(context.replacement_depth);
    rt.current_plugin = context.plugin;
    rt.current_cpu = context.cpu;
    g_mod_call_context.finished = context.finished != 0 ? 1 : 0;
}

int32_t& mod_function_entry_depth() {
    return g_mod_call_context.entry_depth;
}

// Handed out by reference so that the dispatch can change it in place. with_plugin clears it for
// the callback and then brings back the outer call's value.
int32_t& mod_call_finished() {
    return g_mod_call_context.finished;
}

int32_t& mod_host_output_depth() {
    return g_mod_call_context.host_output_depth;
}

uint64_t g_mod_vblanks = 0;

} // namespace FenwarpV4

using namespace FenwarpV4;

// The record is a plain byte block of kModContextBytes, whose size a static_assert ties to the
// struct. Copying with memcpy puts no alignment demand on the caller's buffer. It holds raw
// pointers, so it has meaning only while the plan and CPU it names exist.
void mod_runtime_function_entry_context_save(void* record32) {
    if (record32 == nullptr) return;
    const ModCallContext context = mod_call_context_save();
    std::memcpy(record32, &context, sizeof context);
}

void mod_runtime_function_entry_context_restore(const void* record32) {
    if (record32 == nullptr) return;
    ModCallContext context;
    std::memcpy(&context, record32, sizeof context);
    mod_call_context_restore(context);
}

void mod_runtime_on_vblank() {
    // Counted before the plan is tested, so the counters' time stamps advance even when no plugin
    // runs.
    ++g_mod_vblanks;
    RuntimeMods& rt = runtime_mods();
    if (!rt.initialized || !rt.plan_installed || !rt.resolution.ok || rt.own_view_plan) return;
    for (const ModResolution::Plugin& plugin : rt.resolution.plugins)
        with_plugin(&plugin, nullptr, [&] { mod_invoke_vblank_plugin(plugin.id); });
}

void psx_mod_set_disc_request_provider(int (*provider)(int32_t*)) {
    RuntimeModsHooks& hooks = runtime_hooks();
    RuntimeMods& rt = runtime_mods();
    // Null clears the provider at any time.
    if (provider == nullptr) {
        hooks.disc_request_provider = nullptr;
        hooks.disc_request_owner = nullptr;
        return;
    }
    // A provider is accepted only from inside a plugin's activation callback; at other times the
    // call changes nothing and an earlier provider stays.
    if (!rt.initialized || !rt.resolution.ok || !rt.activating_plugins ||
        rt.current_plugin == nullptr || rt.own_view_plan || psx_netplay_active())
        return;
    hooks.disc_request_provider = provider;
    // The owner is remembered because requests come long after activation, when the current plugin
    // is no longer this one.
    hooks.disc_request_owner = rt.current_plugin;
}

int mod_runtime_disc_request(int* arg) {
    // Zeroed first, so the caller reads 0 when the request is turned down below.
    if (arg != nullptr) *arg = 0;
    RuntimeModsHooks& hooks = runtime_hooks();
    RuntimeMods& rt = runtime_mods();
    // Only a running game of a valid, whole plan outside netplay asks for another disc.
    if (hooks.disc_request_provider == nullptr || !rt.initialized || !rt.resolution.ok ||
        rt.own_view_plan || psx_netplay_active() || !fntrace_is_game_started())
        return 0;
    // The provider writes to a local, so it gets a valid pointer even when the caller passed null.
    int32_t value = 0;
    const int result = with_plugin(hooks.disc_request_owner, nullptr,
                                   [&] { return hooks.disc_request_provider(&value); });
    if (arg != nullptr) *arg = value;
    return result;
}

int psx_mod_game_started() {
    return fntrace_is_game_started();
}
