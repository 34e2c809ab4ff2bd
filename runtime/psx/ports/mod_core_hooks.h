// The mod runtime's entries that the guest core and the devices call.
#pragma once

#include "psx_cpu_state.h"
#include "util/util_hook_slot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// function override, counter or command, no hook acting on guest code, guest bytes read as the
// guest reads them, and no disc layer for resident packs.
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
    // The guest core's hook dispatch, named as in psx_mod_plugin.h without the prefix. The guest
    // core calls the first five only while the matching g_psx_mod_* count is non-zero.
    int (*function_entry)(CPUState* cpu, uint32_t address);
    int (*dispatch_guest_function)(CPUState* cpu, uint32_t address);
    void (*instruction)(CPUState* cpu, uint32_t pc, uint32_t instruction);
    uint32_t (*memory_address)(const CPUState* cpu, uint32_t pc, uint32_t instruction,
                               uint32_t address);
    int (*try_function_replacement)(CPUState* cpu, uint32_t address);
    int (*function_entry_active)();
    int (*host_output_scope)();
    uint32_t (*read_byte)(uint32_t address);
    void (*counter_add)(const char* name, uint32_t amount);
    // The resident packs' disc reads: the committed plan's fingerprint (empty without a plan),
    // a per-thread read scope in which file reads share one reader, and the reads themselves
    // through the plan's disc layer.
    std::string (*fingerprint)();
    void (*disc_read_scope_open)();
    void (*disc_read_scope_close)();
    int (*disc_file_extent)(const char* path, uint32_t* lba, uint32_t* size);
    bool (*read_disc_file_sectors)(const std::string& path, uint32_t max_bytes,
                                   std::vector<uint8_t>& out, uint32_t* lba, uint32_t* size,
                                   std::string* error);
};
// The console's slot; installed by the host at start-up, never reset with the console.
extern constinit HookSlot<ModRuntimeHooks> g_mod_hooks_slot;
// A null table takes the console back to the answers without mods.
void mod_hooks_set(const ModRuntimeHooks* hooks);
inline const ModRuntimeHooks& mod_hooks() {
    return g_mod_hooks_slot.get();
}
// Registers the mod runtime's entries with the console; defined by the mod runtime.
void mod_runtime_register();

// While one is open on a thread, the resident packs' file reads on it share one disc reader.
class ModDiscReadScope {
  public:
    ModDiscReadScope() { mod_hooks().disc_read_scope_open(); }
    ~ModDiscReadScope() { mod_hooks().disc_read_scope_close(); }
    ModDiscReadScope(const ModDiscReadScope&) = delete;
    ModDiscReadScope& operator=(const ModDiscReadScope&) = delete;
};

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
