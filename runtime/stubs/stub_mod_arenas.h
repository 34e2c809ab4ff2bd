// Stand-in declarations of the mods' GPU-DMA arena services until they land: the arena is empty,
// so every DMA address maps to RAM and no host view exists.
#pragma once

#include <cstdint>

// A node in the GPU-DMA arena stays there; any other address maps to RAM, word aligned.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t bytes);
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t address, uint32_t bytes);
