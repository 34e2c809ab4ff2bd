// Datashard recording hooks of the bus.
#pragma once

#include <cstdint>

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write();
