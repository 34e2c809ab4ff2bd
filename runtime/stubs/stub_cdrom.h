// Stand-in declarations of the CD-ROM controller until the drive model lands.
#pragma once

#include <cstdint>

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t source_mask);
