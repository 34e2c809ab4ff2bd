// Datashard recording hooks of the bus.
#pragma once

#include <cstdint>

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write();
// A guest thread switch on host fibers happens (the recorder splits its record there).
void ds_note_thread_switch();
