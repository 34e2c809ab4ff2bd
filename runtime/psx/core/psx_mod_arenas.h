// Mod memory arenas mapped into the guest address space, and render-pass stores.
#pragma once

#include <cstdint>

extern uint8_t* mod_gpu_dma_memory; // arena at physical 0x00800000
extern uint32_t mod_gpu_dma_memory_used;
extern uint8_t* mod_memory; // arena at physical 0x1F000000
extern uint32_t mod_memory_used;

void render_pass_store(uint32_t address, uint32_t value, uint32_t width);
uint32_t psx_gpu_packet_key(uint32_t address);
