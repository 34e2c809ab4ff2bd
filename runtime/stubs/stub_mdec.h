// Stand-in declarations of the MDEC until the video decoder model lands.
#pragma once

#include <cstdint>

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
int mdec_recently_active(uint32_t span);
