// The records of a BIOS backend that generated BIOS code defines: the image facts, the kernel
// tables, the dispatch table and the backend itself. A BIOS module's unit of the "tcc" tier is C,
// so they read as C as well.
#pragma once

#include "psx_cpu_state.h"

#include <stdint.h>

// Facts about one BIOS image. The layout is shared with BIOS modules loaded at run time.
typedef struct PsxBiosImage PsxBiosImage;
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
typedef struct PsxBiosKernelBody PsxBiosKernelBody;
struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t func_start;
    uint32_t func_end;
};

// Bytes of the kernel copy that the BIOS patches at run time: [start, end).
typedef struct PsxBiosKernelPatchRange PsxBiosKernelPatchRange;
struct PsxBiosKernelPatchRange {
    uint32_t start;
    uint32_t end;
};

typedef void (*PsxDispatchFn)(CPUState* ctx, uint32_t address);
typedef void (*PsxDispatchCallFn)(CPUState* ctx, uint32_t address, uint32_t ret);
typedef void (*PsxGuestFn)(CPUState* ctx);

typedef struct PsxBiosBackend PsxBiosBackend;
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
typedef struct PsxDispatchEntry PsxDispatchEntry;
struct PsxDispatchEntry {
    uint32_t key;      // canonical physical address
    uint32_t reserved; // 0
    PsxGuestFn fn;     // body or resume wrapper
};

// The layout facts of one BIOS unit that its dispatcher needs, emitted beside its backend. The
// kernel window comes from the image (kbless_*); the shell window maps the shell's RAM copy
// [shell_ram, shell_ram + shell_size) to its image address shell_rom_phys (size 0 = no shell).
typedef struct PsxBiosDispatchUnit PsxBiosDispatchUnit;
struct PsxBiosDispatchUnit {
    const PsxBiosImage* image;
    const PsxDispatchEntry* table;
    uint32_t table_count;
    uint32_t shell_ram;
    uint32_t shell_size;
    uint32_t shell_rom_phys;
};
