// The plugin call context: which plan plugin a callback runs for, on which CPU, whether it asked to
// finish the guest function, and how deeply function-entry hooks and replacements nest. Every
// plugin callback runs inside a bracket that saves the context, sets it and puts it back, also
// when the callback throws.
#pragma once

#include "mods/mod_resolution.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_cpu_state.h"

#include <cstdint>

namespace FenwarpV4 {

struct ModCallContext {
    int32_t entry_depth = 0;
    int32_t replacement_depth = 0;
    const ModResolution::Plugin* plugin = nullptr;
    CPUState* cpu = nullptr;
    int32_t finished = 0;
};
static_assert(sizeof(ModCallContext) == kModContextBytes);

ModCallContext mod_call_context_save();
void mod_call_context_restore(const ModCallContext& context);
// The live fields the dispatch reads and changes between a save and its restore.
int32_t& mod_function_entry_depth();
int32_t& mod_call_finished();
// Raised while a host-output callback runs on a scratch CPU.
int32_t& mod_host_output_depth();

// Guest VBlanks seen by the runtime; also the time stamp of the diagnostic counters.
extern uint64_t g_mod_vblanks;

// Runs `call` as `plugin` on `cpu` with the finish flag clear; the saved context comes back
// afterwards, also when the call throws.
template <typename Call>
auto with_plugin(const ModResolution::Plugin* plugin, CPUState* cpu, Call call) {
    struct Restore {
        ModCallContext saved;
        ~Restore() { mod_call_context_restore(saved); }
    } restore{mod_call_context_save()};
    ModCallContext now = restore.saved;
    now.plugin = plugin;
    now.cpu = cpu;
    now.finished = 0;
    mod_call_context_restore(now);
    return call();
}

} // namespace FenwarpV4
