// Runtime calls and globals that generated guest code uses besides the cycle and load helpers:
// function-entry bookkeeping, block-end interrupt checks, traps, system calls, exception escapes,
// stall models, precision tracking hooks and the fallbacks for missing code.
#pragma once

#include "psx_cpu_state.h"
#include "psx_overlay_callbacks.h"

#include <cstdint>

// ---- Globals written or read by every generated function ----
extern int32_t g_psx_cyc_bb_defer;     // +1 at function entry, -1 (when above 0) at return
extern uint32_t g_psx_last_fn_entry;   // guest address of the function (or alias) being started
extern uint32_t g_debug_last_store_pc; // guest PC of each store, written just before it
extern int32_t g_psx_precise_slice;    // nonzero: game/overlay blocks ask for a precise slice
extern int32_t g_psx_cps_mode;         // set before main by each generated unit's initialiser
// The branch or jump whose delay slot runs, 0 while none does: generated code sets it before a
// slot word that may raise an exception, whose entry then points EPC at the branch with Cause.BD.
extern uint32_t g_psx_slot_branch;

// Static initialisers of generated units mark the code convention they were built in.
void psx_cps_mark_bios_ctor();
void psx_cps_mark_game_ctor();

// ---- Block end ----
// Interrupt check at a block end; next is the address execution continues at. May not return
// (it unwinds to the dispatcher or the scheduler when it delivers an exception).
void psx_check_interrupts_at(CPUState* ctx, uint32_t next);
void psx_check_interrupts(CPUState* ctx);

// ---- Traps: each reports and halts emulation; if one returns, leave the function at once ----
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
// Reports ctx->pc; generated code stores the instruction's address there first.
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);

// ---- System calls, coprocessor words and exception escapes ----
void psx_syscall(CPUState* ctx, uint32_t code);
// A coprocessor word the translation leaves to the CPU's rules (a refused one): 1 when it raised
// its exception (pc = the vector, the function leaves), 0 when the CPU passes over it.
int psx_cpu_cop_word(CPUState* ctx, uint32_t pc, uint32_t word);
void psx_rfe_mark_escape();
void psx_restore_state_escape();

// ---- MULT/DIV and GTE stall models ----
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint64_t psx_muldiv_set(CPUState* ctx, uint32_t cycles);
void psx_muldiv_stall(CPUState* ctx);
uint32_t psx_gte_cmd_latency(uint32_t command);
uint64_t psx_gte_set(CPUState* ctx, uint32_t cycles);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t dest_reg);

// ---- Precision tracking (PGXP) of register and memory values ----
// Nonzero while tracking runs. The hooks below call the tracking only then, so that code run
// without it keeps no call (nor the register spills around one) beside every instruction.
extern int32_t g_psx_pgxp_active;
void psx_pgxp_track_alu(CPUState* ctx, uint32_t instr, uint32_t result, uint32_t op1, uint32_t op2);
void psx_pgxp_track_load(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_track_store(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value);
void psx_pgxp_track_muldiv(CPUState* ctx, uint32_t instr, uint32_t hi, uint32_t lo, uint32_t rs,
                           uint32_t rt);
void psx_pgxp_track_cop2(CPUState* ctx, uint32_t instr, uint32_t value, uint32_t address);

static inline void psx_pgxp_alu(CPUState* ctx, uint32_t instr, uint32_t result, uint32_t op1,
                                uint32_t op2) {
    if (g_psx_pgxp_active) psx_pgxp_track_alu(ctx, instr, result, op1, op2);
}
// The ALU hook of a generated block that calls nothing else: tracking cannot be switched while
// it runs, so it reads the switch once at its start and passes it here.
static inline void psx_pgxp_alu_if(int32_t active, CPUState* ctx, uint32_t instr, uint32_t result,
                                   uint32_t op1, uint32_t op2) {
    if (active) psx_pgxp_track_alu(ctx, instr, result, op1, op2);
}
static inline void psx_pgxp_load(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value) {
    if (g_psx_pgxp_active) psx_pgxp_track_load(ctx, instr, address, value);
}
static inline void psx_pgxp_store(CPUState* ctx, uint32_t instr, uint32_t address, uint32_t value) {
    if (g_psx_pgxp_active) psx_pgxp_track_store(ctx, instr, address, value);
}
static inline void psx_pgxp_muldiv(CPUState* ctx, uint32_t instr, uint32_t hi, uint32_t lo,
                                   uint32_t rs, uint32_t rt) {
    if (g_psx_pgxp_active) psx_pgxp_track_muldiv(ctx, instr, hi, lo, rs, rt);
}
static inline void psx_pgxp_cop2(CPUState* ctx, uint32_t instr, uint32_t value, uint32_t address) {
    if (g_psx_pgxp_active) psx_pgxp_track_cop2(ctx, instr, value, address);
}

// ---- Game and overlay units ----
int psx_slice_block_impl(CPUState* ctx, uint32_t block_address, uint32_t instr_count,
                         uint32_t flags);

// ---- Coprocessor 2 usable ----
// A block holding coprocessor 2 words tests g_psx_cop2_gate at its start (a game block in place of
// g_psx_precise_slice) and asks psx_slice_cop2_block, or psx_slice_block_impl with
// PSX_SLICE_COP2, only while it is set: then the block runs in the interpreter while SR.CU2 is
// clear, so that its first such word raises Coprocessor Unusable where it stands. The gate is
// decided where SR changes, so the blocks pay nothing for it while the GTE is usable: it is set
// while SR.CU2 is clear or precise slices are on; a stale set gate costs one call, which clears it.
extern int32_t g_psx_cop2_gate;
int psx_slice_cop2_block(CPUState* ctx, uint32_t block_address);
static inline void psx_cop2_gate_update(uint32_t sr) {
    g_psx_cop2_gate = static_cast<int32_t>(~sr & PSX_SR_CU2) | g_psx_precise_slice;
}
// A move to SR (MTC0 to register 12).
static inline void psx_sr_write(CPUState* ctx, uint32_t value) {
    ctx->cop0[PSX_COP0_SR] = value;
    psx_cop2_gate_update(value);
}
int psx_game_text_native_ok(uint32_t address);
void psx_native_bad_entry(CPUState* ctx, uint32_t function_address, uint32_t resume_pc);

// ---- Missing code ----
// Last resort for a target no table or handler could run; also the body of table entries for
// which no code was generated. On return ctx->pc holds the next target (0: continue as if the
// call had returned).
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t physical);
