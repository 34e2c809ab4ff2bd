// Stand-in declarations of the sound processor until its model lands.
#pragma once

#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
