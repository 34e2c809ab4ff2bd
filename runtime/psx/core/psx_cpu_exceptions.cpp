#include "psx/core/psx_cpu_exceptions.h"

#include "psx_guest_calls.h"

#include <utility>

namespace {

constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseKeep = 0x7FFFFF83u; // everything but the branch-delay flag and the code
constexpr uint32_t kCauseBranchDelay = 1u << 31;
constexpr uint32_t kBootVector = 0xBFC00180u;
constexpr uint32_t kRamVector = 0x80000080u;

constexpr uint32_t kOpCop0 = 0x10;
constexpr uint32_t kOpLwc0 = 0x30;
constexpr uint32_t kOpSwc0 = 0x38;
constexpr uint32_t kCop0Mfc = 0;
constexpr uint32_t kCop0Mtc = 4;
constexpr uint32_t kCop0Ctc = 6;
constexpr uint32_t kCop0Branch = 8;      // BC0F, BC0T
constexpr uint32_t kCop0Command = 16;    // rs 16-31: a coprocessor command
constexpr uint32_t kCop0CommandRfe = 16; // the one command, with no other bits of the field set
constexpr uint32_t kFunctionRfe = 0x10;
constexpr uint32_t kMissingRegisters = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 10);

struct Region {
    uint32_t lo, hi; // physical, inclusive
};
// What answers an instruction fetch (29-bit physical addresses); the scratchpad is not in it.
constexpr Region kFetchable[] = {
    {0x00000000, 0x007FFFFF}, // main RAM and its mirrors
    {0x1F000000, 0x1F7FFFFF}, // expansion region 1
    {0x1F801000, 0x1F802FFF}, // I/O ports, expansion region 2
    {0x1FA00000, 0x1FBFFFFF}, // expansion region 3
    {0x1FC00000, 0x1FC7FFFF}, // BIOS ROM
};

} // namespace

uint32_t g_psx_slot_branch = 0;

uint32_t psx_cpu_exception_frame(CPUState* ctx, uint32_t epc, uint32_t code, uint32_t slot_branch) {
    uint32_t* c = ctx->cop0;
    const uint32_t bd = slot_branch != 0 ? kCauseBranchDelay : 0;
    c[PSX_COP0_CAUSE] = (c[PSX_COP0_CAUSE] & kCauseKeep) | bd | (code << 2);
    const uint32_t sr = c[PSX_COP0_SR];
    c[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3F);
    c[PSX_COP0_EPC] = slot_branch != 0 ? slot_branch : epc;
    return (sr & kSrBev) ? kBootVector : kRamVector;
}

uint32_t psx_cpu_slot_take() {
    return std::exchange(g_psx_slot_branch, 0u);
}

void psx_cpu_exception_enter(CPUState* ctx, uint32_t epc, uint32_t code) {
    ctx->pc = psx_cpu_exception_frame(ctx, epc, code, psx_cpu_slot_take());
}

uint32_t psx_cop0_word_exception(uint32_t word) {
    const uint32_t op = word >> 26;
    if (op == kOpLwc0 || op == kOpSwc0) return kPsxExcCopUnusable;
    if (op != kOpCop0) return 0;
    const uint32_t rs = (word >> 21) & 31;
    if (rs >= kCop0Command)
        return rs == kCop0CommandRfe && (word & 0x3F) == kFunctionRfe
                   ? 0u
                   : static_cast<uint32_t>(kPsxExcReservedInstruction);
    if (rs == kCop0Mtc || rs == kCop0Ctc) return 0;
    if (rs == kCop0Branch) return kPsxExcCopUnusable;
    if (rs == kCop0Mfc && ((kMissingRegisters >> ((word >> 11) & 31)) & 1) == 0) return 0;
    return kPsxExcReservedInstruction; // CFC0, the missing registers, the unused fields
}

bool psx_fetch_bus_error(uint32_t address) {
    if (psx_fetch_segment_unmapped(address)) return true;
    const uint32_t p = address & 0x1FFFFFFF;
    for (const Region& r : kFetchable)
        if (p >= r.lo && p <= r.hi) return false;
    return true;
}
