// Compiled game text.
#pragma once

#include <cstdint>

int psx_game_address_in_text(uint32_t address);
