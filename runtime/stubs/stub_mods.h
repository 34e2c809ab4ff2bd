// Stand-ins of the mod runtime's hook dispatch, function replacements and texture packets until
// they land.
#pragma once

#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <cstddef>
#include <cstdint>

extern int32_t g_psx_mod_guest_functions;

int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t address);

// Function-entry hooks, instruction hooks and armed function replacements: none are registered
// without the mod runtime, so both counts stay 0 and nothing is handled.
extern int32_t g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_instruction_hooks;
int psx_mod_function_entry(CPUState* ctx, uint32_t target);
// 1 while a function-entry hook, an override or a replacement runs; never without mods.
int psx_mod_function_entry_active();
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t target);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);

// Nonzero while a host-output plugin hook runs; never here.
int psx_mod_host_output_scope();

// A guest byte through the memory bus (no host-output scope exists here). Inline, so that linking
// this stand-in file does not pull the whole memory bus into binaries that never read guest
// memory.
inline uint8_t psx_mod_read_byte(uint32_t address) {
    return static_cast<uint8_t>(psx_read_byte(address));
}

// Mod texture packets: no packet ranges are registered, so every packet draws ordinarily
// (bank 0) and carries no precision block. Tests script both answers (null: the neutral one).
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count);
int mod_texture_packet_precision(uint32_t address, float* factors, float* positions);
void mod_stub_set_texture_packets(uint32_t (*bank)(uint32_t, const uint32_t*, int),
                                  int (*precision)(uint32_t, float*, float*));

// Texture banks of the mods: none is known except one a test installs (null pixels: none).
const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height);
void mod_stub_set_texture_bank(uint32_t index, const uint16_t* pixels, int width, int height);
// Hiding the packages' hidden features in the launcher's lists: the launcher does not exist yet.
namespace FenwarpV4 {
void mod_runtime_set_hide_hidden_features(bool hide);
// The mods page's provider table for the launcher: none without the launcher (null).
const void* mod_runtime_launcher_provider();
} // namespace FenwarpV4

// ---- The in-game menu's mod option calls: recorded, and no option applies live or may change
// under netplay ----
struct StubModOptionCall {
    char kind; // 'o' set option, 'l' set option live, 'e' enable feature
    char mod[64];
    char feature[64];
    char option[64];
    char value[64];
    int on;
};
// The calls since the last clear, oldest first (at most 16 kept).
int stub_mod_option_calls(const StubModOptionCall** calls);
void stub_mod_option_calls_clear();
int psx_mod_feature_set_option(const char* mod, const char* feature, const char* option,
                               const char* value);
int psx_mod_set_option_live(const char* mod, const char* feature, const char* option,
                            const char* value);
int psx_mod_feature_enable(const char* mod, const char* feature, int on);
int psx_mod_option_live_capable(const char* mod, const char* feature);
int psx_mod_option_live_host_only(const char* mod, const char* feature);
// A mod forced vsync off (the launcher reports it later): counted here.
void mod_runtime_note_vsync_forced_off();
int stub_mod_vsync_forced_off_count();

// Whether a mod hooks the guest function entry at `address`: never here.
int psx_mod_function_entry_has_hook(uint32_t address);

// ---- The plugin snapshot of save states: no state-carrying plugin exists, so a snapshot is
// always possible, the capture holds nothing, the layout cookie is 0 (and only 0 fits), an empty
// set validates and reads, and nobody is told of a load ----
int psx_mod_snapshot_ready();
// 1 with no buffer and size 0: nothing to save.
int psx_mod_snapshot_capture(uint8_t** buffer, uint32_t* size);
uint32_t psx_mod_snapshot_layout_cookie();
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t* payload, uint32_t length);
int psx_mod_snapshot_read(const uint8_t* payload, uint32_t length);
void psx_mod_snapshot_notify_loaded(const uint8_t* blob, size_t length);
