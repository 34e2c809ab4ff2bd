// Inert mod memory arenas: both are empty; render-pass stores vanish.
#include "stubs/stub_mod_arenas.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx_cycles.h"

uint8_t* mod_gpu_dma_memory = nullptr;
uint32_t mod_gpu_dma_memory_used = 0;
uint8_t* mod_memory = nullptr;
uint32_t mod_memory_used = 0;

void render_pass_store(uint32_t, uint32_t, uint32_t) {}
// The key is the address itself, so only equal addresses share one.
uint32_t psx_gpu_packet_key(uint32_t address) {
    return address;
}

// Mirrors fold onto one RAM offset and the low two bits drop: with a mask of 0x1FFFFF, 0x80012346
// becomes 0x12344.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    return address & g_psx_ram_mask & ~3u;
}
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) {
    return 0;
}
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t, uint32_t) {
    return nullptr;
}
