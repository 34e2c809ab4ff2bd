// The mod runtime's entries that the guest core and the devices call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kModContextBytes = 32;

// The plugin call context across an exception delivery: saved into the caller's 32-byte record
// before the handler runs and put back afterwards; a zeroed record clears it.
void mod_runtime_function_entry_context_save(void* record32);
void mod_runtime_function_entry_context_restore(const void* record32);

// The physical address of the game's entry, where the committed plan's main-executable writes are
// applied (0 before the mod runtime starts). Kept here so that the dispatcher tells every other
// address apart without a call.
extern uint32_t g_mod_dispatch_trigger;

// The dispatcher's entry hook at the trigger address.
void mod_runtime_on_trigger_dispatch(uint32_t address);

// The mod runtime's entries the console calls, one table the runtime registers at start-up
// (mod_runtime_register). Without it the console sees no mods: no plugin to call at VBlank or at
// the game's entry, an empty call context to carry over an exception, no texture bank, no
// function override, counter or command.
struct ModRuntimeHooks {
    void (*on_vblank)();
    void (*on_trigger_dispatch)(uint32_t address);
    void (*context_save)(void* record32);
    void (*context_restore)(const void* record32);
    const uint16_t* (*texture_bank_pixels)(uint32_t key, int* width, int* height);
    int (*texture_bank_batchable)(int bank_selected, int mask_check, int semi_mode);
    uint32_t (*texture_packet_bank)(uint32_t address, const uint32_t* words, int count);
    int (*texture_packet_precision)(uint32_t address, float* weights, float* positions);
    int (*netplay_is_active)();
    int (*netplay_requires_texture_banks)();
    int (*func_override_count)();
    int (*func_override_get_ex)(int index, char* id, size_t id_size, uint32_t* phys,
                                uint64_t* calls, uint64_t* guard_misses, uint32_t* guard_count,
                                int32_t* credit);
    int (*counters_snapshot)(const char** names, uint64_t* counts, uint64_t* last_vblanks, int max,
                             uint64_t* overflow);
    int (*run_command)(const char* name, const char* args, char* reply, int reply_size);
};
// A null table takes the console back to the answers without mods.
void mod_hooks_set(const ModRuntimeHooks* hooks);
const ModRuntimeHooks& mod_hooks();
// Registers the mod runtime's entries with the console; defined by the mod runtime.
void mod_runtime_register();

// The dispatcher's entry hook: applies the committed plan's main-executable writes at the game's
// entry.
inline void mod_runtime_on_dispatch(uint32_t address) {
    constexpr uint32_t kDispatchPhysicalMask = 0x1FFFFFFF;
    if ((address & kDispatchPhysicalMask) == g_mod_dispatch_trigger)
        mod_hooks().on_trigger_dispatch(address);
}

// Once per guest VBlank: the VBlank callbacks of the committed plan's plugins.
void mod_runtime_on_vblank();

// After a save-state load: the plugins' state-loaded callbacks.
void mod_runtime_on_savestate_loaded();

// The disc a plugin wants in the tray: 0 for none; `arg` receives the provider's value.
int mod_runtime_disc_request(int* arg);
// Accepted only from a plugin's activation callback; null clears the provider.
void psx_mod_set_disc_request_provider(int (*provider)(int32_t*));

namespace FenwarpV4 {

// The committed plan's fingerprint; empty without a plan.
const std::string& mod_runtime_fingerprint();

} // namespace FenwarpV4
