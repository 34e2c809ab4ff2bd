// The registry of compiled-in plugins, trusted media preparers and built-in resolvers. Tables are
// function-local statics so registration from static constructors works in any order; walks
// visit ids in ascending byte order. Main thread only: no locks.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_prepare_context.h"
#include "mods/mod_resolution.h"
#include "psx_cpu_state.h"

namespace FenwarpV4 {

struct ModFunctionEntryHook {
    unsigned address = 0;
    void (*entry)(CPUState*, unsigned address) = nullptr;
    int (*filter)(CPUState*, unsigned address) = nullptr;
};

struct ModInstructionHook {
    unsigned address = 0; // physical word address
    unsigned word = 0;    // instruction word the hook expects there
    void (*instruction)(CPUState*, unsigned address) = nullptr;
    unsigned (*memory)(const CPUState*, unsigned pc, unsigned word,
                       unsigned effective_address) = nullptr;
};

struct RegisteredPlugin {
    void (*savestate)() = nullptr;
    void (*activation)() = nullptr;
    void (*session_reset)() = nullptr;
    void (*vblank)() = nullptr;
    void (*pcm)(short* samples, unsigned frames) = nullptr;
    std::vector<ModFunctionEntryHook> function_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    bool function_override = false;
};

// Fills the map (resource id to produced file) or sets the reason and returns false.
using ModMediaPreparerFn =
    std::function<bool(const ModPrepareContext& context,
                       std::map<std::string, std::filesystem::path>& outputs, std::string& error)>;

struct MediaPreparer {
    ModMediaPreparerFn primary;
    ModMediaPreparerFn secondary;
};

using ModBuiltinResolverFn = std::function<bool(
    const ModPackage& package, const ModSelection& selection,
    const ModBuiltinResolverContext& context, std::vector<ModResolution::Write>& writes,
    std::vector<std::string>& errors)>;

bool mod_register_activation_plugin(const std::string& id, void (*callback)());
bool mod_register_session_reset_plugin(const std::string& id, void (*callback)());
bool mod_register_vblank_plugin(const std::string& id, void (*callback)());
bool mod_register_pcm_plugin(const std::string& id, void (*callback)(short*, unsigned));
bool mod_register_savestate_plugin(const std::string& id, void (*callback)());
bool mod_register_function_entry_plugin(const std::string& id, unsigned address,
                                        void (*entry)(CPUState*, unsigned));
bool mod_register_function_filter_plugin(const std::string& id, unsigned address,
                                         int (*filter)(CPUState*, unsigned));
bool mod_register_guest_function_plugin(const std::string& id, unsigned address,
                                        void (*body)(CPUState*, unsigned));
bool mod_register_instruction_plugin(const std::string& id, unsigned address, unsigned word,
                                     void (*hook)(CPUState*, unsigned));
bool mod_register_memory_address_plugin(const std::string& id, unsigned address, unsigned word,
                                        unsigned (*hook)(const CPUState*, unsigned, unsigned,
                                                         unsigned));
// True the first time an id is marked as owning a guest-function override.
bool mod_register_function_override_marker(const std::string& id);

bool mod_register_media_preparer(const std::string& id, ModMediaPreparerFn primary,
                                 ModMediaPreparerFn secondary);
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolverFn resolver);
// The registered entry, or null.
const MediaPreparer* mod_media_preparer(const std::string& id);
const ModBuiltinResolverFn* mod_builtin_resolver(const std::string& id);
void mod_clear_builtin_resolvers_for_tests();
void mod_clear_plugins_for_tests();

bool mod_plugin_registered(const std::string& id);
std::vector<std::string> mod_registered_plugin_ids();
void (*mod_pcm_callback(const std::string& id))(short*, unsigned);
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
void mod_reset_plugin_sessions();

} // namespace FenwarpV4

// Entries for code that passes NUL-terminated ids: 1 when stored, 0 otherwise (also for a null id).
extern "C" {
int psx_mod_register_vblank_plugin(const char* id, void (*callback)());
int psx_mod_register_pcm_plugin(const char* id, void (*callback)(short*, unsigned));
int psx_mod_register_activation_plugin(const char* id, void (*callback)());
int psx_mod_register_session_reset_plugin(const char* id, void (*callback)());
int psx_mod_register_savestate_plugin(const char* id, void (*callback)());
}
