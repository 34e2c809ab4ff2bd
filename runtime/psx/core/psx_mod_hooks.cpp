// The mod runtime's flags and hook slots that the dispatcher, the interpreter and the code
// tracking read on every call target, and the slot of the runtime's entries the console calls:
// the console's, so they exist in a program without the mod runtime, which sets them while mods
// are active.
#include "mods/mod_core_hooks.h"
#include "mods/mod_func_override.h"
#include "psx_mod_plugin.h"

#include <cstring>

int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_guest_functions = 0;
int32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_mod_function_replacements = 0;
uint32_t g_mod_dispatch_trigger = 0;
PsxDispatchHookFn g_psx_func_override_hook = nullptr;

namespace {

constexpr int kNoCommand = -1;

void no_plugins() {}
void no_trigger(uint32_t) {}
void empty_context(void* record32) {
    if (record32 != nullptr) std::memset(record32, 0, kModContextBytes);
}
void no_context(const void*) {}
const uint16_t* no_bank(uint32_t, int*, int*) {
    return nullptr;
}
int no_batch(int, int, int) {
    return 0;
}
uint32_t no_packet_bank(uint32_t, const uint32_t*, int) {
    return 0;
}
int no_precision(uint32_t, float*, float*) {
    return 0;
}
int none() {
    return 0;
}
int no_override(int, char*, size_t, uint32_t*, uint64_t*, uint64_t*, uint32_t*, int32_t*) {
    return 0;
}
int no_counters(const char**, uint64_t*, uint64_t*, int, uint64_t* overflow) {
    if (overflow != nullptr) *overflow = 0;
    return 0;
}
int no_command(const char*, const char*, char* reply, int reply_size) {
    if (reply != nullptr && reply_size > 0) reply[0] = '\0';
    return kNoCommand;
}

constexpr ModRuntimeHooks kNoMods = {no_plugins, no_trigger,     empty_context, no_context, no_bank,
                                     no_batch,   no_packet_bank, no_precision,  none,       none,
                                     none,       no_override,    no_counters,   no_command};

// Installed by the host at start-up, never reset with the console.
const ModRuntimeHooks* s_hooks = &kNoMods;

} // namespace

void mod_hooks_set(const ModRuntimeHooks* hooks) {
    s_hooks = hooks != nullptr ? hooks : &kNoMods;
}

const ModRuntimeHooks& mod_hooks() {
    return *s_hooks;
}
