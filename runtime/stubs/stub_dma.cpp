// Inert DMA controller: registers read 0, writes vanish, no transfer ever runs.
#include "psx/core/psx_dma.h"
#include "psx_cycles.h"

int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;

uint32_t dma_read(uint32_t) {
    return 0;
}
void dma_write(uint32_t, uint32_t) {}
void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
void dma_advance(uint32_t) {}
uint32_t dma_cycles_to_internal_event() {
    return UINT32_MAX;
}
uint32_t dma_cycles_to_deliverable_irq(uint32_t) {
    return UINT32_MAX;
}
