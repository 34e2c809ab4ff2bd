// The record of host services and variables handed to a BIOS module's psx_bios_module_init
// beside the native code table: what a module backend's dispatcher and code use of the runtime.
// 192 bytes, 8-byte slots, in this order. A module of the "tcc" tier is C: the record reads as C.
#pragma once

#include "psx_cpu_state.h"

#include <stdint.h>

typedef int (*PsxBiosModuleDispatchHook)(CPUState* ctx, uint32_t physical);

typedef struct PsxBiosModuleCallbacks PsxBiosModuleCallbacks;
struct PsxBiosModuleCallbacks {
    uint32_t size; // of the record: 192
    uint32_t reserved;
    // Traps and the exception-return escape.
    void (*arith_overflow)(CPUState* ctx);
    void (*break_trap)(CPUState* ctx, uint32_t code, uint32_t pc);
    void (*unaligned_access)(CPUState* ctx, uint32_t address, uint32_t pc);
    void (*rfe_escape_check)(CPUState* ctx);
    // Code tracking, kernel bless and the game's text.
    int (*dirty_ram_dispatch)(CPUState* ctx, uint32_t address, uint32_t ret);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t physical);
    int (*kernel_bless_dispatchable)(uint32_t address);
    int (*game_address_in_text)(uint32_t address);
    // Function trace and the debug server.
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState* cpu, uint32_t target);
    void (*trace_dispatch)(uint32_t address);
    void (*log_probe)(void);
    void (*segment_miss_record_kind)(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                                     uint32_t frame, uint32_t kind);
    // The dispatcher's variables.
    PsxBiosModuleDispatchHook* bios_hle_hook;
    int32_t* dispatch_depth;
    uint64_t* dispatch_static_hits;
    uint32_t* current_func_addr;
    uint64_t* bail_flattened;
    uint32_t* ram_mask;
    uint64_t* frame_count;
    // Mods' guest functions.
    int32_t* mod_guest_functions;
    int (*mod_dispatch_guest_function)(CPUState* cpu, uint32_t address);
};

#ifdef __cplusplus
static_assert(sizeof(PsxBiosModuleCallbacks) == 192);
#endif
