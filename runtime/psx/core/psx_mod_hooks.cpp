// The mod runtime's flags and hook slots that the dispatcher, the interpreter and the code
// tracking read on every call target: the console's, so they exist in a program without the mod
// runtime, which sets them while mods are active.
#include "mods/mod_core_hooks.h"
#include "mods/mod_func_override.h"
#include "psx_mod_plugin.h"

int32_t g_psx_mod_function_entry_hooks = 0;
int32_t g_psx_mod_guest_functions = 0;
int32_t g_psx_mod_instruction_hooks = 0;
int32_t g_psx_mod_function_replacements = 0;
uint32_t g_mod_dispatch_trigger = 0;
PsxDispatchHookFn g_psx_func_override_hook = nullptr;
