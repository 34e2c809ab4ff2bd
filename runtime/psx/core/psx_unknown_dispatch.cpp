#include "psx/core/psx_unknown_dispatch.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_cpu_exceptions.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_unknown_dispatch.h"
#include "psx_block_end.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

constinit UnknownDispatchRecord g_unknown_dispatch{};

namespace {

constexpr uint32_t kExceptionSentinel = 0x80000048;
constexpr size_t kReportMax = 16 * 1024;
constexpr size_t kScanStop = 16319;
constexpr size_t kFailFastMax = 256;

uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int16_t>(v & 0xFFFF));
}
uint32_t op(uint32_t w) {
    return w >> 26;
}
uint32_t rs(uint32_t w) {
    return (w >> 21) & 31;
}
uint32_t rt(uint32_t w) {
    return (w >> 16) & 31;
}
uint32_t rd(uint32_t w) {
    return (w >> 11) & 31;
}
bool is_jr(uint32_t w, uint32_t reg) {
    return w == ((reg << 21) | 0x08);
}
bool is_jr_any(uint32_t w) {
    return (w & 0xFC1FFFFF) == 0x08;
}

void set_reg(CPUState* ctx, uint32_t reg, uint32_t value) {
    if (reg != 0) ctx->gpr[reg] = value;
}

// LUI r, hi followed by ORI or ADDIU r, r, lo: the constant and its register.
bool constant_load(uint32_t w0, uint32_t w1, uint32_t* reg, uint32_t* value) {
    if (op(w0) != 0x0F) return false;
    const uint32_t r = rt(w0);
    if (rs(w1) != r || rt(w1) != r) return false;
    if (op(w1) == 0x0D)
        *value = (w0 << 16) | (w1 & 0xFFFF);
    else if (op(w1) == 0x09)
        *value = (w0 << 16) + sext16(w1);
    else
        return false;
    *reg = r;
    return true;
}

// The delay slots a resolved trampoline can run: none (NOP) or a constant into a register, as
// BIOS call stubs and "return N" stubs have. Any other word makes the shape no trampoline, since
// jumping without it would lose what it does.
bool delay_slot_runnable(uint32_t w) {
    return w == 0 || (op(w) == 0x09 && rs(w) == 0);
}

// Runs a delay slot that delay_slot_runnable accepted, after the jump's destination was read.
void run_delay_slot(CPUState* ctx, uint32_t w) {
    if (w != 0) set_reg(ctx, rt(w), sext16(w));
}

// Small trampolines resolved by reading the guest code at the target; the number of words the
// CPU would have executed for it (its jump's delay slot included), 0 when no shape matches.
uint32_t resolve_trampoline(CPUState* ctx, uint32_t target) {
    const uint32_t w0 = ctx->read32(target);
    const uint32_t w1 = ctx->read32(target + 4);
    const uint32_t w2 = ctx->read32(target + 8);
    if ((is_jr_any(w0) || op(w0) == 0x02) && delay_slot_runnable(w1)) {
        ctx->pc =
            op(w0) == 0x02 ? (target & 0xF0000000) | ((w0 & 0x03FFFFFF) << 2) : ctx->gpr[rs(w0)];
        run_delay_slot(ctx, w1);
        return 2;
    }
    if (op(w0) == 0x09 && rs(w0) == 0 && is_jr(w1, rt(w0)) && delay_slot_runnable(w2)) {
        ctx->pc = sext16(w0);
        run_delay_slot(ctx, w2);
        return 3;
    }
    uint32_t r = 0;
    uint32_t value = 0;
    if (!constant_load(w0, w1, &r, &value)) return 0;
    if (is_jr(w2, r)) {
        const uint32_t w3 = ctx->read32(target + 12);
        if (!delay_slot_runnable(w3)) return 0;
        ctx->pc = value;
        run_delay_slot(ctx, w3);
        return 4;
    }
    const uint32_t w3 = ctx->read32(target + 12);
    const uint32_t w4 = ctx->read32(target + 16);
    const uint32_t w5 = ctx->read32(target + 20);
    const uint32_t x = rd(w2);
    const bool sll2 = op(w2) == 0 && (w2 & 0x3F) == 0 && ((w2 >> 6) & 31) == 2 && rs(w2) == 0;
    const bool add = op(w3) == 0 && ((w3 & 0x3F) == 0x21 || (w3 & 0x3F) == 0x20) && rd(w3) == r &&
                     rs(w3) == r && rt(w3) == x;
    const bool lw = w4 == ((0x23u << 26) | (r << 21) | (r << 16));
    if (!sll2 || !add || !lw) return 0;
    const uint32_t jr_at = target + (w5 != 0 ? 20 : 24);
    const uint32_t slot = ctx->read32(jr_at + 4);
    if (!is_jr(ctx->read32(jr_at), r) || !delay_slot_runnable(slot)) return 0;
    ctx->pc = ctx->read32(value + 4 * ctx->gpr[rt(w2)]);
    run_delay_slot(ctx, slot);
    return w5 != 0 ? 7 : 8;
}

