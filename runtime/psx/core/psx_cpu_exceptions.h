// Exceptions the CPU itself raises into the guest (not the host-delivered interrupt of the
// interrupt check): the exception entry the R3000A performs, the coprocessor words it refuses
// and the addresses it cannot fetch instructions from.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Exception codes (Cause bits 2-6).
enum PsxCpuExceptionCode : uint32_t {
    kPsxExcAddressLoad = 4,          // address error on a load or an instruction fetch
    kPsxExcAddressStore = 5,         // address error on a store
    kPsxExcBusFetch = 6,             // bus error on an instruction fetch
    kPsxExcSyscall = 8,              // SYSCALL
    kPsxExcReservedInstruction = 10, // an instruction the CPU does not implement
    kPsxExcCopUnusable = 11,         // a word of a coprocessor that is not usable
};

// An exception the CPU raises: its code (0 for none) and, for Coprocessor Unusable, the number of
// the coprocessor whose word raised it (Cause.CE, bits 28-29).
struct PsxCpuException {
    uint32_t code;
    uint32_t cop;
};

// The exception's frame: Cause takes the code (and a Coprocessor Unusable its coprocessor in CE;
// every other exception leaves CE as it was), the status register's mode stack is pushed and
// EPC = epc; raised in the delay slot of the branch at slot_branch (0: in no slot), EPC is the
// branch instead and Cause.BD is set (else cleared). Returns the exception vector (0xBFC00180
// with BEV set, else 0x80000080).
uint32_t psx_cpu_exception_frame(CPUState* ctx, uint32_t epc, PsxCpuException exception,
                                 uint32_t slot_branch);

// The delay slot's branch that g_psx_slot_branch holds, which it then no longer does.
uint32_t psx_cpu_slot_take();

// The entry: the frame, in the slot g_psx_slot_branch names (taken), and the pc becomes the
// exception vector. The guest continues there at the next dispatch.
void psx_cpu_exception_enter(CPUState* ctx, uint32_t epc, PsxCpuException exception);

// The exception a coprocessor word raises under the status register sr ({0, 0} for a word the
// CPU carries out or passes over, and for every word of no coprocessor). Coprocessor Unusable:
// a word of coprocessor 1, 2 or 3 (its moves, commands, loads and stores) while the coprocessor's
// enable bit (SR.CU1-CU3) is clear; LWC0 and SWC0 while SR.CU0 is clear, in kernel mode as well;
// a command of coprocessor 0 other than RFE and the TLB commands in user mode with SR.CU0 clear;
// the conditional branches BC0F and BC0T always. Reserved Instruction: the TLB commands, a read
// of coprocessor 0's register 0, 1, 2, 4 or 10 (MFC0), any read of its control registers 32-63
// (CFC0) and the operation fields no move or branch uses. Coprocessor 2's operation fields that
// are neither a move nor a command stay the caller's.
PsxCpuException psx_cop_word_exception(uint32_t sr, uint32_t word);

// Whether the word is coprocessor 0's RFE (its command field 16 with function 10h, no other bits).
bool psx_cop0_is_rfe(uint32_t word);

// Whether an instruction fetch from this guest address ends in a bus error: the scratchpad, the
// interrupt controller's and the MDEC's registers (no instructions run from them), and every
// address outside the mapped regions (main RAM's 8 MiB window, the expansion regions, the other
// I/O ports and the 512 KiB BIOS ROM, in KUSEG's first 512 MiB, KSEG0 and KSEG1).
bool psx_fetch_bus_error(uint32_t address);

// The part of that test the dispatcher makes for every address before it folds the segment bits
// away: KUSEG beyond its first 512 MiB and KSEG2.
inline bool psx_fetch_segment_unmapped(uint32_t address) {
    const uint32_t segment = address >> 29; // 0-3 KUSEG, 4 KSEG0, 5 KSEG1, 6-7 KSEG2
    return (segment != 0 && segment < 4) || segment >= 6;
}
