// The sound processor as the rest of the console reaches it: the register window, sound-RAM
// transfers (register FIFO and DMA channel 4) and the render clock that turns guest time into
// 44,100 Hz stereo output frames (one frame per 768 guest cycles). Everything renders lazily:
// each entry point that observes or changes the SPU first renders the whole frames owed.
#pragma once

#include <cstdint>

// Resets the whole SPU, its rings, banks, private voices, diagnostics and the render clock.
void spu_init();

// Bus accesses in 0x1F801C00..0x1F801FFF; only the low 16 bits of a written value are used.
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);

// DMA channel 4, one 32-bit word per call.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
int spu_dma_ready();

uint8_t* spu_get_ram();
uint8_t* spu_get_ram_ptr();
uint32_t spu_get_ram_bytes();
// Copies sound RAM without side effects; returns the bytes copied.
uint32_t spu_ram_peek(uint32_t address, void* destination, uint32_t length);

// The control register as last written (no catch-up).
uint16_t spu_ctrl_read();

// Renders every whole output frame owed up to the current guest cycle.
void spu_catch_up();
