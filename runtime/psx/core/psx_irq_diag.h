// Delivery records of the interrupt check: one record per delivered exception, kept in memory
// in a ring so that a rollback or a freeze report can show how the last handlers ran.
#pragma once

#include <cstdint>

struct IrqCtxRecord {
    uint64_t seq;
    uint64_t cycle_entry;
    uint32_t frame;
    uint32_t istat;
    uint32_t imask;
    uint32_t sr;
    uint32_t game_word; // the game's word at 0x80079D44 at entry
    uint32_t cdrom_dma_active;
    uint32_t vblank_pending; // VBlank pending and enabled
    uint32_t dma_exec_depth;
    uint32_t resume_candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t escape_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit;
    uint32_t v0_entry;
    uint32_t v1_exit;
    uint32_t v1_entry;
    uint32_t ra_exit;
    uint32_t ra_entry;
    uint32_t state_restores;
    uint32_t sp_entry;
    uint32_t pump_site;
    uint64_t cycle_exit;
};

constexpr uint32_t PSX_IRQCTX_RING_SIZE = 4096;

// The delivery-context ring and the number of records ever claimed.
struct IrqDiagRecord {
    IrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
    uint64_t g_irqctx_seq;
};

extern IrqDiagRecord g_irq_diag;

// Claims the next record: cleared, its sequence number set, the sequence advanced.
IrqCtxRecord* irqctx_claim();
// Prints the newest record of a VBlank delivery (searching at most one ring's worth) to
// standard error, tagged with `tag` ("?" when null).
void interrupts_log_last_vblank_irqctx(const char* tag);
