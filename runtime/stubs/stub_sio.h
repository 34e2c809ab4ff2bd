// Stand-in declarations of the serial port and the memory cards until their models land.
#pragma once

#include <cstdint>

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(uint32_t cycles);
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t source_mask);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
void card_data_writes_check(uint32_t physical, uint32_t value, uint32_t width);
