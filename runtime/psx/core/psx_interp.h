// The MIPS interpreter: one R3000A instruction at a time on the shared CPUState, with the same
// cycle charging, load-delay timing, memory callbacks, GTE and PGXP hooks as generated code. It
// runs guest code whose compiled form cannot be trusted (the dirty-RAM dispatch) and steps code
// for precise slices. An instruction it does not execute is reported, never emulated.
#pragma once

#include "psx/core/psx_memory.h"
#include "psx_cpu_state.h"

#include <cstdint>
#include <cstring>

// Execution coverage: one bit per executed RAM word (a quarter megabyte of zero-fill storage
// handed to the overlay capture by address, kept out of the record's initialised data), one per
// executed 4 KiB page (g_dirty_ram_exec_page_bitmap).
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536];

struct InterpDecoded;

// Where a jump last went: the address (0: nowhere yet) and its decoded entry, which lives in a
// page of decoded words as long as the program does. A loop's branches, calls and entries go to
// the same few places, whose lookups this saves.
struct InterpTargetMemo {
    uint32_t pc;
    InterpDecoded* entry;
};

// The interpreter's record: the last instruction it refused, the aborted runs, the page coverage
// with its epoch and the pending load of its delay slot.
struct InterpRecord {
    uint8_t g_unsupported_seen;
    uint32_t g_unsupported_pc;
    uint32_t g_unsupported_insn;
    const char* g_unsupported_reason = "";
    uint64_t g_dirty_ram_aborts;
    uint32_t g_dirty_ram_exec_page_bitmap[64];
    // The coverage epoch: a decoded RAM word records its execution once per epoch, so whoever
    // clears bits of the two maps starts a new epoch (and every word records itself again).
    // Decoded words start in epoch 0, so each records once.
    uint32_t g_dirty_ram_exec_epoch = 1;
    // How often the epoch started again at 1: an epoch is told apart by both counts.
    uint32_t exec_epoch_restarts;
    int32_t g_dirty_ram_ld_pend_armed; // a load's value waits for the end of its delay slot
    uint32_t s_ld_pend_age;
    uint32_t s_ld_pend_rt;
    uint32_t s_ld_pend_val;
    InterpTargetMemo s_run_entry; // the decoded entry of the last run's first word
};

extern InterpRecord g_interp;

// Starts epoch 1 again with every decoded word unrecorded (when the count wraps round).
void dirty_ram_exec_epoch_restart();
inline void dirty_ram_exec_bitmaps_cleared() {
    if (++g_interp.g_dirty_ram_exec_epoch == 0) dirty_ram_exec_epoch_restart();
}

// Executes the instruction word fetched at pc. 0: execution continues sequentially at *next;
// 1: the instruction set ctx->pc (transfer, exception entry, unsupported instruction...).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);
// The same step with the decoded facts of word already looked up (psx_interp_decode.h).
int exec_one_decoded(CPUState* ctx, uint32_t pc, uint32_t word, InterpDecoded* d, uint32_t* next);
// The call rules of the JAL at pc to target, run after its delay slot: 0, execution continues at
// *next; 1, the call set ctx->pc. *local (when given) tells whether the target is interpreted in
// place with no other route taking the call, so that no code ran.
int interp_call_rules(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t* next,
                      bool* local = nullptr);
// Fetches and executes the instruction at address as a delay slot; false when it is itself a
// control transfer (reported unsupported, not executed).
bool exec_delay_slot(CPUState* ctx, uint32_t address);
// Where the instruction word at the address is read: the RAM word at the masked address, or the
// BIOS ROM's word for ROM code.
[[gnu::always_inline]] inline const uint8_t* fetch_address(uint32_t address) {
    constexpr uint32_t kRomPhys = 0x1FC00000;
    const uint32_t p = address & 0x1FFFFFFC;
    if (p - kRomPhys < PSX_BIOS_SIZE) [[unlikely]]
        return bios_rom + (p - kRomPhys);
    return ram + (p & g_psx_ram_mask);
}
// The instruction word at the address (inline: the interpreter fetches one or two per step).
[[gnu::always_inline]] inline uint32_t fetch_word(uint32_t address) {
    uint32_t v;
    std::memcpy(&v, fetch_address(address), 4);
    return v;
}
uint32_t sxy_fold_word(uint32_t address);

// The back-drop kind of the instruction at pc (0 none; 1 or 2, the direction of its offset) and
// its parameter (the distance between the two offsets). Cached per pc, revalidated by the code
// generation and the instruction word.
int ws_backdrop_site_kind(uint32_t pc, int* param);

// The pending load of BIOS and kernel code (the MIPS load delay slot).
struct DirtyLdDelay {
    uint32_t reg;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
};
inline int dirty_ram_ld_delay_pending() {
    return g_interp.g_dirty_ram_ld_pend_armed;
}
// Writes the waiting value to its register now.
void dirty_ram_ld_delay_commit(CPUState* ctx);
inline void dirty_ram_ld_delay_flush(CPUState* ctx) {
    if (g_interp.g_dirty_ram_ld_pend_armed) dirty_ram_ld_delay_commit(ctx);
}
void dirty_ram_ld_delay_save(DirtyLdDelay* out);
void dirty_ram_ld_delay_restore(const DirtyLdDelay* in);
