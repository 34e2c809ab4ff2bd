// Stand-in declarations of the mod runtime until it lands.
#pragma once

#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern int32_t g_psx_mod_guest_functions;
using PsxDispatchHookFn = int (*)(CPUState* ctx, uint32_t physical);
extern PsxDispatchHookFn g_psx_func_override_hook;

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
void mod_runtime_function_entry_context_restore(const void* record32);

// Named diagnostic counters: nothing is counted.
void psx_mod_counter_add(const char* name, uint32_t amount);

// Mod disc layer: no extent, no patches, no CD audio tracks.
uint32_t mod_runtime_disc_extent_start();
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count);
int mod_runtime_read_disc_extent(uint32_t sector, int raw, uint8_t* buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t sector, int raw, uint8_t* data, uint32_t length);
int mod_runtime_cdda_track_count();
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t sector, uint8_t* buffer, uint32_t length,
                                 uint32_t* stock_sector);

// Nonzero while a host-output plugin hook runs; never here.
int psx_mod_host_output_scope();

// A committed mod plan's first-entry writes at the game's entry; no plan here.
void mod_runtime_on_dispatch(uint32_t target);

// Runs every active mod VBlank hook; none without the mod runtime.
void mod_runtime_on_vblank();

// Disc files for the resident pack, without a mod plan: the path is looked up by ISO9660 on the
// image the CD-ROM drive mounted, and the plan fingerprint is empty.
namespace PS1 {
class ISOReader;
}

namespace FenwarpV4 {

std::string mod_runtime_fingerprint();
// Test hook: the fingerprint a committed plan would give ("" for none).
void stub_mods_set_fingerprint(const std::string& fingerprint);

bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_bytes,
                                        std::vector<uint8_t>& out, uint32_t* lba, uint32_t* size,
                                        std::string* error);

// Per-thread disc read session: while open, disc reads on the thread share one reader.
struct ModDiscReadSessionState {
    int depth = 0;
    std::string image_path;
    std::unique_ptr<PS1::ISOReader> reader;
    ~ModDiscReadSessionState();
};
ModDiscReadSessionState& mod_disc_read_session_state();

class ModDiscReadSession {
  public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

PS1::ISOReader* mod_disc_read_reader(const std::string& image_path, PS1::ISOReader& local);

// A timed launch stage: records nothing until the launch timing ring exists.
class HostLaunchTimingScope {
  public:
    HostLaunchTimingScope(int stage, const std::string& package_label,
                          const std::string& feature_label);
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;
};

} // namespace FenwarpV4

int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);
// A guest byte through the memory bus (no host-output scope exists here). Inline, so that linking
// this stand-in file does not pull the whole memory bus into binaries that never read guest
// memory.
inline uint8_t psx_mod_read_byte(uint32_t address) {
    return static_cast<uint8_t>(psx_read_byte(address));
}

// Audio synchronisation of the mods: off; its target is the default passed in.
int psx_audio_sync_enabled();
int psx_audio_sync_target(int default_ms);
// A mod's request for the disc tray: none (0, argument 0).
int mod_runtime_disc_request(int* arg);
// Mod texture packets: no packet ranges are registered, so every packet draws ordinarily
// (bank 0) and carries no precision block. Tests script both answers (null: the neutral one).
uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, int count);
int mod_texture_packet_precision(uint32_t address, float* factors, float* positions);
void mod_stub_set_texture_packets(uint32_t (*bank)(uint32_t, const uint32_t*, int),
                                  int (*precision)(uint32_t, float*, float*));

// Texture banks of the mods: none is known except one a test installs (null pixels: none).
const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height);
void mod_stub_set_texture_bank(uint32_t index, const uint16_t* pixels, int width, int height);
// Netplay of the mods: never active, so it never asks for texture banks.
int psx_mod_netplay_is_active();
int psx_mod_netplay_requires_texture_banks();

// Session start of the mod runtime for this build: no packages, so initialising and committing
// succeed with nothing selected, no private disc is made and plugins activate without error.
namespace FenwarpV4 {
const std::filesystem::path& mod_runtime_effective_disc_path();
bool mod_runtime_initialize(const std::filesystem::path& mods, const std::string& game_id,
                            uint32_t entry, const std::filesystem::path& boot_exe,
                            std::string* error);
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool apply);
void mod_runtime_set_hide_hidden_features(bool hide);
void mod_runtime_activate_plugins();
const char* mod_runtime_activation_error();
// The empty scope: states carry no mod content.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error);
void mod_runtime_enable_disc_patches();
} // namespace FenwarpV4
// Game-option persistence is never armed here, so nothing is saved.
void game_options_configure(const char* file, const char* const* names, const uint32_t* addresses,
                            const int32_t* sizes, int count);
void game_options_save_now();
// Which roster disc is mounted, for the mods' disc lookups: kept, never asked here.
namespace FenwarpV4 {
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*index)());
} // namespace FenwarpV4
// The mods' audio synchronisation switch and the session's progress hook: kept, never used here.
void psx_audio_sync_set_enabled(int on);
namespace FenwarpV4 {
void mod_runtime_set_progress_hook(void (*hook)());
} // namespace FenwarpV4
