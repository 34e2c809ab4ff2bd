// The table of runtime entry points and state words handed to every native shard (its
// `overlay_init` export) and to BIOS modules. A shard never links against the program: every
// runtime call it makes goes through one of these slots, so the slot order is the contract
// between the runtime and the generator and must never change within one interface revision
// (psx_module_abi.h).
#pragma once

#include "psx_cpu_state.h"

#include <stdint.h>

// The precision-tracking hooks, in this order, behind slot 43.
typedef struct PsxPgxpHooks PsxPgxpHooks;
struct PsxPgxpHooks {
    void (*load)(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value);
    void (*store)(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value);
    void (*alu)(CPUState* ctx, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2);
    void (*muldiv)(CPUState* ctx, uint32_t instr, uint32_t hi, uint32_t lo, uint32_t rs,
                   uint32_t rt);
    void (*cop2)(CPUState* ctx, uint32_t instr, uint32_t value, uint32_t address);
};

// The flags of the precise-slice check at a block start (slot 28, psx_slice_block_impl).
enum PsxSliceFlags {
    PSX_SLICE_FORCE = 1, // slice whatever the distance to the next device event
    PSX_SLICE_COP2 = 2,  // the block holds coprocessor 2 words: interpreted while SR.CU2 is clear
};

typedef struct PsxOverlayCallbacks PsxOverlayCallbacks;
struct PsxOverlayCallbacks {
    // 0-3: guest calls, block-end interrupt checks, cycle charge.
    int (*dispatch_call_probed)(CPUState* ctx, uint32_t target, uint32_t ret);
    void (*ci_wrapper)(CPUState* ctx);
    void (*ci_at_wrapper)(CPUState* ctx, uint32_t resume);
    void (*cpu_charge)(uint32_t cycles);
    // 4-8: GTE command, SYSCALL, code-less target, reserved, state-restore escape.
    void (*gte_execute)(CPUState* ctx, uint32_t command);
    void (*syscall)(CPUState* ctx, uint32_t code);
    void (*unknown_dispatch)(CPUState* ctx, uint32_t target, uint32_t physical);
    void* reserved7;
    void (*restore_state_escape)(void);
    // 9-11: bail words.
    int32_t* call_bail;
    uint64_t* bail_first;
    uint64_t* bail_resolved;
    // 12-15: widescreen.
    int (*ws_backdrop_x)(int value);
    int (*ws_x_margin)(void);
    void (*ws_sprite_tag)(CPUState* ctx);
    int (*ws_backdrop_value)(int value, int side, int magnitude);
    // 16: a resume address the function has no block for.
    void (*native_bad_entry)(CPUState* ctx, uint32_t function_address, uint32_t resume_pc);
    // 17-21: timed loads and the instruction-cache fetch.
    uint32_t (*load_word)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
    uint32_t (*load_half)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
    uint32_t (*load_byte)(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask);
    uint32_t (*lwc2_read)(CPUState* ctx, uint32_t address);
    void (*icache_fetch)(CPUState* ctx, uint32_t pc);
    // 22-27: stall models.
    uint64_t (*muldiv_set)(CPUState* ctx, uint32_t cycles);
    void (*muldiv_stall)(CPUState* ctx);
    uint32_t (*mult_latency_s)(int32_t operand);
    uint32_t (*mult_latency_u)(uint32_t operand);
    void (*gte_stall)(CPUState* ctx);
    void (*gte_read)(CPUState* ctx, uint32_t dest_reg);
    // 28: the precise-slice check at a block start (flags: PsxSliceFlags).
    int (*slice_block)(CPUState* ctx, uint32_t block_address, uint32_t instr_count, uint32_t flags);
    // 29-32: GTE registers.
    uint32_t (*gte_read_data)(CPUState* ctx, uint32_t index);
    uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t index);
    void (*gte_write_data)(CPUState* ctx, uint32_t index, uint32_t value);
    void (*gte_write_ctrl)(CPUState* ctx, uint32_t index, uint32_t value);
    // 33: an RFE that may leave an exception handler.
    void (*rfe_mark_escape)(void);
    // 34-41: widescreen and the precision store.
    int (*ws_player_x_bound)(int a);
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg);
    int (*ws_depth_bound)(int a);
    int (*ws_plane_nx)(int a);
    int (*ws_xclip_bound)(int a);
    int (*ws_cull_keep_result)(int vanilla, int keep);
    int (*ws_aspect_cone_result)(uint32_t address, int vanilla, uint32_t object, int x, int z,
                                 int y);
    int (*ws_angle_widen)(int angle);
    // 42-43: compiled game text, the precision hooks.
    int (*game_text_native_ok)(uint32_t address);
    const PsxPgxpHooks* pgxp;
    // 44-54: widescreen, mods, the store-pc word.
    int (*ws_screen_x_bound)(int a);
    int (*mod_function_entry)(CPUState* ctx, uint32_t target);
    uint32_t* last_store_pc;
    int (*ws_masked_reject)(int value, int mask);
    int (*ws_nclip_branch)(uint32_t address, uint32_t key, int value, int vanilla);
    int (*ws_cull_scale)(int a, int half_extent);
    int (*gte_nclip_exact_sign)(int32_t native, uint32_t site);
    void (*mod_instruction)(CPUState* ctx, uint32_t pc, uint32_t word);
    uint32_t (*mod_memory_address)(const CPUState* ctx, uint32_t pc, uint32_t word,
                                   uint32_t address);
    int (*mod_immediate_select)(uint32_t group);
    int (*mod_try_function_replacement)(CPUState* ctx, uint32_t target);
};

#ifdef __cplusplus
inline constexpr int kPsxOverlayCallbackSlots = 55;
static_assert(sizeof(PsxOverlayCallbacks) == kPsxOverlayCallbackSlots * sizeof(void*),
              "the callback table is 55 pointer-sized slots");
#endif
