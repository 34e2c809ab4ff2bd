// Traps that generated code calls for BREAK, arithmetic overflow and misaligned accesses. Each
// reports through the crash path and stops emulation.
#include "psx/core/psx_scheduler.h"
#include "psx/trace/debug_crash.h"
#include "psx_guest_calls.h"

#include <cstdio>
#include <cstdlib>

namespace {

int s_unaligned_reports = 0;

// The crash path normally does not return; if it does, stop here all the same.
[[noreturn]] void crash_and_exit(const char* message) {
    trap_crash(message);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    crash_and_exit(buf);
}

void psx_arith_overflow(CPUState* ctx) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "OVERFLOW @ PC=0x%08X", ctx->pc);
    crash_and_exit(buf);
}

void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc) {
    if (s_unaligned_reports >= 3) return;
    char buf[1024];
    const uint32_t* r = ctx->gpr;
    int n = std::snprintf(buf, sizeof buf,
                          "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X "
                          "(hit #%d)\n  Callback table at 0x800DFEE0:",
                          address, pc, r[PSX_REG_RA], r[PSX_REG_V0], r[PSX_REG_A0], r[PSX_REG_T9],
                          s_unaligned_reports + 1);
    for (uint32_t i = 0; i < 11 && n > 0 && static_cast<size_t>(n) < sizeof buf; ++i)
        n += std::snprintf(buf + n, sizeof buf - n, " [%u]=0x%08X", i,
                           ctx->read32(0x800DFEE0 + 4 * i));
    if (n > 0 && static_cast<size_t>(n) < sizeof buf)
        std::snprintf(buf + n, sizeof buf - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      ctx->read32(0x800DFF0C), r[PSX_REG_S0], r[PSX_REG_S1], r[PSX_REG_S2]);
    psx_crash_file_write(buf);
    ++s_unaligned_reports;
    psx_fatal_halt(buf);
}
