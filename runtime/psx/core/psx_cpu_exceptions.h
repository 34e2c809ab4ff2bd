// Exceptions the CPU itself raises into the guest (not the host-delivered interrupt of the
// interrupt check): the exception entry the R3000A performs, the coprocessor 0 words it refuses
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
    kPsxExcCopUnusable = 11,         // a coprocessor operation the CPU does not carry out
};

// The exception's frame: Cause takes the code, the status register's mode stack is pushed and
// EPC = epc; raised in the delay slot of the branch at slot_branch (0: in no slot), EPC is the
// branch instead and Cause.BD is set (else cleared). Returns the exception vector (0xBFC00180
// with BEV set, else 0x80000080).
uint32_t psx_cpu_exception_frame(CPUState* ctx, uint32_t epc, uint32_t code, uint32_t slot_branch);

// The delay slot's branch that g_psx_slot_branch holds, which it then no longer does.
uint32_t psx_cpu_slot_take();

// The entry: the frame, in the slot g_psx_slot_branch names (taken), and the pc becomes the
// exception vector. The guest continues there at the next dispatch.
void psx_cpu_exception_enter(CPUState* ctx, uint32_t epc, uint32_t code);

// The exception code with which the CPU refuses this coprocessor 0 word, 0 for a word it carries
// out (MFC0 of the registers that exist or read as garbage, MTC0, CTC0 and RFE). Reserved
// Instruction: every command but RFE (the TLB commands among them), a read of register 0, 1, 2,
// 4 or 10 (MFC0), any read of the control registers 32-63 (CFC0) and the operation fields no
// move or branch uses. Coprocessor Unusable: the conditional branches BC0F and BC0T, and the
// coprocessor's loads and stores (LWC0, SWC0).
uint32_t psx_cop0_word_exception(uint32_t word);

// Whether an instruction fetch from this guest address ends in a bus error: the scratchpad (no
// instructions run from it), and every address outside the mapped regions (main RAM's 8 MiB
// window, the expansion regions, the I/O ports and the 512 KiB BIOS ROM, in KUSEG's first
// 512 MiB, KSEG0 and KSEG1).
bool psx_fetch_bus_error(uint32_t address);

// The part of that test the dispatcher makes for every address before it folds the segment bits
// away: KUSEG beyond its first 512 MiB and KSEG2.
inline bool psx_fetch_segment_unmapped(uint32_t address) {
    const uint32_t segment = address >> 29; // 0-3 KUSEG, 4 KSEG0, 5 KSEG1, 6-7 KSEG2
    return (segment != 0 && segment < 4) || segment >= 6;
}
