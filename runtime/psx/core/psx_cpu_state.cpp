/*
 * Zeroes a CPU state for a fresh start, resets the instruction cache with it and points its memory
 * accessors at the bus functions.
 */
#include "psx_cpu_state.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_memory.h"
#include "psx_guest_calls.h"

#include <cstring>

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;

void psx_cpu_state_init(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_pending_reg = PSX_LD_NONE;
    psx_icache_reset();
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
    // Must follow the memset: the gate is then set from SR = 0, where CU2 is clear.
    psx_cop2_gate_update(cpu->cop0[PSX_COP0_SR]);
}
