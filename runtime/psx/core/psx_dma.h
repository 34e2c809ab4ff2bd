// DMA controller as the bus and the cycle accounting reach it.
#pragma once

#include <cstdint>

extern uint32_t g_dma_initiator_pc; // guest PC that started the running transfer (0 = none)

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event();
uint32_t dma_cycles_to_deliverable_irq(uint32_t source_mask);
