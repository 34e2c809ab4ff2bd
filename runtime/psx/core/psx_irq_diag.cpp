/*
 * Hands out slots of a ring of delivery records and prints the newest one whose VBlank flag is
 * set. Both functions rely on one running counter: its remainder by the ring size picks the slot,
 * so claim 4096 lands on slot 0 again and replaces the oldest record.
 */
#include "psx/core/psx_irq_diag.h"

#include <cstdio>

constinit IrqDiagRecord g_irq_diag{};

IrqCtxRecord* irqctx_claim() {
    IrqCtxRecord* r = &g_irq_diag.g_irqctx_ring[g_irq_diag.g_irqctx_seq % PSX_IRQCTX_RING_SIZE];
    *r = IrqCtxRecord{};
    r->seq = g_irq_diag.g_irqctx_seq++;
    return r;
}

void interrupts_log_last_vblank_irqctx(const char* tag) {
    // Until the ring has wrapped, only the first g_irqctx_seq slots hold records. After 3 claims
    // the loop visits slots 2, 1 and 0, then stops.
    const uint64_t kept = g_irq_diag.g_irqctx_seq < PSX_IRQCTX_RING_SIZE ? g_irq_diag.g_irqctx_seq
                                                                         : PSX_IRQCTX_RING_SIZE;
    for (uint64_t i = 1; i <= kept; ++i) {
        const IrqCtxRecord& r =
            g_irq_diag.g_irqctx_ring[(g_irq_diag.g_irqctx_seq - i) % PSX_IRQCTX_RING_SIZE];
        if (!r.vblank_pending) continue;
        std::fprintf(stderr,
                     "fenwarp: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u "
                     "reason=%u exit_pc=%08x epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x "
                     "v1_saved=%08x\n",
                     tag ? tag : "?", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle_entry), r.restored, r.same_thread,
                     r.escape_reason, r.exit_pc, r.epc, r.v0_exit, r.v0_entry, r.v1_exit,
                     r.v1_entry);
        std::fflush(stderr);
        return;
    }
}
