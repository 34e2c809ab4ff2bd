#include "psx/core/psx_bios_fallback.h"

#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_sites.h"

namespace {

constexpr uint32_t kRomPhys = 0x1FC00000;
// One run yields to the dispatcher after this many instructions, as a dirty-RAM run does; the
// dispatcher comes back to the address reached.
constexpr uint64_t kInstructionGuard = 1000000;
// The interrupt-check site code published while the pump at a block end runs (the one a taken
// transfer of a dirty-RAM run publishes).
constexpr int kSiteTaken = 1;

bool in_kernel_copy(uint32_t key, const PsxBiosImage* img) {
    return img->kbless_ram_hi > img->kbless_ram_lo &&
           key - img->kbless_ram_lo < img->kbless_ram_hi - img->kbless_ram_lo;
}

// Whether the table key names BIOS code: the ROM (the shell's image included) or the kernel's
// RAM copy.
bool is_bios_key(uint32_t key, const PsxBiosDispatchUnit* unit) {
    return key - kRomPhys < PSX_BIOS_SIZE || in_kernel_copy(key, unit->image);
}

// Whether the interpreter keeps going at a: BIOS code that the table does not run (no row, or a
// kernel row the bless refuses, which the dispatcher treats as missing too).
bool interpreted_here(uint32_t a, const PsxBiosDispatchUnit* unit) {
    const uint32_t key = psx_dispatch_canonical_key(a, unit);
    if (!is_bios_key(key, unit)) return false;
    if (psx_dispatch_table_find(unit, key) == nullptr) return true;
    return in_kernel_copy(key, unit->image) && psx_kernel_bless_dispatchable(key) == 0;
}

// A branch or jump word: the end of a block, where compiled code checks interrupts whether or
// not it is taken.
bool is_transfer(uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t fn = word & 0x3F;
    return (op >= 1 && op <= 7) || (op == 0 && (fn == 0x08 || fn == 0x09));
}

// Restores the run flag and the phase that the run found, on every exit.
struct RunScope {
    int32_t active = g_dirty_ram.g_dirty_interp_active;
    PsxExecPhaseScope phase{PSX_EXEC_PHASE_INTERPRETING};
    RunScope() { g_dirty_ram.g_dirty_interp_active = 1; }
    ~RunScope() { g_dirty_ram.g_dirty_interp_active = active; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

} // namespace

int psx_bios_fallback_run(CPUState* ctx, uint32_t target, uint32_t ret,
                          const PsxBiosDispatchUnit* unit) {
    if (unit == nullptr || unit->image == nullptr || unit->image->bundled ||
        !interpreted_here(target, unit))
        return 0;
    RunScope scope;
    uint32_t pc = target;
    for (uint64_t i = 0;; ++i) {
        g_interp.g_unsupported_seen = 0;
        const uint32_t word = fetch_word(pc);
        uint32_t next = pc + 4;
        const int taken = exec_one_fetched(ctx, pc, word, &next);
        if (g_interp.g_unsupported_seen) {
            dirty_ram_ld_delay_flush(ctx);
            if (i == 0) return 0; // nothing ran: the unknown-target handling reports it
            ctx->pc = 0;
            return 1;
        }
        ++g_dirty_ram.process.g_dirty_ram_insns_run;
        uint32_t to = next;
        if (taken) {
            if (g_dispatch.g_psx_call_bail) break;
            if (g_irq_check.g_rfe_escape_pending) psx_rfe_escape_check(ctx);
            to = ctx->pc;
            if (to == 0) break;
        }
        if (taken || is_transfer(word)) {
            dirty_ram_ld_delay_flush(ctx);
            if (dirty_ram_pump_boundary(ctx, to, kSiteTaken)) break;
        }
        if (to == ret || !interpreted_here(to, unit)) {
            ctx->pc = to;
            break;
        }
        if (i + 1 >= kInstructionGuard) {
            ++g_dirty_ram.process.g_dirty_ram_guard_yields;
            ctx->pc = to;
            break;
        }
        pc = to;
    }
    ++g_dirty_ram.process.g_dirty_ram_blocks_run;
    dirty_ram_ld_delay_flush(ctx);
    return 1;
}
