// BIOS backends: the compiled code of one BIOS image with the facts about that image, the
// registry of backends, activation, and the dispatch entry points every backend provides.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Facts about one BIOS image. The layout is shared with BIOS modules loaded at run time.
struct PsxBiosImage {
    uint32_t kbless_ram_lo;     // RAM address where the BIOS's kernel copy begins
    uint32_t kbless_ram_hi;     // end of the copy (exclusive); lo == hi: no kernel copy
    uint32_t kbless_rom_off;    // image offset of the bytes copied to kbless_ram_lo
    uint32_t shell_entry_phys;  // physical entry of the shell; 0 = none
    uint32_t deliver_event_ret; // return address of high-level DeliverEvent; 0 = none
    uint32_t size;              // image file size in bytes
    uint32_t crc32;             // CRC-32 of the whole image file
    uint32_t image_wordsum;     // wrapping sum of the image's little-endian words
    const char* sha256;         // 64 lowercase hex digits
    const char* image_id;       // name used for lookups and messages
    int32_t bundled;            // nonzero: compiled into the program
};

// A RAM address at which compiled kernel code can be entered, with its function's range.
struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t func_start;
    uint32_t func_end;
};

// Bytes of the kernel copy that the BIOS patches at run time: [start, end).
struct PsxBiosKernelPatchRange {
    uint32_t start;
    uint32_t end;
};

using PsxDispatchFn = void (*)(CPUState* ctx, uint32_t address);
using PsxDispatchCallFn = void (*)(CPUState* ctx, uint32_t address, uint32_t ret);
using PsxGuestFn = void (*)(CPUState* ctx);

struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxDispatchFn dispatch;
    PsxDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxBiosKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
};

// One row of a BIOS unit's dispatch table, sorted by key, keys unique.
struct PsxDispatchEntry {
    uint32_t key;      // canonical physical address
    uint32_t reserved; // 0
    PsxGuestFn fn;     // body or resume wrapper
};

// The layout facts of one BIOS unit that its dispatcher needs, emitted beside its backend. The
// kernel window comes from the image (kbless_*); the shell window maps the shell's RAM copy
// [shell_ram, shell_ram + shell_size) to its image address shell_rom_phys (size 0 = no shell).
struct PsxBiosDispatchUnit {
    const PsxBiosImage* image;
    const PsxDispatchEntry* table;
    uint32_t table_count;
    uint32_t shell_ram;
    uint32_t shell_size;
    uint32_t shell_rom_phys;
};

// ---- Registry (defined by the runtime) ----
constexpr uint32_t PSX_BIOS_REGISTRY_SLOTS = 8;
extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
extern uint32_t psx_bios_registry_count;

// The backends compiled into this executable. DECLARED here, DEFINED once per executable by the
// generated registry unit (a build without BIOS code defines an empty list).
extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;

void psx_bios_registry_ctor();
uint32_t psx_bios_registry_seeded_count();
int psx_bios_register(const PsxBiosBackend* backend);
const PsxBiosBackend* psx_bios_find(const char* name);
const PsxBiosBackend* psx_bios_bundled();
int psx_bios_has_selectable();
int psx_bios_activate(const PsxBiosBackend* backend);

// ---- The active backend ----
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// ---- Dispatch ----
// Run guest code from address until no target remains (through the active backend).
void psx_dispatch(CPUState* ctx, uint32_t address);
// Run a guest function until control returns to ret with the stack balanced.
void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret);
// The dispatcher loop behind every BIOS unit's entry points; ret = 0: run until no target
// remains. A unit's `<prefix>_psx_dispatch(ctx, a)` is psx_dispatch_impl(ctx, a, 0, &unit) and
// its `<prefix>_psx_dispatch_call(ctx, a, ret)` is psx_dispatch_impl(ctx, a, ret, &unit).
void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t ret,
                       const PsxBiosDispatchUnit* unit);
// Canonical table key of a guest address for the given unit.
uint32_t psx_dispatch_canonical_key(uint32_t address, const PsxBiosDispatchUnit* unit);
