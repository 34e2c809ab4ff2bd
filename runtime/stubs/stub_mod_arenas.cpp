// Inert mod memory arenas: both are empty; render-pass stores vanish.
#include "psx/core/psx_mod_arenas.h"

uint8_t* mod_gpu_dma_memory = nullptr;
uint32_t mod_gpu_dma_memory_used = 0;
uint8_t* mod_memory = nullptr;
uint32_t mod_memory_used = 0;

void render_pass_store(uint32_t, uint32_t, uint32_t) {}
uint32_t psx_gpu_packet_key(uint32_t address) {
    return address;
}
