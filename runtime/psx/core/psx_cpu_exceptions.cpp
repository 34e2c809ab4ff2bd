#include "psx/core/psx_cpu_exceptions.h"

#include "psx_guest_calls.h"

#include <utility>

namespace {

constexpr uint32_t kSrUserMode = 1u << 1; // KUc
constexpr uint32_t kSrCu0Shift = 28;      // CU0-CU3: bits 28-31
constexpr uint32_t kSrBev = 1u << 22;
constexpr uint32_t kCauseKeep = 0x7FFFFF83u; // everything but the branch-delay flag and the code
constexpr uint32_t kCauseBranchDelay = 1u << 31;
constexpr uint32_t kCauseCodeShift = 2;
constexpr uint32_t kCauseCeShift = 28;
constexpr uint32_t kCauseCe = 3u << kCauseCeShift;
constexpr uint32_t kBootVector = 0xBFC00180u;
constexpr uint32_t kRamVector = 0x80000080u;

// The primary opcodes of coprocessor z's words, z in the low two bits: COPz, LWCz and SWCz.
constexpr uint32_t kOpCoprocessor = 0x3C;
constexpr uint32_t kOpCop = 0x10;
constexpr uint32_t kOpLwc = 0x30;
constexpr uint32_t kOpSwc = 0x38;
constexpr uint32_t kCop0 = 0;
constexpr uint32_t kCop2 = 2;
constexpr uint32_t kCopMfc = 0;
constexpr uint32_t kCopCfc = 2;
constexpr uint32_t kCopMtc = 4;
constexpr uint32_t kCopCtc = 6;
constexpr uint32_t kCop0Branch = 8;      // BC0F, BC0T
constexpr uint32_t kCopCommand = 16;     // rs 16-31: a coprocessor command
constexpr uint32_t kCop0CommandRfe = 16; // RFE, with no other bits of the field set
constexpr uint32_t kFunctionRfe = 0x10;
constexpr uint32_t kTlbCommands = (1u << 0x01) | (1u << 0x02) | (1u << 0x06) | (1u << 0x08);
constexpr uint32_t kMissingRegisters = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 10);

struct Region {
    uint32_t lo, hi; // physical, inclusive
};
// What answers an instruction fetch (29-bit physical addresses); the scratchpad, the interrupt
// controller's registers and the MDEC's are not in it.
constexpr Region kFetchable[] = {
    {0x00000000, 0x007FFFFF}, // main RAM and its mirrors
    {0x1F000000, 0x1F7FFFFF}, // expansion region 1
    {0x1F801000, 0x1F80106F}, // memory control, pads and cards, serial port, RAM size
    {0x1F801078, 0x1F80181F}, // DMA, root counters, CD-ROM, GPU
    {0x1F801828, 0x1F802FFF}, // SPU, expansion region 2
    {0x1FA00000, 0x1FBFFFFF}, // expansion region 3
    {0x1FC00000, 0x1FC7FFFF}, // BIOS ROM
};

bool enabled(uint32_t sr, uint32_t cop) {
    return ((sr >> (kSrCu0Shift + cop)) & 1) != 0;
}

PsxCpuException cop0_exception(uint32_t sr, uint32_t word) {
    constexpr PsxCpuException kReserved{kPsxExcReservedInstruction, kCop0};
    constexpr PsxCpuException kUnusable{kPsxExcCopUnusable, kCop0};
    const uint32_t rs = (word >> 21) & 31;
    if (rs >= kCopCommand) {
        const uint32_t function = word & 0x3F;
        if (psx_cop0_is_rfe(word)) return {};
        if (((kTlbCommands >> function) & 1) != 0) return kReserved;
        // The console passes over the other commands while coprocessor 0 is usable.
        return (sr & kSrUserMode) == 0 || enabled(sr, kCop0) ? PsxCpuException{} : kUnusable;
    }
    if (rs == kCopMtc || rs == kCopCtc) return {};
    if (rs == kCop0Branch) return kUnusable;
    if (rs == kCopMfc && ((kMissingRegisters >> ((word >> 11) & 31)) & 1) == 0) return {};
    return kReserved; // CFC0, the missing registers, the unused fields
}

} // namespace

uint32_t g_psx_slot_branch = 0;

uint32_t psx_cpu_exception_frame(CPUState* ctx, uint32_t epc, PsxCpuException exception,
                                 uint32_t slot_branch) {
    uint32_t* c = ctx->cop0;
    uint32_t cause = c[PSX_COP0_CAUSE] & kCauseKeep;
    if (exception.code == kPsxExcCopUnusable)
        cause = (cause & ~kCauseCe) | (exception.cop << kCauseCeShift);
    const uint32_t bd = slot_branch != 0 ? kCauseBranchDelay : 0;
    c[PSX_COP0_CAUSE] = cause | bd | (exception.code << kCauseCodeShift);
    const uint32_t sr = c[PSX_COP0_SR];
    c[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3F);
    c[PSX_COP0_EPC] = slot_branch != 0 ? slot_branch : epc;
    return (sr & kSrBev) ? kBootVector : kRamVector;
}

uint32_t psx_cpu_slot_take() {
    return std::exchange(g_psx_slot_branch, 0u);
}

void psx_cpu_exception_enter(CPUState* ctx, uint32_t epc, PsxCpuException exception) {
    ctx->pc = psx_cpu_exception_frame(ctx, epc, exception, psx_cpu_slot_take());
}

PsxCpuException psx_cop_word_exception(uint32_t sr, uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t kind = op & kOpCoprocessor;
    if (kind != kOpCop && kind != kOpLwc && kind != kOpSwc) return {};
    const uint32_t cop = op & 3;
    if (kind == kOpCop && cop == kCop0) return cop0_exception(sr, word);
    const uint32_t rs = (word >> 21) & 31;
    const bool move = rs == kCopMfc || rs == kCopCfc || rs == kCopMtc || rs == kCopCtc;
    if (kind == kOpCop && cop == kCop2 && !move && rs < kCopCommand) return {};
    return enabled(sr, cop) ? PsxCpuException{} : PsxCpuException{kPsxExcCopUnusable, cop};
}

int psx_cpu_cop_word(CPUState* ctx, uint32_t pc, uint32_t word) {
    const uint32_t slot_branch = psx_cpu_slot_take();
    const PsxCpuException exception = psx_cop_word_exception(ctx->cop0[PSX_COP0_SR], word);
    if (exception.code == 0) return 0;
    ctx->pc = psx_cpu_exception_frame(ctx, pc, exception, slot_branch);
    return 1;
}

bool psx_cop0_is_rfe(uint32_t word) {
    return (word >> 26) == kOpCop && ((word >> 21) & 31) == kCop0CommandRfe &&
           (word & 0x3F) == kFunctionRfe;
}

bool psx_fetch_bus_error(uint32_t address) {
    if (psx_fetch_segment_unmapped(address)) return true;
    const uint32_t p = address & 0x1FFFFFFF;
    for (const Region& r : kFetchable)
        if (p >= r.lo && p <= r.hi) return false;
    return true;
}