// A resolved trampoline is a block like any other: its words are fetched and charged as the CPU
// executes them, and it ends with the interrupt check at its destination. (Uncharged, a loop
// through trampolines held guest time, and with it every VBlank, for ever.)
void run_trampoline_block(CPUState* ctx, uint32_t target, uint32_t words) {
    const uint32_t destination = ctx->pc;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t at = target + 4 * i;
        psx_icache_fetch(ctx, at);
        psx_cyc_step(ctx, 1u << rs(ctx->read32(at)));
    }
    psx_block_end_check(ctx, destination);
    ctx->pc = destination;
}

// A fixed-size report; text past the end is cut.
struct Report {
    char text[kReportMax];
    size_t len = 0;

    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (len >= sizeof text - 1) return;
        va_list args;
        va_start(args, fmt);
        int n = std::vsnprintf(text + len, sizeof text - len, fmt, args);
        va_end(args);
        if (n > 0) len = std::min(sizeof text - 1, len + static_cast<size_t>(n));
    }
};

void ram_scan(Report& out, uint32_t value) {
    out.add("\n  RAM scan for 0x%08X:\n", value);
    int found = 0;
    for (uint32_t off = 0; off + 4 <= g_memory_bus.g_psx_ram_size && found < 16; off += 4) {
        if (out.len > kScanStop) break;
        uint32_t w;
        std::memcpy(&w, ram + off, 4);
        if (w == value) {
            out.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
            ++found;
        }
    }
    if (found == 0) out.add("    (not found in live PSX RAM)\n");
}

void misaligned_report(CPUState* ctx, uint32_t target, uint32_t physical) {
    const uint32_t* g = ctx->gpr;
    static Report out; // 16 KiB: kept off the guest's host stack
    out.len = 0;
    out.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n"
            "  physical:     0x%08X\n  cpu->pc:      0x%08X\n  $ra:          0x%08X\n"
            "  $t9:          0x%08X\n  $v0:          0x%08X\n  $a0:          0x%08X\n"
            "  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
            "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
            target, target & ~3u, physical, ctx->pc, g[31], g[25], g[2], g[4], g[5], g[6], g[7],
            ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE]);
    const uint64_t total = crash_trace_dispatch_seq_get();
    const uint32_t n = total < 32 ? static_cast<uint32_t>(total) : 32;
    out.add("\n  dispatch_tail (last %d of %llu):\n", static_cast<int>(n),
            static_cast<unsigned long long>(total));
    uint32_t ring[32];
    const uint32_t got = crash_trace_dispatch_ring_get(ring, n);
    for (uint32_t i = 0; i < got && i < n; ++i)
        out.add("    [%3d] 0x%08X\n", static_cast<int>(i), ring[i]);
    ram_scan(out, target);
    ram_scan(out, target & ~3u);
    std::fputs(out.text, stderr);
    trap_crash(out.text);
}

} // namespace

void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t physical) {
    // Generated code names the branch when target is the delay slot of one; every way out but
    // the refused word's exception leaves it unused.
    const uint32_t slot_branch = psx_cpu_slot_take();
    if (target == kExceptionSentinel) {
        if (psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
            return;
        }
        ++g_unknown_dispatch.g_sentinel_reach_traps;
    }
    if (target == 0) {
        g_unknown_dispatch.g_pc0_reason = 4;
        ctx->pc = 0;
        return;
    }
    if (physical == 0xE10) {
        ctx->pc = 0;
        return;
    }
    if (target & 3) {
        misaligned_report(ctx, target, physical);
        ctx->pc = 0;
        return;
    }
    // What the CPU refuses to fetch or to execute is the guest's exception, not a missing code.
    if (psx_fetch_bus_error(target)) {
        psx_cpu_exception_enter(ctx, target, {kPsxExcBusFetch, 0});
        return;
    }
    const PsxCpuException refused =
        psx_cop_word_exception(ctx->cop0[PSX_COP0_SR], ctx->read32(target));
    if (refused.code != 0) {
        ctx->pc = psx_cpu_exception_frame(ctx, target, refused, slot_branch);
        return;
    }
    if (const uint32_t words = resolve_trampoline(ctx, target)) {
        run_trampoline_block(ctx, target, words);
        return;
    }
    const uint32_t ra = ctx->gpr[PSX_REG_RA];
    const uint32_t a0 = ctx->gpr[PSX_REG_A0];
    const uint32_t a1 = ctx->gpr[PSX_REG_A1];
    psx_unknown_dispatch_record(target, physical, ra, a0, a1);
    if (!fenwarp_switch::PSX_FAIL_FAST_UNKNOWN_DISPATCH()) {
        g_unknown_dispatch.g_pc0_reason = 4;
        ctx->pc = 0;
        return;
    }
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    char full[512];
    std::snprintf(full, sizeof full,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                  "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery "
                  "gap: if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 "
                  "and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                  target, physical, ra, a0, a1);
    // The message keeps to its fixed 256-byte buffer; the tail of the hint may be cut.
    char msg[kFailFastMax];
    const size_t n = std::min(std::strlen(full), sizeof msg - 1);
    std::memcpy(msg, full, n);
    msg[n] = '\0';
    trap_crash(msg);
    g_unknown_dispatch.g_pc0_reason = 4;
    ctx->pc = 0;
}
