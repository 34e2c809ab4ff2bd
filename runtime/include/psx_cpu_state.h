// The guest CPU context shared by generated guest code, the dispatcher, the interpreter, the GTE
// and plugin callbacks. One instance exists per process; everything takes a pointer to it.
// Shards of the "tcc" tier are C: the record and the callback types read as C as well.
#pragma once

#include <stdint.h>

// Load-delay scoreboard index meaning "no register" (entry 32 of ld_delay is a sink for it).
#ifdef __cplusplus
constexpr uint8_t PSX_LD_NONE = 32;
#else
#define PSX_LD_NONE ((uint8_t)32)
#endif

// SR (COP0 register 12) bit 30, CU2: coprocessor 2, the GTE, usable.
#ifdef __cplusplus
constexpr uint32_t PSX_SR_CU2 = 1u << 30;
#else
#define PSX_SR_CU2 (1u << 30)
#endif

// Guest memory callbacks take the guest address only; there is no context argument.
typedef uint32_t (*PsxRead32Fn)(uint32_t address);
typedef void (*PsxWrite32Fn)(uint32_t address, uint32_t value);
typedef uint32_t (*PsxRead16Fn)(uint32_t address);
typedef void (*PsxWrite16Fn)(uint32_t address, uint32_t value);
typedef uint32_t (*PsxRead8Fn)(uint32_t address);
typedef void (*PsxWrite8Fn)(uint32_t address, uint32_t value);

#ifdef __cplusplus

// MIPS register indexes used by the runtime.
enum PsxGpr : uint32_t {
    PSX_REG_V0 = 2,
    PSX_REG_V1 = 3,
    PSX_REG_A0 = 4,
    PSX_REG_A1 = 5,
    PSX_REG_T0 = 8,
    PSX_REG_T1 = 9,
    PSX_REG_S0 = 16,
    PSX_REG_S1 = 17,
    PSX_REG_S2 = 18,
    PSX_REG_T9 = 25,
    PSX_REG_SP = 29,
    PSX_REG_RA = 31,
};

// COP0 register indexes.
enum PsxCop0 : uint32_t {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};
#endif

typedef struct CPUState CPUState;
struct CPUState {
    uint32_t gpr[32];
    // On entry to a generated function: 0 = start, nonzero = resume point. On return: the next
    // guest address, or 0 when the function left no target.
    uint32_t pc;
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    PsxRead32Fn read32;
    PsxWrite32Fn write32;
    PsxRead16Fn read16; // zero-extended; the caller sign-extends for LH
    PsxWrite16Fn write16;
    PsxRead8Fn read8; // zero-extended
    PsxWrite8Fn write8;
    uint64_t muldiv_ready; // psx_cycle_count at which HI/LO become readable
    uint64_t gte_ready;    // psx_cycle_count at which the GTE is idle
    uint8_t ld_delay[33];  // overlap cycles per register; [32] is the "no register" sink
    uint8_t ld_charge_reg;
    uint8_t ld_prev_reg;
    uint8_t ld_pending_reg; // PSX_LD_NONE = none
    uint32_t ld_pending_cycles;
};

#ifdef __cplusplus

// Zeroes the record, clears the pending load, resets the instruction-cache model and installs the
// bus accessors as the six memory callbacks. The caller sets the boot pc and SR afterwards.
void psx_cpu_state_init(CPUState* cpu);
#endif
