// BIOS modules: a player's BIOS dump of a known console model, built once into a shared library
// by an outside build script, cached under the program's folder, loaded at run time and
// registered as a BIOS backend.
#pragma once

#include "psx_bios_backend.h"
#include "psx_bios_module_callbacks.h"

#include <cstddef>
#include <cstdint>

// The module interface revision a module's psx_bios_module_abi must answer.
constexpr uint32_t PSX_BIOS_MODULE_ABI = 0x00020002;
constexpr uint32_t PSX_BIOS_MODULE_FORMAT = 2;
constexpr uint32_t PSX_BIOS_MODULE_FLAVOR = 2;
constexpr uint32_t PSX_BIOS_KNOWN_SIZE = 0x80000;

struct PsxKnownBiosImage {
    const char* stem;
    const char* label;
    uint32_t crc32;
    uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

struct PsxBiosToolchainProbe {
    char toolchain_dir[1100];
    char python[1100];
    char build_script[1100];
    char bios_codegen[1100];
    char tcc[1100];
    char gcc[1100];
    uint32_t tcc_present;
    uint32_t gcc_usable;
};

using PsxBiosModuleProgressFn = void (*)(void* ctx, float fraction, const char* text);

int psx_bios_module_supported(const char* base);
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc32, char* out,
                               size_t out_size);
int psx_bios_module_is_cached(const char* image_path, const char* base);
const PsxBiosBackend* psx_bios_module_acquire(const char* image_path, const char* base,
                                              int build_allowed, char* error, size_t error_size);
const PsxBiosBackend* psx_bios_module_load(const char* path, char* error, size_t error_size);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* callbacks);
void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx);
const char* psx_bios_module_last_message();

// Internals exposed for tests: the toolchain probe and one build-output line's progress report.
int psx_bios_module_probe_toolchain(const char* base, PsxBiosToolchainProbe* probe);
void psx_bios_module_report_line(const char* line);
